#pragma once

// Mel spectrograms of mono signals, by one of four fixed presets: the front ends that the
// reference-voice models were trained with. Pure arithmetic: no files, no errors, no shared state.

#include <complex>
#include <optional>
#include <span>
#include <vector>

namespace korvane::tts {

// The discrete Fourier transform of any length, X[k] = Σ x[n]·e^(−2πi·kn/N), computed in double
// precision by a mixed-radix fast transform. Not thread-safe (it keeps its scratch buffer).
class Dft {
 public:
  explicit Dft(int length);
  int length() const { return length_; }
  // Transforms `data` (length() values) in place.
  void forward(std::complex<double>* data) const;

 private:
  int length_;
  std::vector<int> factors_;
  std::vector<std::complex<double>> twiddles_;  // e^(−2πi·t/N), t = 0…N−1
  mutable std::vector<std::complex<double>> scratch_;
};

class MelSpectrogram {
 public:
  enum class Preset {
    veMel,          // voice encoder: 16 kHz, 40 linear power bands
    campplusFbank,  // speaker encoder: 16 kHz, 80 log bands, mean-normalised
    s3tokMel,       // speech tokenizer: 16 kHz, 128 normalised log10 bands
    s3genMel,       // flow decoder's prompt: 24 kHz, 80 log magnitude bands
  };
  enum class WindowType { hann, povey };
  enum class MelMode { slaney, htkUnnormalized };

  struct Params {
    double sampleRate = 16000;
    int nFFT = 400;
    int winLength = 400;
    int hopLength = 160;
    int nMels = 40;
    double fmin = 0;
    double fmax = 8000;
    float preemphasis = 0;
    float melPower = 2;
    bool applyLog = false;
    bool applyLog10 = false;
    bool meanNormalize = false;
    std::optional<float> maxRelativeFloor;
    float postLogShift = 0;
    float postLogScale = 1;
    bool dropLastFrame = false;
    bool snipEdges = false;
    std::optional<int> prePadSamples;
    float clipMin = 1e-10f;
    WindowType window = WindowType::hann;
    MelMode melMode = MelMode::slaney;
  };

  static Params paramsOf(Preset preset);

  explicit MelSpectrogram(Preset preset);
  explicit MelSpectrogram(const Params& params);

  const Params& params() const { return params_; }
  // The filterbank: nMels rows of nFFT/2 + 1 weights.
  const std::vector<std::vector<float>>& melBasis() const { return mel_; }
  const std::vector<float>& window() const { return window_; }

  // The frames of `signal` in time order, each nMels values, band 0 (lowest) first.
  std::vector<std::vector<float>> compute(std::span<const float> signal) const;

  // Start offsets of the frames cut from a signal of `length` samples (after padding), and the
  // padding put at each end.
  struct Framing {
    int pad = 0;
    std::vector<std::size_t> starts;
  };
  Framing framing(std::size_t length) const;

 private:
  Params params_;
  std::vector<float> window_;
  std::vector<std::vector<float>> mel_;
  // Each band's nonzero bins: [first, last).
  std::vector<std::pair<int, int>> bandBins_;
  Dft dft_;
};

}  // namespace korvane::tts
