#include "platform/media/movie_writer.h"

extern "C" {
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#include "platform/media/ffmpeg_support.h"

namespace korvane::media {
namespace {

Status validate(const WriterSettings& settings) {
  if (!settings.video && !settings.audio) return Error{"A media file needs a video or an audio track"};
  if (settings.container == Container::m4a && settings.video) return Error{"An .m4a file holds audio only"};
  if (settings.fragmented && !(settings.fragmentSeconds >= 0.1 && settings.fragmentSeconds <= 60))
    return Error{"Fragments must last between 0.1 and 60 seconds"};
  if (const auto& v = settings.video) {
    const auto validSide = [](int side) { return side >= 2 && side <= 16384 && side % 2 == 0; };
    if (!validSide(v->width) || !validSide(v->height))
      return Error{"Invalid video size " + std::to_string(v->width) + "x" + std::to_string(v->height) +
                   ": width and height must be even numbers from 2 to 16384"};
    if (v->frameRate < 1 || v->frameRate > 1000)
      return Error{"Invalid frame rate " + std::to_string(v->frameRate)};
    if (v->timescale < 1) return Error{"Invalid video timescale " + std::to_string(v->timescale)};
    if (v->bitRate < 0 || v->crf < 0 || v->crf > 51) return Error{"Invalid video quality settings"};
    if (v->keyframeInterval < 0) return Error{"Invalid key frame interval"};
    if (v->rotation % 90 != 0) return Error{"Video rotation must be a multiple of 90 degrees"};
    if (v->codec == VideoCodec::prores4444) {
      if (settings.container != Container::mov) return Error{"ProRes is written in a .mov file only"};
      if (settings.fragmented) return Error{"ProRes files are not written in fragments"};
      if (v->inputFormat != ImageView::Format::bgra) return Error{"ProRes takes BGRA pictures only"};
    }
  }
  if (const auto& a = settings.audio) {
    if (a->channels != 1 && a->channels != 2) return Error{"Audio must be mono or stereo"};
    if (a->sampleRate < 8000 || a->sampleRate > 96000)
      return Error{"Invalid audio sample rate " + std::to_string(a->sampleRate)};
    if (a->bitRate < 8000 || a->bitRate > 512000) return Error{"Invalid audio bit rate"};
  }
  return {};
}

const char* muxerName(Container container) {
  switch (container) {
    case Container::mov:
      return "mov";
    case Container::m4a:
      return "ipod";
    case Container::mp4:
    default:
      return "mp4";
  }
}

// The file under the muxer, written with write(2) here rather than by FFmpeg's file protocol:
// a write that finds the disk full asks for room (WriterSettings::onDiskFull) and is tried
// again from where it stopped, so that not a byte is lost or written twice.
struct FileSink {
  static constexpr int kBufferSize = 32768;
  int fd = -1;
  std::function<bool()> onDiskFull;

  static int write(void* opaque, std::uint8_t* data, int size) {
    auto* sink = static_cast<FileSink*>(opaque);
    int written = 0;
    bool askedForRoom = false;
    while (written < size) {
      const ssize_t n = ::write(sink->fd, data + written, static_cast<std::size_t>(size - written));
      if (n > 0) {
        written += static_cast<int>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      const int error = n < 0 ? errno : EIO;
      if ((error == ENOSPC || error == EDQUOT) && !askedForRoom && sink->onDiskFull) {
        askedForRoom = true;
        if (sink->onDiskFull()) continue;
      }
      return AVERROR(error);
    }
    return written;
  }

  static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
    auto* sink = static_cast<FileSink*>(opaque);
    if (whence == AVSEEK_SIZE) {
      struct stat info {};
      if (::fstat(sink->fd, &info) != 0) return AVERROR(errno);
      return info.st_size;
    }
    const off_t at = ::lseek(sink->fd, offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : at;
  }
};

}  // namespace

struct MovieWriter::Impl {
  std::filesystem::path path;
  WriterSettings settings;
  detail::OutputPtr output;
  bool fileCreated = false;
  bool done = false;
  std::int64_t headerEnd = 0;      // where the file stood after its header
  std::unique_ptr<FileSink> sink;  // the file the muxer writes, while open
  std::optional<Error> failure;
  // Fragmented: the file, opened a second time to push what was written to the disk, once a
  // second at most, each time a fragment is out; and where the last push left it.
  int syncFd = -1;
  std::chrono::steady_clock::time_point lastSync;
  std::int64_t syncedUpTo = 0;
  detail::PacketPtr packet = detail::makePacket();
  detail::PacketPtr heldVideo = detail::makePacket();  // see passVideo()

  // Video.
  detail::CodecPtr videoCodec;
  AVStream* videoStream = nullptr;
  detail::Scaler converter;
  detail::FramePtr picture;
  // For YUV 4:2:0 pictures to x264, which copies a picture in while it is
  // sent: a frame over the caller's own planes, instead of a copy into
  // `picture` first.
  detail::FramePtr lent;
  std::int64_t lastVideoPts = INT64_MIN;
  // Fragmented: the most ticks of pictures a fragment holds, and where the last one began.
  std::int64_t keyframeTicks = 0;
  std::int64_t lastForcedKeyPts = INT64_MIN;

  // Audio.
  detail::CodecPtr audioCodec;
  AVStream* audioStream = nullptr;
  detail::FifoPtr fifo;
  detail::FramePtr audioFrame;
  std::int64_t audioAppended = 0;  // frames appended (including inserted silence)
  std::int64_t audioEncoded = 0;   // frames handed to the encoder
  std::vector<std::vector<float>> planes;

  ~Impl() {
    if (!done && fileCreated) {
      if (settings.fragmented && !failure)
        (void)finish();
      else
        cancel();
    }
    (void)closeOutput();
    closeSyncFile();
  }

  // Writes out what the muxer's buffer holds and closes the file: the first error of a write
  // or of the close, or 0.
  int closeOutput() {
    int status = 0;
    if (output && output->pb) {
      avio_flush(output->pb);
      status = output->pb->error;
      av_freep(&output->pb->buffer);
      avio_context_free(&output->pb);
    }
    if (sink) {
      if (sink->fd >= 0 && ::close(sink->fd) != 0 && status >= 0) status = AVERROR(errno);
      sink.reset();
    }
    return status;
  }

  void closeSyncFile() {
    if (syncFd >= 0) ::close(syncFd);
    syncFd = -1;
  }

  // The muxer writes a fragment's bytes only once it is whole and flushes them at once, so a
  // file that has grown ends at a fragment boundary. Pushes them to the disk, so that a power
  // loss keeps all but about the last second.
  void syncWrittenFragments() {
    if (syncFd < 0 || !output || !output->pb) return;
    const std::int64_t written = avio_tell(output->pb);
    const auto now = std::chrono::steady_clock::now();
    if (written == syncedUpTo || now - lastSync < std::chrono::seconds(1)) return;
    (void)::fdatasync(syncFd);  // a failing disk shows in the writes themselves
    syncedUpTo = written;
    lastSync = now;
  }

  // The first failed write to the file, or 0.
  int writeError() const { return output && output->pb && output->pb->error < 0 ? output->pb->error : 0; }

  Status fail(Error error) {
    failure = error;
    return error;
  }

  Status drain(AVCodecContext* codec, AVStream* stream) {
    for (;;) {
      int status = avcodec_receive_packet(codec, packet.get());
      if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return {};
      if (status < 0) return fail(detail::ffmpegError("Encoding failed", status));
      av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      if (codec == videoCodec.get()) {
        if (Status s = passVideo(); !s) return s;
        continue;
      }
      if (Status s = write(packet.get()); !s) return s;
    }
  }

  // Hands a packet to the muxer (and lets go of it).
  Status write(AVPacket* p) {
    int status = av_interleaved_write_frame(output.get(), p);
    av_packet_unref(p);
    // The muxer writes through a buffer and does not report a failed write
    // of it (a full disk): the file's error tells, from the first one on.
    if (status >= 0) status = writeError();
    if (status < 0) return fail(detail::ffmpegError("Cannot write \"" + path.string() + "\"", status));
    syncWrittenFragments();
    return {};
  }

  // A picture lasts until the next one, and the muxer takes a fragment's end from its last
  // packet's duration: a duration longer than the time to the next picture would make the
  // muxer move that picture's time (and drop its presentation time), one shorter would leave
  // a gap. So each video packet is held here until the next one comes out of the encoder and
  // written with the exact time between the two. The packet that starts a fragment (a key
  // frame) puts the fragment before it on the disk at once, rather than with the next packet.
  Status passVideo() {
    if (heldVideo->data) {
      const std::int64_t gap = packet->dts - heldVideo->dts;
      heldVideo->duration = std::max<std::int64_t>(gap, 1);
      if (Status s = write(heldVideo.get()); !s) return s;
      if (settings.fragmented && (packet->flags & AV_PKT_FLAG_KEY))
        if (Status s = writeOutFragment(false); !s) return s;
    }
    av_packet_move_ref(heldVideo.get(), packet.get());
    return {};
  }

  // Writes the held video packet, whose end is not known yet, with `duration` (in the track's
  // ticks).
  Status writeHeldVideo(std::int64_t duration) {
    if (!heldVideo->data) return {};
    heldVideo->duration = std::max<std::int64_t>(duration, 1);
    return write(heldVideo.get());
  }

  // Puts the packets handed to the muxer so far on the disk as a fragment; with
  // `interleaved`, also those still waiting to be interleaved (sound that runs ahead of the
  // pictures, otherwise kept for the next fragment). Until the first fragment is out, the
  // muxer's first flush writes only the movie header.
  Status writeOutFragment(bool interleaved) {
    const bool headerPending = avio_tell(output->pb) == headerEnd;
    int status = interleaved ? av_interleaved_write_frame(output.get(), nullptr) : 0;
    if (status >= 0) status = av_write_frame(output.get(), nullptr);
    if (status >= 0 && headerPending) status = av_write_frame(output.get(), nullptr);
    if (status >= 0) {
      avio_flush(output->pb);
      status = writeError();
    }
    if (status < 0) return fail(detail::ffmpegError("Cannot write \"" + path.string() + "\"", status));
    syncWrittenFragments();
    return {};
  }

  // The encoder's pixel format.
  AVPixelFormat encodedFormat() const {
    return settings.video->codec == VideoCodec::prores4444 ? AV_PIX_FMT_YUVA444P10LE : AV_PIX_FMT_YUV420P;
  }

  Status setUpVideo(const VideoEncoding& v) {
    const bool prores = v.codec == VideoCodec::prores4444;
    // FFmpeg's faster ProRes encoder (prores_aw): four times prores_ks's speed at the same profile.
    const AVCodec* codec = avcodec_find_encoder_by_name(prores ? "prores_aw" : "libx264");
    if (!codec)
      return Error{prores ? "The ProRes encoder (prores_aw) is not available"
                          : "The H.264 encoder (libx264) is not available"};
    videoCodec.reset(avcodec_alloc_context3(codec));
    if (!videoCodec) return Error{"Out of memory"};
    AVCodecContext* c = videoCodec.get();
    c->width = v.width;
    c->height = v.height;
    c->pix_fmt = encodedFormat();
    c->time_base = AVRational{1, v.timescale};
    c->framerate = AVRational{v.frameRate, 1};
    c->colorspace = AVCOL_SPC_BT709;
    c->color_primaries = AVCOL_PRI_BT709;
    c->color_trc = AVCOL_TRC_BT709;
    c->color_range = AVCOL_RANGE_MPEG;
    c->thread_count = v.threads;
    if (prores) {
      c->profile = FF_PROFILE_PRORES_4444;  // every frame stands alone, with its alpha channel
    } else {
      c->gop_size = v.keyframeInterval > 0 ? v.keyframeInterval
                    : settings.fragmented
                        ? std::max(1, static_cast<int>(std::lround(v.frameRate * settings.fragmentSeconds)))
                        : v.frameRate;
      if (v.bitRate > 0) {
        c->bit_rate = v.bitRate;
        if (v.maxBitRate > 0) {
          c->rc_max_rate = v.maxBitRate;
          c->rc_buffer_size = static_cast<int>(std::min<std::int64_t>(v.maxBitRate, INT_MAX));
        }
      } else {
        av_opt_set(c->priv_data, "crf", std::to_string(v.crf).c_str(), 0);
      }
      if (av_opt_set(c->priv_data, "preset", v.preset.c_str(), 0) < 0)
        return Error{"Unknown H.264 preset \"" + v.preset + "\""};
      if (v.lowLatency) av_opt_set(c->priv_data, "tune", "zerolatency", 0);
    }
    if (settings.fragmented)
      keyframeTicks = std::max<std::int64_t>(1, std::llround(settings.fragmentSeconds * v.timescale));
    if (output->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int status = avcodec_open2(c, codec, nullptr);
    if (status < 0)
      return detail::ffmpegError(prores ? "Cannot open the ProRes encoder" : "Cannot open the H.264 encoder",
                                 status);

    videoStream = avformat_new_stream(output.get(), nullptr);
    if (!videoStream) return Error{"Out of memory"};
    status = avcodec_parameters_from_context(videoStream->codecpar, c);
    if (status < 0) return detail::ffmpegError("Cannot set up the video track", status);
    videoStream->time_base = c->time_base;
    if (v.rotation % 360 != 0) {
      auto* matrix = reinterpret_cast<std::int32_t*>(
          av_stream_new_side_data(videoStream, AV_PKT_DATA_DISPLAYMATRIX, 36));
      if (!matrix) return Error{"Out of memory"};
      // The matrix holds the inverse of the turn that shows the picture upright.
      av_display_rotation_set(matrix, static_cast<double>(v.rotation));
    }

    picture = detail::makeFrame();
    if (!picture) return Error{"Out of memory"};
    picture->format = encodedFormat();
    picture->width = v.width;
    picture->height = v.height;
    // ProRes stores the colour description in every frame (from the frame, not the encoder).
    picture->colorspace = AVCOL_SPC_BT709;
    picture->color_primaries = AVCOL_PRI_BT709;
    picture->color_trc = AVCOL_TRC_BT709;
    picture->color_range = AVCOL_RANGE_MPEG;
    status = av_frame_get_buffer(picture.get(), 0);
    if (status < 0) return detail::ffmpegError("Cannot allocate a video frame", status);
    if (v.inputFormat == ImageView::Format::yuv420p && encodedFormat() == AV_PIX_FMT_YUV420P &&
        std::strcmp(c->codec->name, "libx264") == 0) {
      lent = detail::makeFrame();
      if (!lent) return Error{"Out of memory"};
    }
    if (v.inputFormat == ImageView::Format::bgra) {
      detail::Scaler::Setup setup;
      setup.sourceWidth = setup.targetWidth = v.width;
      setup.sourceHeight = setup.targetHeight = v.height;
      setup.sourceFormat = AV_PIX_FMT_BGRA;
      setup.targetFormat = encodedFormat();
      setup.colorSpace = AVCOL_SPC_BT709;
      setup.colorRange = AVCOL_RANGE_MPEG;
      if (Status configured = converter.configure(setup); !configured) return configured;
    }
    return {};
  }

  Status setUpAudio(const AudioEncoding& a) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) return Error{"The AAC encoder is not available"};
    audioCodec.reset(avcodec_alloc_context3(codec));
    if (!audioCodec) return Error{"Out of memory"};
    AVCodecContext* c = audioCodec.get();
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = a.sampleRate;
    av_channel_layout_default(&c->ch_layout, a.channels);
    c->bit_rate = a.bitRate;
    c->time_base = AVRational{1, a.sampleRate};
    if (output->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int status = avcodec_open2(c, codec, nullptr);
    if (status < 0) return detail::ffmpegError("Cannot open the AAC encoder", status);

    audioStream = avformat_new_stream(output.get(), nullptr);
    if (!audioStream) return Error{"Out of memory"};
    status = avcodec_parameters_from_context(audioStream->codecpar, c);
    if (status < 0) return detail::ffmpegError("Cannot set up the audio track", status);
    audioStream->time_base = c->time_base;

    fifo.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, a.channels, std::max(c->frame_size, 1024) * 4));
    audioFrame = detail::makeFrame();
    if (!fifo || !audioFrame) return Error{"Out of memory"};
    planes.resize(static_cast<std::size_t>(a.channels));
    return {};
  }

  Status open() {
    AVFormatContext* raw = nullptr;
    int status = avformat_alloc_output_context2(&raw, nullptr, muxerName(settings.container), path.c_str());
    if (status < 0 || !raw) return detail::ffmpegError("Cannot set up the file format", status);
    output.reset(raw);
    if (settings.video) {
      Status s = setUpVideo(*settings.video);
      if (!s) return s;
    }
    if (settings.audio) {
      Status s = setUpAudio(*settings.audio);
      if (!s) return s;
    }

    AVDictionary* options = nullptr;
    if (settings.video)
      av_dict_set(&options, "video_track_timescale", std::to_string(settings.video->timescale).c_str(), 0);
    if (settings.fragmented) {
      av_dict_set(&options, "movflags",
                  settings.video ? "+frag_keyframe+empty_moov+delay_moov+default_base_moof"
                                 : "+empty_moov+delay_moov+default_base_moof",
                  0);
      if (!settings.video)
        av_dict_set(&options, "frag_duration",
                    std::to_string(std::llround(settings.fragmentSeconds * 1e6)).c_str(), 0);
      output->flush_packets = 1;
    }

    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    const int fd = ::open((ec ? path : absolute).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
      av_dict_free(&options);
      return detail::ffmpegError("Cannot create \"" + path.string() + "\"", AVERROR(errno));
    }
    sink = std::make_unique<FileSink>();
    sink->fd = fd;
    sink->onDiskFull = settings.onDiskFull;
    fileCreated = true;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(FileSink::kBufferSize));
    output->pb = buffer ? avio_alloc_context(buffer, FileSink::kBufferSize, 1, sink.get(), nullptr,
                                             &FileSink::write, &FileSink::seek)
                        : nullptr;
    if (!output->pb) {
      av_free(buffer);
      av_dict_free(&options);
      return Error{"Out of memory"};
    }
    output->flags |= AVFMT_FLAG_CUSTOM_IO;
    status = avformat_write_header(output.get(), &options);
    av_dict_free(&options);
    if (status < 0) return detail::ffmpegError("Cannot start writing \"" + path.string() + "\"", status);
    headerEnd = avio_tell(output->pb);
    if (settings.fragmented) {
      syncFd = ::open((ec ? path : absolute).c_str(), O_RDONLY | O_CLOEXEC);
      lastSync = std::chrono::steady_clock::now();
    }
    return {};
  }

  Status checkWritable() const {
    if (done) return Error{"The writer has already finished"};
    if (failure) return *failure;
    return {};
  }

  Status appendVideo(const ImageView& image, MediaTime time) {
    if (Status s = checkWritable(); !s) return s;
    if (!videoCodec) return Error{"This writer has no video track"};
    const VideoEncoding& v = *settings.video;
    if (image.width != v.width || image.height != v.height || image.format != v.inputFormat)
      return Error{"The picture does not match the video track's size or format"};
    if (time.timescale <= 0) return Error{"Invalid frame time"};
    const std::int64_t pts = time.convertedTo(v.timescale).value;
    if (pts <= lastVideoPts) return Error{"Video frame times must increase"};
    if (lent && image.format == ImageView::Format::yuv420p) return appendLent(image, pts);
    int status = av_frame_make_writable(picture.get());
    if (status < 0) return fail(detail::ffmpegError("Cannot prepare a video frame", status));
    if (image.format == ImageView::Format::bgra) {
      const std::uint8_t* sourcePlanes[4] = {image.planes[0], nullptr, nullptr, nullptr};
      const int sourceStrides[4] = {image.strides[0], 0, 0, 0};
      if (Status converted = converter.scale(sourcePlanes, sourceStrides, picture->data, picture->linesize);
          !converted)
        return fail(converted.error());
    } else {
      const std::uint8_t* sourcePlanes[4] = {image.planes[0], image.planes[1], image.planes[2], nullptr};
      const int sourceStrides[4] = {image.strides[0], image.strides[1], image.strides[2], 0};
      av_image_copy(picture->data, picture->linesize, sourcePlanes, sourceStrides, AV_PIX_FMT_YUV420P,
                    v.width, v.height);
    }
    return send(picture.get(), pts);
  }

  // Sends a picture to the encoder, the key frames of the fragments forced.
  Status send(AVFrame* frame, std::int64_t pts) {
    frame->pts = pts;
    frame->pict_type = AV_PICTURE_TYPE_NONE;  // the encoder decides
    if (keyframeTicks > 0) {
      // A fragment holds at most keyframeTicks of pictures, each counted with its duration
      // (taken to be the last interval): the frame that would take it past that length
      // starts the next one, as a key frame.
      const std::int64_t interval = lastVideoPts == INT64_MIN ? 0 : pts - lastVideoPts;
      if (lastForcedKeyPts == INT64_MIN || pts - lastForcedKeyPts + interval > keyframeTicks) {
        frame->pict_type = AV_PICTURE_TYPE_I;
        lastForcedKeyPts = pts;
      }
    }
    lastVideoPts = pts;
    const int status = avcodec_send_frame(videoCodec.get(), frame);
    if (status < 0) return fail(detail::ffmpegError("Encoding the video failed", status));
    return drain(videoCodec.get(), videoStream);
  }

  // The picture sent over the caller's planes. x264 has copied it in once
  // the encoder has taken the frame, which it has by the time the packets
  // are drained; the frame is let go before this returns.
  Status appendLent(const ImageView& image, std::int64_t pts) {
    const VideoEncoding& v = *settings.video;
    AVFrame* frame = lent.get();
    av_frame_unref(frame);
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = v.width;
    frame->height = v.height;
    frame->colorspace = picture->colorspace;
    frame->color_primaries = picture->color_primaries;
    frame->color_trc = picture->color_trc;
    frame->color_range = picture->color_range;
    for (int i = 0; i < 3; ++i) {
      frame->data[i] = const_cast<std::uint8_t*>(image.planes[i]);
      frame->linesize[i] = image.strides[i];
    }
    // Nothing to free: the planes stay the caller's.
    frame->buf[0] = av_buffer_create(
        frame->data[0], 1, [](void*, std::uint8_t*) {}, nullptr, AV_BUFFER_FLAG_READONLY);
    if (!frame->buf[0]) return fail(Error{"Out of memory"});
    const Status sent = send(frame, pts);
    const bool kept = av_buffer_get_ref_count(frame->buf[0]) > 1;
    av_frame_unref(frame);
    if (sent && kept) return fail(Error{"The encoder kept a picture past its sending"});
    return sent;
  }

  Status encodeAudioFrames(bool final) {
    const int frameSize = audioCodec->frame_size > 0 ? audioCodec->frame_size : 1024;
    while (av_audio_fifo_size(fifo.get()) >= frameSize || (final && av_audio_fifo_size(fifo.get()) > 0)) {
      const int count = std::min(frameSize, av_audio_fifo_size(fifo.get()));
      av_frame_unref(audioFrame.get());
      audioFrame->nb_samples = count;
      audioFrame->format = AV_SAMPLE_FMT_FLTP;
      audioFrame->sample_rate = audioCodec->sample_rate;
      av_channel_layout_copy(&audioFrame->ch_layout, &audioCodec->ch_layout);
      int status = av_frame_get_buffer(audioFrame.get(), 0);
      if (status < 0) return fail(detail::ffmpegError("Cannot allocate an audio frame", status));
      if (av_audio_fifo_read(fifo.get(), reinterpret_cast<void**>(audioFrame->data), count) < count)
        return fail(Error{"Reading buffered audio failed"});
      audioFrame->pts = audioEncoded;
      audioEncoded += count;
      status = avcodec_send_frame(audioCodec.get(), audioFrame.get());
      if (status < 0) return fail(detail::ffmpegError("Encoding the audio failed", status));
      if (Status s = drain(audioCodec.get(), audioStream); !s) return s;
    }
    return {};
  }

  template <class Sample>
  Status appendAudio(std::span<const Sample> samples, std::optional<MediaTime> at) {
    if (Status s = checkWritable(); !s) return s;
    if (!audioCodec) return Error{"This writer has no audio track"};
    const int channels = settings.audio->channels;
    if (samples.size() % static_cast<std::size_t>(channels) != 0)
      return Error{"The number of samples is not a multiple of the channel count"};
    std::int64_t frames = static_cast<std::int64_t>(samples.size()) / channels;
    std::int64_t skip = 0;
    std::int64_t silence = 0;
    if (at) {
      if (at->timescale <= 0) return Error{"Invalid audio time"};
      const std::int64_t start = at->convertedTo(settings.audio->sampleRate).value;
      if (start > audioAppended) silence = start - audioAppended;
      if (start < audioAppended) skip = std::min(frames, audioAppended - start);
    }
    frames -= skip;
    for (std::int64_t done = 0; done < silence + frames;) {
      const std::int64_t chunk = std::min<std::int64_t>(silence + frames - done, 4096);
      for (auto& plane : planes) plane.assign(static_cast<std::size_t>(chunk), 0.0f);
      for (std::int64_t i = 0; i < chunk; ++i) {
        const std::int64_t frame = done + i - silence;
        if (frame < 0) continue;
        const Sample* source = samples.data() + (skip + frame) * channels;
        for (int c = 0; c < channels; ++c) {
          if constexpr (std::is_same_v<Sample, float>)
            planes[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)] = source[c];
          else
            planes[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)] = source[c] / 32768.0f;
        }
      }
      void* pointers[2] = {planes[0].data(), channels > 1 ? planes[1].data() : nullptr};
      if (av_audio_fifo_write(fifo.get(), pointers, static_cast<int>(chunk)) < chunk)
        return fail(Error{"Buffering audio failed"});
      done += chunk;
      if (Status s = encodeAudioFrames(false); !s) return s;
    }
    audioAppended += silence + frames;
    return {};
  }

  Status flushFragment() {
    if (Status s = checkWritable(); !s) return s;
    if (!settings.fragmented) return Error{"Only a fragmented file is written in fragments"};
    if (lastVideoPts == INT64_MIN && audioAppended == 0) return {};  // nothing to flush
    // The held picture's end is not known yet: it ends a tick after its start, so that the
    // next picture, whenever it comes, starts after the fragment's end; the next fragment
    // takes its start from its own first sample's time, not from the end of this one (the
    // muxer resets this flag once used). A finished file's pictures each last until the next.
    if (Status s = writeHeldVideo(1); !s) return s;
    if (Status s = writeOutFragment(true); !s) return s;
    av_opt_set(output->priv_data, "movflags", "+frag_discont", 0);
    return {};
  }

  Status finish() {
    if (Status s = checkWritable(); !s) {
      if (!done) cancelOrKeep();
      return s;
    }
    Status result;
    if (audioCodec) {
      result = encodeAudioFrames(true);
      if (result) {
        avcodec_send_frame(audioCodec.get(), nullptr);
        result = drain(audioCodec.get(), audioStream);
      }
    }
    if (result && videoCodec) {
      avcodec_send_frame(videoCodec.get(), nullptr);
      result = drain(videoCodec.get(), videoStream);
      // The last picture lasts a frame at the declared rate (a recording sets its end when it
      // makes the file an ordinary one).
      if (result)
        result = writeHeldVideo(av_rescale_q(1, av_inv_q(videoCodec->framerate), videoStream->time_base));
    }
    if (result) {
      int status = av_write_trailer(output.get());
      if (status >= 0) status = writeError();
      if (status < 0) result = fail(detail::ffmpegError("Cannot write \"" + path.string() + "\"", status));
    }
    if (result) {
      const int status = closeOutput();
      if (status < 0) result = fail(detail::ffmpegError("Cannot write \"" + path.string() + "\"", status));
    }
    if (!result) {
      cancelOrKeep();
      return result;
    }
    done = true;
    closeSyncFile();
    return {};
  }

  // After a failure: a fragmented file keeps what it has, any other is removed.
  void cancelOrKeep() {
    if (settings.fragmented) {
      (void)closeOutput();
      done = true;
      closeSyncFile();
    } else {
      cancel();
    }
  }

  void cancel() {
    (void)closeOutput();
    if (fileCreated && !done) {
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
    }
    done = true;
    closeSyncFile();
  }
};

