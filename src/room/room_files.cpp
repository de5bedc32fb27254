#include "room/room_files.h"

#include <QDateTime>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>

#include "platform/media/audio_converter.h"
#include "platform/media/delayed_start.h"
#include "platform/media/movie_writer.h"

namespace korvane::room {

namespace fs = std::filesystem;

namespace {

bool isAacRate(int rate) {
  static constexpr int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000,
                                   24000, 22050, 16000, 12000, 11025, 8000};
  return std::find(std::begin(kRates), std::end(kRates), rate) != std::end(kRates);
}

std::string lowerExtension(const fs::path& path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return extension;
}

bool isRegularFile(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::regular;
}

struct SndFileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};

// Converts into a temporary file that becomes `to` only when whole.
std::optional<std::string> convert(const fs::path& from, const fs::path& to, double leadingSilenceSeconds) {
  SF_INFO info{};
  std::unique_ptr<SNDFILE, SndFileCloser> source(sf_open(from.c_str(), SFM_READ, &info));
  if (!source) return std::string(sf_strerror(nullptr));
  if (info.frames <= 0) return std::string("the file holds no sound");
  if (info.channels < 1 || info.samplerate < 1000) return std::string("the file's format is not supported");
  const int channels = std::min(info.channels, 2);
  const int rate = isAacRate(info.samplerate) ? info.samplerate : 48000;
  std::optional<media::AudioConverter> converter;
  if (channels != info.channels || rate != info.samplerate) {
    media::Result<media::AudioConverter> made = media::AudioConverter::create(
        media::PcmLayout{info.samplerate, info.channels, media::SampleFormat::float32, true}, rate, channels);
    if (!made) return made.error().message;
    converter.emplace(std::move(*made));
  }

  media::WriterSettings settings;
  settings.container = media::Container::m4a;
  settings.audio = media::AudioEncoding{rate, channels, 96000 * channels};
  media::Result<media::MovieWriter> writer = media::MovieWriter::create(to, settings);
  if (!writer) return writer.error().message;

  std::optional<media::MediaTime> at =
      media::MediaTime{std::llround(std::max(0.0, leadingSilenceSeconds) * rate), rate};
  std::vector<float> block(static_cast<std::size_t>(info.samplerate) * info.channels);
  std::vector<float> converted;
  const auto append = [&](const std::vector<float>& samples) -> std::optional<std::string> {
    if (samples.empty()) return std::nullopt;
    const media::Status status = writer->appendAudio(std::span<const float>(samples), at);
    at.reset();
    if (!status) return status.error().message;
    return std::nullopt;
  };
  for (;;) {
    const sf_count_t read = sf_readf_float(source.get(), block.data(), info.samplerate);
    if (read <= 0) break;
    block.resize(static_cast<std::size_t>(read) * info.channels);
    if (converter) {
      converted.clear();
      if (media::Status status = converter->convert(block.data(), read, converted); !status) {
        writer->cancel();
        return status.error().message;
      }
      if (auto failed = append(converted)) {
        writer->cancel();
        return failed;
      }
    } else if (auto failed = append(block)) {
      writer->cancel();
      return failed;
    }
    block.resize(static_cast<std::size_t>(info.samplerate) * info.channels);
  }
  if (converter) {
    converted.clear();
    if (media::Status status = converter->flush(converted); !status) {
      writer->cancel();
      return status.error().message;
    }
    if (auto failed = append(converted)) {
      writer->cancel();
      return failed;
    }
  }
  if (media::Status finished = writer->finish(); !finished) return finished.error().message;
  return std::nullopt;
}

json::Json trackEntry(const FinishedTrack& track) {
  json::Json entry = json::Json::object();
  const AttachRecord& r = track.record;
  entry["participantSid"] = r.participantSid;
  entry["participantIdentity"] = r.participantIdentity;
  entry["participantName"] = r.participantName;
  entry["source"] = r.source;
  entry["kind"] = r.kind;
  const LiveKitTrackRecorder& recorder = *track.recorder;
  entry["filename"] = recorder.outputURL().filename().string();
  if (auto v = recorder.firstFrameMillis()) entry["startedAtMs"] = json::plainNumber(*v);
  if (auto v = recorder.endedAtMillis()) entry["endedAtMs"] = json::plainNumber(*v);
  if (auto v = recorder.width()) entry["width"] = *v;
  if (auto v = recorder.height()) entry["height"] = *v;
  if (auto v = recorder.sampleRate()) entry["sampleRate"] = json::plainNumber(*v);
  if (auto v = recorder.channelCount()) entry["channelCount"] = std::int64_t(*v);
  return entry;
}

// Moves the file of `track` to `target` in the same folder; the recorder follows the file.
void handOver(const FinishedTrack& track, const fs::path& target, const char* failureLine, const Log& log) {
  std::error_code ec;
  fs::remove(target, ec);
  const fs::path from = track.recorder->outputURL();
  fs::rename(from, target, ec);
  if (ec) {
    writeLine(log, std::string(failureLine) + ec.message());
    return;
  }
  track.recorder->setOutputURL(target);
}

}  // namespace

std::string isoDate(double unixSeconds) {
  const auto millis = static_cast<qint64>(std::floor(unixSeconds * 1000.0));
  return QDateTime::fromMSecsSinceEpoch(millis, Qt::UTC).toString(Qt::ISODateWithMs).toStdString();
}

