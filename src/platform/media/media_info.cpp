#include "platform/media/media_info.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/media/ffmpeg_support.h"

namespace korvane::media {

namespace {

// The headers of the files probed lately, by identity: the editor asks about
// one file from several places while opening a project.
class ProbeCache {
 public:
  std::optional<MediaInfo> find(const detail::FileIdentity& file) {
    std::lock_guard lock(mutex_);
    for (const auto& [identity, info] : entries_)
      if (identity == file) return info;
    return std::nullopt;
  }
  void add(const detail::FileIdentity& file, const MediaInfo& info) {
    std::lock_guard lock(mutex_);
    if (entries_.size() >= kLimit) entries_.pop_front();
    entries_.emplace_back(file, info);
  }

 private:
  static constexpr std::size_t kLimit = 64;
  std::mutex mutex_;
  std::deque<std::pair<detail::FileIdentity, MediaInfo>> entries_;
};

// Never destroyed, as the known failures are: a thread left to end on its own may still probe a
// file while the program's statics go away at its end.
ProbeCache& probeCache() {
  static ProbeCache* const cache = new ProbeCache;
  return *cache;
}

// The rate the headers of video stream `index` declare: FFmpeg's parser reads the stream's
// parameter sets with its first picture. 0 when they declare none, only the stream's clock,
// or nothing can be read.
double declaredFrameRate(AVFormatContext* context, int index) {
  const AVStream* stream = context->streams[index];
  const std::unique_ptr<AVCodecParserContext, decltype(&av_parser_close)> parser(
      av_parser_init(stream->codecpar->codec_id), &av_parser_close);
  detail::CodecPtr codec(avcodec_alloc_context3(nullptr));
  detail::PacketPtr packet = detail::makePacket();
  if (!parser || !codec || !packet || avcodec_parameters_to_context(codec.get(), stream->codecpar) < 0)
    return 0;
  // Each packet holds one whole picture. H.264's timing counts fields, two to a frame, as
  // FFmpeg's decoder counts them.
  parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
  if (stream->codecpar->codec_id == AV_CODEC_ID_H264) codec->ticks_per_frame = 2;
  // The first picture of the stream lies near the start of the file: a few packets of the
  // other streams may come before it.
  constexpr int kPacketsLooked = 64;
  for (int read = 0; read < kPacketsLooked && av_read_frame(context, packet.get()) >= 0; ++read) {
    const bool ours = packet->stream_index == index;
    if (ours) {
      std::uint8_t* out = nullptr;
      int outSize = 0;
      av_parser_parse2(parser.get(), codec.get(), &out, &outSize, packet->data, packet->size, packet->pts,
                       packet->dts, packet->pos);
    }
    av_packet_unref(packet.get());
    if (ours) break;
  }
  // A rate that is the stream's clock (x264 declares its time base when told that pictures
  // come at any times) says how finely times are counted, not how often pictures come.
  const AVRational rate = codec->framerate;
  if (rate.num <= 0 || rate.den <= 0 || av_cmp_q(rate, av_inv_q(stream->time_base)) == 0) return 0;
  return av_q2d(rate);
}

}  // namespace

const TrackInfo* MediaInfo::firstVideoTrack() const {
  for (const TrackInfo& track : tracks)
    if (track.type == TrackType::video) return &track;
  return nullptr;
}

const TrackInfo* MediaInfo::firstAudioTrack() const {
  for (const TrackInfo& track : tracks)
    if (track.type == TrackType::audio) return &track;
  return nullptr;
}

Result<MediaInfo> probe(const std::filesystem::path& path) {
  const Result<detail::FileIdentity> identity = detail::regularFileIdentity(path);
  if (!identity) return identity.error();
  if (std::optional<MediaInfo> known = probeCache().find(*identity)) return *known;
  Result<detail::InputPtr> input = detail::openInput(path);
  if (!input) return input.error();
  const AVFormatContext* context = input->get();

  MediaInfo info;
  info.format = context->iformat->name;
  std::optional<MediaTime> longest;
  for (unsigned i = 0; i < context->nb_streams; ++i) {
    const AVStream* stream = context->streams[i];
    const AVCodecParameters* parameters = stream->codecpar;
    if (parameters->codec_type == AVMEDIA_TYPE_VIDEO && (stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
      continue;  // cover art is not a video track
    TrackInfo track;
    track.index = static_cast<int>(i);
    track.codec = avcodec_get_name(parameters->codec_id);
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
      track.duration = detail::toMediaTime(stream->duration, stream->time_base);
      if (!longest || *longest < *track.duration) longest = track.duration;
    }
    switch (parameters->codec_type) {
      case AVMEDIA_TYPE_VIDEO:
        track.type = TrackType::video;
        track.width = parameters->width;
        track.height = parameters->height;
        track.rotation = detail::streamRotation(stream);
        if (stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0)
          track.frameRate = av_q2d(stream->avg_frame_rate);
        break;
      case AVMEDIA_TYPE_AUDIO:
        track.type = TrackType::audio;
        track.sampleRate = parameters->sample_rate;
        track.channels = parameters->ch_layout.nb_channels;
        break;
      default:
        track.type = TrackType::other;
        break;
    }
    info.tracks.push_back(std::move(track));
  }
  if (context->duration != AV_NOPTS_VALUE && context->duration > 0)
    info.duration = MediaTime{context->duration, AV_TIME_BASE};
  else
    info.duration = longest;
  for (TrackInfo& track : info.tracks)
    if (track.type == TrackType::video)
      track.declaredFrameRate = declaredFrameRate(input->get(), track.index);
  probeCache().add(*identity, info);
  return info;
}

Result<bool> holdsMedia(const std::filesystem::path& path) {
  Result<detail::InputPtr> input = detail::openInput(path);
  if (!input) return input.error();
  AVFormatContext* context = input->get();
  detail::PacketPtr packet = detail::makePacket();
  if (!packet) return Error{"Out of memory"};
  for (;;) {
    const int status = av_read_frame(context, packet.get());
    if (status == AVERROR_EOF) return false;
    if (status < 0) return detail::ffmpegError("Cannot read \"" + path.string() + "\"", status);
    const AVStream* stream = context->streams[packet->stream_index];
    const AVMediaType type = stream->codecpar->codec_type;
    const bool media =
        packet->size > 0 &&
        ((type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) ||
         type == AVMEDIA_TYPE_AUDIO);
    av_packet_unref(packet.get());
    if (media) return true;
  }
}

}  // namespace korvane::media