Result<MovieWriter> MovieWriter::create(const std::filesystem::path& path, const WriterSettings& settings) {
  if (Status valid = validate(settings); !valid) return valid.error();
  if (path.empty()) return Error{"No file given"};
  auto impl = std::make_unique<Impl>();
  if (!impl->packet || !impl->heldVideo) return Error{"Out of memory"};
  impl->path = path;
  impl->settings = settings;
  if (Status opened = impl->open(); !opened) {
    impl->cancel();
    return opened.error();
  }
  return MovieWriter(std::move(impl));
}

MovieWriter::MovieWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
MovieWriter::MovieWriter(MovieWriter&&) noexcept = default;
MovieWriter& MovieWriter::operator=(MovieWriter&&) noexcept = default;
MovieWriter::~MovieWriter() = default;

Status MovieWriter::appendVideo(const ImageView& image, MediaTime time) {
  return impl_->appendVideo(image, time);
}
Status MovieWriter::appendAudio(std::span<const float> interleaved, std::optional<MediaTime> at) {
  return impl_->appendAudio(interleaved, at);
}
Status MovieWriter::appendAudio(std::span<const std::int16_t> interleaved, std::optional<MediaTime> at) {
  return impl_->appendAudio(interleaved, at);
}
Status MovieWriter::flushFragment() {
  return impl_->flushFragment();
}
Status MovieWriter::finish() {
  return impl_->finish();
}
void MovieWriter::cancel() {
  impl_->cancel();
}
const std::filesystem::path& MovieWriter::path() const {
  return impl_->path;
}

}  // namespace korvane::media
