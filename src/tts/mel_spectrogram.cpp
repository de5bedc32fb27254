#include "tts/mel_spectrogram.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

namespace korvane::tts {

// ---- Dft -------------------------------------------------------------------------------------

Dft::Dft(int length) : length_(std::max(1, length)) {
  int rest = length_;
  for (int radix : {4, 2, 3, 5}) {
    while (rest % radix == 0) {
      factors_.push_back(radix);
      rest /= radix;
    }
  }
  for (int p = 7; rest > 1; p += 2) {
    while (rest % p == 0) {
      factors_.push_back(p);
      rest /= p;
    }
    if (p * p > rest && rest > 1) {
      factors_.push_back(rest);
      rest = 1;
    }
  }
  twiddles_.resize(static_cast<std::size_t>(length_));
  for (int t = 0; t < length_; ++t)
    twiddles_[static_cast<std::size_t>(t)] = std::polar(1.0, -2.0 * std::numbers::pi * t / length_);
  scratch_.resize(static_cast<std::size_t>(length_));
}

// A Stockham transform, decimation in frequency: each pass splits the current sub-transforms of
// length n into p interleaved ones of length n / p, so no bit reversal is needed.
void Dft::forward(std::complex<double>* data) const {
  const std::size_t total = static_cast<std::size_t>(length_);
  std::complex<double>* x = data;
  std::complex<double>* y = scratch_.data();
  std::size_t n = total;
  std::size_t s = 1;
  std::complex<double> a[64];
  std::vector<std::complex<double>> big;
  for (int radix : factors_) {
    const std::size_t p = static_cast<std::size_t>(radix);
    const std::size_t m = n / p;
    const std::size_t rootStep = total / p;  // ω_p^j = twiddles_[j · N/p]
    std::complex<double>* in = a;
    if (p > 64) {
      big.resize(p);
      in = big.data();
    }
    for (std::size_t q = 0; q < m; ++q) {
      for (std::size_t t = 0; t < s; ++t) {
        for (std::size_t j = 0; j < p; ++j) in[j] = x[t + s * (q + m * j)];
        for (std::size_t k = 0; k < p; ++k) {
          std::complex<double> sum = in[0];
          if (p == 2) {
            sum = k == 0 ? in[0] + in[1] : in[0] - in[1];
          } else {
            for (std::size_t j = 1; j < p; ++j) sum += in[j] * twiddles_[((j * k) % p) * rootStep];
          }
          y[t + s * (p * q + k)] = sum * twiddles_[(q * k * s) % total];
        }
      }
    }
    std::swap(x, y);
    n = m;
    s *= p;
  }
  if (x != data) std::copy(x, x + total, data);
}

// ---- Presets, window, filterbank ----------------------------------------------------------

MelSpectrogram::Params MelSpectrogram::paramsOf(Preset preset) {
  Params p;
  switch (preset) {
    case Preset::veMel:
      break;  // the defaults
    case Preset::campplusFbank:
      p.nFFT = 512;
      p.nMels = 80;
      p.fmin = 20;
      p.fmax = 7600;
      p.preemphasis = 0.97f;
      p.applyLog = true;
      p.meanNormalize = true;
      p.snipEdges = true;
      p.clipMin = 1.0f;
      p.window = WindowType::povey;
      p.melMode = MelMode::htkUnnormalized;
      break;
    case Preset::s3tokMel:
      p.nMels = 128;
      p.applyLog10 = true;
      p.maxRelativeFloor = 8.0f;
      p.postLogShift = 4.0f;
      p.postLogScale = 4.0f;
      p.dropLastFrame = true;
      break;
    case Preset::s3genMel:
      p.sampleRate = 24000;
      p.nFFT = 1920;
      p.winLength = 1920;
      p.hopLength = 480;
      p.nMels = 80;
      p.melPower = 1;
      p.applyLog = true;
      p.snipEdges = true;
      p.prePadSamples = 720;
      p.clipMin = 1e-5f;
      break;
  }
  return p;
}

namespace {

constexpr float kTwoPi = 6.283185f;

std::vector<float> makeWindow(MelSpectrogram::WindowType type, int length) {
  std::vector<float> w(static_cast<std::size_t>(std::max(0, length)));
  for (int n = 0; n < length; ++n) {
    float value = 0;
    if (type == MelSpectrogram::WindowType::hann) {
      value = 0.5f - 0.5f * std::cos(kTwoPi * static_cast<float>(n) / static_cast<float>(length));
    } else {
      const float denominator = static_cast<float>(length - 1);
      value = std::pow(0.5f - 0.5f * std::cos(kTwoPi * static_cast<float>(n) / denominator), 0.85f);
    }
    w[static_cast<std::size_t>(n)] = value;
  }
  return w;
}

double hzToMel(double f, MelSpectrogram::MelMode mode) {
  if (mode == MelSpectrogram::MelMode::htkUnnormalized) return 2595.0 * std::log10(1.0 + f / 700.0);
  if (f < 1000.0) return f / 66.66666666666667;
  return 14.999999999999998 + std::log(f / 1000.0) / 0.06875177742094912;
}

double melToHz(double m, MelSpectrogram::MelMode mode) {
  if (mode == MelSpectrogram::MelMode::htkUnnormalized) return 700.0 * (std::pow(10.0, m / 2595.0) - 1.0);
  if (m < 15.0) return m * 66.66666666666667;
  return 1000.0 * std::exp((m - 15.0) * 0.06875177742094912);
}

std::vector<std::vector<float>> makeMelBasis(double sampleRate, int nFFT, int nMels, double fmin, double fmax,
                                             MelSpectrogram::MelMode mode) {
  const int bins = nFFT / 2 + 1;
  std::vector<double> binHz(static_cast<std::size_t>(bins));
  for (int k = 0; k < bins; ++k) binHz[static_cast<std::size_t>(k)] = k * sampleRate / nFFT;
  const double low = hzToMel(fmin, mode);
  const double high = hzToMel(fmax, mode);
  std::vector<double> edges(static_cast<std::size_t>(nMels + 2));
  for (int j = 0; j < nMels + 2; ++j)
    edges[static_cast<std::size_t>(j)] = melToHz(low + j * (high - low) / (nMels + 1), mode);
  std::vector<std::vector<float>> basis(static_cast<std::size_t>(nMels), std::vector<float>(bins, 0.0f));
  for (int i = 0; i < nMels; ++i) {
    const double lower = edges[static_cast<std::size_t>(i)];
    const double centre = edges[static_cast<std::size_t>(i + 1)];
    const double upper = edges[static_cast<std::size_t>(i + 2)];
    const double scale = mode == MelSpectrogram::MelMode::slaney ? 2.0 / (upper - lower) : 1.0;
    for (int k = 0; k < bins; ++k) {
      const double f = binHz[static_cast<std::size_t>(k)];
      if (f < lower || f > upper) continue;
      const double weight = f <= centre ? (f - lower) / (centre - lower) : (upper - f) / (upper - centre);
      basis[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)] = static_cast<float>(weight * scale);
    }
  }
  return basis;
}

}  // namespace

