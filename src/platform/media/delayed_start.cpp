#include "platform/media/delayed_start.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <system_error>

#include "platform/media/ffmpeg_support.h"

namespace korvane::media {

namespace fs = std::filesystem;

namespace {

Status copyDelayed(AVFormatContext* input, const fs::path& target, const char* muxer, MediaTime delay) {
  int videoIndex = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (videoIndex < 0) return Error{"The movie has no video track"};
  const AVStream* in = input->streams[videoIndex];

  AVFormatContext* raw = nullptr;
  const std::string url = "file:" + target.string();
  int status = avformat_alloc_output_context2(&raw, nullptr, muxer, url.c_str());
  if (status < 0 || !raw) return detail::ffmpegError("Cannot set up the file format", status);
  detail::OutputPtr output(raw);
  output->protocol_whitelist = av_strdup("file");
  if (!output->protocol_whitelist) return Error{"Out of memory"};
  if (auto stream = detail::copyStream(output.get(), in, "the video track"); !stream) return stream.error();
  AVDictionary* options = nullptr;
  av_dict_set(&options, "movflags", "+faststart", 0);
  if (in->time_base.num == 1)
    av_dict_set(&options, "video_track_timescale", std::to_string(in->time_base.den).c_str(), 0);
  std::unique_ptr<AVDictionary, detail::DictionaryDeleter> ownedOptions(options);
  status = avio_open(&output->pb, url.c_str(), AVIO_FLAG_WRITE);
  if (status < 0) return detail::ffmpegError("Cannot create " + detail::quoted(target), status);
  options = ownedOptions.release();
  status = avformat_write_header(output.get(), &options);
  ownedOptions.reset(options);
  if (status < 0) return detail::ffmpegError("Cannot start writing " + detail::quoted(target), status);

  const std::int64_t shift =
      av_rescale_q(delay.value, AVRational{1, delay.timescale}, output->streams[0]->time_base);
  detail::PacketPtr packet = detail::makePacket();
  if (!packet) return Error{"Out of memory"};
  std::int64_t copied = 0;
  for (;;) {
    status = av_read_frame(input, packet.get());
    if (status == AVERROR_EOF) break;
    if (status < 0) return detail::ffmpegError("Reading the movie failed", status);
    if (packet->stream_index != videoIndex) {
      av_packet_unref(packet.get());
      continue;
    }
    av_packet_rescale_ts(packet.get(), in->time_base, output->streams[0]->time_base);
    packet->stream_index = 0;
    packet->pos = -1;
    if (copied == 0) {
      // The first picture stays where it is and is held over the delay.
      if (packet->duration > 0) packet->duration += shift;
    } else {
      if (packet->pts != AV_NOPTS_VALUE) packet->pts += shift;
      if (packet->dts != AV_NOPTS_VALUE) packet->dts += shift;
    }
    status = av_interleaved_write_frame(output.get(), packet.get());
    av_packet_unref(packet.get());
    if (status < 0) return detail::ffmpegError("Writing " + detail::quoted(target) + " failed", status);
    ++copied;
  }
  if (copied == 0) return Error{"The movie has no pictures"};
  status = av_write_trailer(output.get());
  if (status < 0) return detail::ffmpegError("Completing " + detail::quoted(target) + " failed", status);
  status = avio_closep(&output->pb);
  if (status < 0) return detail::ffmpegError("Closing " + detail::quoted(target) + " failed", status);
  return {};
}

}  // namespace

Status delayVideoStart(const fs::path& path, MediaTime delay) {
  if (delay.value <= 0 || delay.timescale <= 0) return {};
  Result<detail::InputPtr> input = detail::openInput(path);
  if (!input) return input.error();
  const std::string extension = path.extension().string();
  const char* muxer = extension == ".mov" ? "mov" : "mp4";
  const fs::path temporary = path.parent_path() / ("." + path.stem().string() + ".delaying" + extension);
  std::error_code ignored;
  fs::remove(temporary, ignored);
  Status copied = copyDelayed(input->get(), temporary, muxer, delay);
  input->reset();
  if (!copied) {
    fs::remove(temporary, ignored);
    return copied;
  }
  std::error_code renamed;
  fs::rename(temporary, path, renamed);
  if (renamed) {
    fs::remove(temporary, ignored);
    return Error{"Cannot replace " + detail::quoted(path) + ": " + renamed.message()};
  }
  return {};
}

}  // namespace korvane::media