bool exportToM4A(const fs::path& from, const fs::path& to, double leadingSilenceSeconds, const Log& log) {
  std::error_code ignored;
  fs::remove(to, ignored);
  if (const std::optional<std::string> error = convert(from, to, leadingSilenceSeconds)) {
    fs::remove(to, ignored);
    writeLine(log,
              "LiveKitRoomController: caf→m4a export failed for " + from.filename().string() + ": " + *error);
    return false;
  }
  return true;
}

json::Json roomManifest(const RoomRecordingPlan& plan) {
  json::Json manifest = json::Json::object();
  manifest["url"] = plan.url;
  if (plan.roomName) manifest["roomName"] = *plan.roomName;
  manifest["recordingStartedAt"] = isoDate(plan.startedAtUnix);
  manifest["recordingEndedAt"] = isoDate(plan.endedAtUnix);
  json::Json tracks = json::Json::array();
  for (const FinishedTrack& track : plan.tracks) tracks.push_back(trackEntry(track));
  manifest["tracks"] = std::move(tracks);
  return manifest;
}

RecordingSession roomRecordingSession(double startedAtUnix, double endedAtUnix) {
  const double durationMs = (endedAtUnix - startedAtUnix) * 1000.0;
  SessionInfo info;
  info.durationMs = durationMs;
  info.processTimeStartMs = 0;
  info.processTimeEndMs = durationMs;
  info.unixStartMs = startedAtUnix * 1000.0;
  info.unixEndMs = endedAtUnix * 1000.0;
  RecordingSession session;
  session.logFilename = "";
  session.recorderVersion = std::string(kRoomRecordingRecorderVersion);
  session.sessions = {info};
  session.state = std::string(kRoomRecordingState);
  return session;
}

void finishRoomRecording(RoomRecordingPlan plan) {
  const Log& log = plan.log;
  // 1. Every recorder stopped: those detached during the recording, and the others side by
  // side. Nothing below reads a recorder whose file is not finished.
  for (const std::shared_future<void>& stop : plan.pendingStops) stop.wait();
  {
    std::vector<std::thread> stops;
    stops.reserve(plan.toStop.size());
    for (const auto& recorder : plan.toStop) stops.emplace_back([recorder] { recorder->stop(); });
    for (std::thread& stop : stops) stop.join();
  }
  if (plan.sessionDirectory.empty()) return;
  const fs::path recordingDir = plan.sessionDirectory / "recording";

  // 2. The audio files become MPEG-4 audio. The first good one becomes the microphone
  // channel, which starts at the recording's start: its sound is preceded by the silence
  // before the track's first buffer. The others keep their own start (the manifest's).
  const FinishedTrack* microphone = nullptr;
  for (const FinishedTrack& track : plan.tracks) {
    if (track.record.kind != "audio") continue;
    const fs::path caf = track.recorder->outputURL();
    if (lowerExtension(caf) != ".caf" || !isRegularFile(caf)) continue;
    const bool candidate = !microphone && track.recorder->fileIsGood();
    const double lead = candidate ? track.recorder->firstFrameMillis().value_or(0) / 1000.0 : 0.0;
    fs::path m4a = caf;
    m4a.replace_extension(".m4a");
    if (!exportToM4A(caf, m4a, lead, log)) continue;  // the .caf file stays, under its own type
    std::error_code ignored;
    fs::remove(caf, ignored);
    track.recorder->setOutputURL(m4a);
    if (candidate) microphone = &track;
  }

  // 3. The display channel: the first video track with a good movie, in the order of the
  // tracks (detached ones first, then by attach order), held on its first picture from the
  // recording's start to the track's first frame.
  for (const FinishedTrack& track : plan.tracks) {
    if (track.record.kind != "video" || !track.recorder->fileIsGood() ||
        !isRegularFile(track.recorder->outputURL()))
      continue;
    const double leadMs = track.recorder->firstFrameMillis().value_or(0);
    const media::MediaTime lead{std::llround(leadMs * LiveKitTrackRecorder::kVideoTimescale / 1000.0),
                                LiveKitTrackRecorder::kVideoTimescale};
    if (media::Status delayed = media::delayVideoStart(track.recorder->outputURL(), lead); !delayed)
      writeLine(log, "LiveKitRoomController: the display channel starts late — " + delayed.error().message);
    handOver(track, recordingDir / kDisplayChannelFile,
             "LiveKitRoomController: rename to display channel failed — ", log);
    break;
  }
  if (microphone)
    handOver(*microphone, recordingDir / kMicrophoneChannelFile,
             "LiveKitRoomController: rename to mic channel failed — ", log);

  // 4. The editor's recording metadata.
  try {
    writeRecordingSessionFile(recordingDir / kRecordingMetadataFileName,
                              roomRecordingSession(plan.startedAtUnix, plan.endedAtUnix), 2);
  } catch (const std::exception& error) {
    writeLine(log, std::string("LiveKitRoomController: failed to write metadata — ") + error.what());
  }

  // 5. The manifest, last, with the final file names.
  try {
    json::writeFileAtomically(recordingDir / kRoomManifestFile, json::dump(roomManifest(plan), 2));
  } catch (const std::exception& error) {
    writeLine(log, std::string("LiveKitRoomController: failed to write manifest — ") + error.what());
  }
}

}  // namespace korvane::room