MelSpectrogram::MelSpectrogram(Preset preset) : MelSpectrogram(paramsOf(preset)) {}

MelSpectrogram::MelSpectrogram(const Params& params) : params_(params), dft_(params.nFFT) {
  window_ = makeWindow(params_.window, params_.winLength);
  mel_ = makeMelBasis(params_.sampleRate, params_.nFFT, params_.nMels, params_.fmin, params_.fmax,
                      params_.melMode);
  for (const std::vector<float>& band : mel_) {
    int first = 0;
    int last = static_cast<int>(band.size());
    while (first < last && band[static_cast<std::size_t>(first)] == 0.0f) ++first;
    while (last > first && band[static_cast<std::size_t>(last - 1)] == 0.0f) --last;
    bandBins_.emplace_back(first, last);
  }
}

// ---- Framing and the spectrogram ----------------------------------------------------------

MelSpectrogram::Framing MelSpectrogram::framing(std::size_t n) const {
  Framing f;
  const std::size_t frame = static_cast<std::size_t>(params_.winLength);
  const std::size_t hop = static_cast<std::size_t>(std::max(1, params_.hopLength));
  if (params_.prePadSamples && *params_.prePadSamples > 0) {
    f.pad = *params_.prePadSamples;
    const std::size_t padded = n + 2 * static_cast<std::size_t>(f.pad);
    for (std::size_t start = 0; start + frame <= padded; start += hop) f.starts.push_back(start);
  } else if (!params_.snipEdges) {
    f.pad = params_.nFFT / 2;
    const std::size_t padded = n + 2 * static_cast<std::size_t>(f.pad);
    for (std::size_t i = 0; i <= n / hop; ++i) {
      if (i * hop + frame > padded) break;
      f.starts.push_back(i * hop);
    }
  } else {
    for (std::size_t start = 0; start + frame <= n; start += hop) f.starts.push_back(start);
  }
  return f;
}

