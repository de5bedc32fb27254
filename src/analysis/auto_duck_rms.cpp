#include "analysis/auto_duck_rms.h"

#include <QLoggingCategory>

#include <exception>

#include "platform/media/audio_decoder.h"

namespace korvane::AutoDuckEngine {

namespace {

Q_LOGGING_CATEGORY(lcLoudness, "korvane.analysis.loudness")

std::vector<float> decodeCurve(const std::filesystem::path& audioFile) {
  media::Result<media::AudioDecoder> decoder =
      media::AudioDecoder::open(audioFile, {kSampleRate, 1, media::SampleFormat::float32});
  if (!decoder) return {};
  const std::optional<media::MediaTime> duration = decoder->duration();
  if (!duration) return {};
  const std::size_t length = curveLength(duration->value, duration->timescale);
  if (length == 0) return {};
  // A header claiming more than a day is not believed: the curve then grows
  // with the decoded audio only, instead of being filled out to the claim.
  const bool believable = duration->seconds() <= static_cast<double>(kMaxCurveLength / kFramesPerSecond);

  LoudnessCurveBuilder builder(length);
  media::AudioBuffer buffer;
  for (;;) {
    const media::Result<bool> more = decoder->read(buffer);
    if (!more || !*more) break;  // a failing decode keeps what it has read
    builder.add(buffer.float32);
  }
  return believable ? builder.finish() : builder.finishWithoutFilling();
}

}  // namespace

std::vector<float> computeRMS(const std::filesystem::path& audioFile) {
  // Runs on whatever background thread the caller chose, which may catch nothing.
  try {
    return decodeCurve(audioFile);
  } catch (const std::exception& error) {
    qCWarning(lcLoudness).noquote() << "Loudness of" << QString::fromStdString(audioFile.string())
                                    << "failed:" << error.what();
    return {};
  }
}

}  // namespace korvane::AutoDuckEngine
