#include "tts/waveform_output.h"

#include <cmath>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/media/wav_writer.h"
#include "tts/errors.h"

namespace korvane::tts {

std::vector<float> normalizeLoudness(std::vector<float> samples, float targetLUFS) {
  if (samples.empty()) return samples;
  float squares = 0;
  for (float x : samples) squares += x * x;
  const float rms = std::sqrt(squares / static_cast<float>(samples.size()));
  if (rms <= 1e-6f) return samples;
  const float gain = std::min(std::pow(10.0f, (targetLUFS - 20.0f * std::log10(rms)) / 20.0f), 16.0f);
  const float knee = 0.95f;
  const float k = 1.0f - knee;
  for (float& x : samples) {
    const float y = x * gain;
    const float magnitude = std::fabs(y);
    if (magnitude <= 1.0f) {
      x = y;
    } else {
      const float clipped = knee + k * std::tanh((magnitude - knee) / k);
      x = y < 0 ? -clipped : clipped;
    }
  }
  return samples;
}

void writeWav(std::span<const float> samples, double sampleRate, const std::filesystem::path& file) {
  if (samples.empty()) throw GeneratorError::inferenceFailed("no speech was generated");
  if (!(sampleRate >= 1 && sampleRate <= 768000))
    throw std::runtime_error("Cannot write a WAV file at " + std::to_string(sampleRate) + " Hz");
  media::AudioFormat format;
  format.sampleRate = static_cast<int>(std::lround(sampleRate));
  format.channels = 1;
  format.sampleFormat = media::SampleFormat::float32;

  std::random_device device;
  const std::filesystem::path temporary =
      file.parent_path() / ("." + file.filename().string() + ".tmp-" + std::to_string(device()));
  auto writer = media::WavWriter::create(temporary, format);
  if (!writer) throw std::runtime_error(writer.error().message);
  if (auto appended = writer->append(samples); !appended) {
    writer->cancel();
    throw std::runtime_error(appended.error().message);
  }
  // finish() removes the temporary file when it fails.
  if (auto finished = writer->finish(); !finished) throw std::runtime_error(finished.error().message);
  std::error_code ec;
  std::filesystem::rename(temporary, file, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw std::runtime_error("Cannot write \"" + file.string() + "\": " + ec.message());
  }
}

}  // namespace korvane::tts