std::vector<std::vector<float>> MelSpectrogram::compute(std::span<const float> signal) const {
  std::vector<std::vector<float>> frames;
  if (signal.empty()) return frames;
  const Params& p = params_;
  const std::size_t n = signal.size();

  std::vector<float> x(signal.begin(), signal.end());
  if (p.preemphasis > 0) {
    for (std::size_t i = n - 1; i >= 1; --i) x[i] = signal[i] - p.preemphasis * signal[i - 1];
  }

  const Framing framed = framing(n);
  const std::ptrdiff_t pad = framed.pad;
  const std::ptrdiff_t last = static_cast<std::ptrdiff_t>(n) - 1;
  // The padded signal's sample j: the ends are reflected (without repeating the edge sample),
  // every index clamped into the signal.
  auto sampleAt = [&](std::ptrdiff_t j) {
    std::ptrdiff_t source = 0;
    if (j < pad)
      source = pad - j;
    else if (j < pad + last + 1)
      source = j - pad;
    else
      source = last - 1 - (j - (pad + last + 1));
    return x[static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(source, 0, last))];
  };

  const std::size_t bins = static_cast<std::size_t>(p.nFFT / 2 + 1);
  const std::size_t win = std::min(static_cast<std::size_t>(p.winLength), static_cast<std::size_t>(p.nFFT));
  std::vector<std::complex<double>> buffer(static_cast<std::size_t>(p.nFFT));
  std::vector<float> magnitudes(bins);
  frames.reserve(framed.starts.size());
  for (std::size_t start : framed.starts) {
    std::fill(buffer.begin(), buffer.end(), std::complex<double>());
    for (std::size_t j = 0; j < win; ++j)
      buffer[j] = sampleAt(static_cast<std::ptrdiff_t>(start + j)) * window_[j];
    dft_.forward(buffer.data());
    for (std::size_t k = 0; k < bins; ++k) {
      float v = static_cast<float>(std::abs(buffer[k]));
      if (p.melPower == 2.0f)
        v = v * v;
      else if (p.melPower != 1.0f)
        v = std::pow(v, p.melPower);
      magnitudes[k] = v;
    }
    std::vector<float> bands(static_cast<std::size_t>(p.nMels));
    for (std::size_t b = 0; b < bands.size(); ++b) {
      const std::vector<float>& weights = mel_[b];
      float energy = 0;
      for (int k = bandBins_[b].first; k < bandBins_[b].second; ++k)
        energy += weights[static_cast<std::size_t>(k)] * magnitudes[static_cast<std::size_t>(k)];
      if (p.applyLog10)
        energy = std::log10(std::max(energy, p.clipMin));
      else if (p.applyLog)
        energy = std::log(std::max(energy, p.clipMin));
      bands[b] = energy;
    }
    frames.push_back(std::move(bands));
  }

  if (p.dropLastFrame && !frames.empty()) frames.pop_back();
  if (p.maxRelativeFloor) {
    float greatest = -std::numeric_limits<float>::infinity();
    for (const auto& frame : frames)
      for (float v : frame) greatest = std::max(greatest, v);
    const float floor = greatest - *p.maxRelativeFloor;
    for (auto& frame : frames)
      for (float& v : frame) v = std::max(v, floor);
  }
  if (p.postLogScale != 1.0f || p.postLogShift != 0.0f) {
    for (auto& frame : frames)
      for (float& v : frame) v = (v + p.postLogShift) / p.postLogScale;
  }
  if (p.meanNormalize && !frames.empty()) {
    for (std::size_t b = 0; b < static_cast<std::size_t>(p.nMels); ++b) {
      double sum = 0;
      for (const auto& frame : frames) sum += frame[b];
      const float mean = static_cast<float>(sum / static_cast<double>(frames.size()));
      for (auto& frame : frames) frame[b] -= mean;
    }
  }
  return frames;
}

}  // namespace korvane::tts
