#include "export/audio_mix_reader.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/media/audio_decoder.h"
#include "platform/media/tempo_filter.h"

namespace korvane::exporting {

namespace {

constexpr std::int64_t kSourceBlock = 4096;  // frames mixed on the recording's timeline at a time
constexpr std::int64_t kGainStep = 32;       // frames between two evaluations of the automation
constexpr double kSeekAfterSeconds = 3.0;    // a longer jump forward seeks instead of decoding on

std::int64_t frames(MediaTime t, int rate) {
  return t.convertedTo(rate).value;
}

// Why a source file failed: its name and the media layer's reason.
media::Error sourceError(const std::filesystem::path& path, const media::Error& error) {
  return media::Error{"Cannot read \"" + path.string() + "\": " + error.message};
}

// A file decoded on in order, for one segment.
class Stream {
 public:
  Stream(std::filesystem::path path, int rate) : path_(std::move(path)), rate_(rate) {}

  // Adds frames [pos, pos + n) of the file to `out` (stereo). Frames past
  // the file's end add nothing. A file that cannot be opened, sought or
  // decoded is an error: the export must not go on with silence in its
  // place.
  media::Status addTo(std::int64_t pos, std::int64_t n, float* out) {
    if (!decoder_) {
      media::Result<media::AudioDecoder> opened = media::AudioDecoder::open(path_, {rate_, 2});
      if (!opened) return sourceError(path_, opened.error());
      decoder_.emplace(std::move(opened.value()));
    }
    const std::int64_t jump = static_cast<std::int64_t>(kSeekAfterSeconds * rate_);
    if (pos < nextPos_ || pos > nextPos_ + jump) {
      if (media::Status sought = decoder_->seek(static_cast<double>(pos) / rate_); !sought)
        return sourceError(path_, sought.error());
      bufStart_ = pos;
      buffer_.frameCount = 0;
      ended_ = false;
    }
    const std::int64_t end = pos + n;
    nextPos_ = end;
    const std::int64_t origin = pos;
    while (pos < end) {
      if (pos >= bufStart_ + buffer_.frameCount) {
        if (ended_) return {};
        media::Result<bool> more = decoder_->read(buffer_);
        if (!more) return sourceError(path_, more.error());
        if (!*more) {
          ended_ = true;
          return {};
        }
        bufStart_ = buffer_.time.timescale == rate_ ? buffer_.time.value : frames(buffer_.time, rate_);
        continue;
      }
      if (pos < bufStart_) {
        pos = std::min(end, bufStart_);
        continue;
      }
      const std::int64_t take = std::min(end, bufStart_ + buffer_.frameCount) - pos;
      const float* src = buffer_.float32.data() + (pos - bufStart_) * 2;
      float* dst = out + (pos - origin) * 2;
      for (std::int64_t i = 0; i < take * 2; ++i) dst[i] += src[i];
      pos += take;
    }
    return {};
  }

 private:
  std::filesystem::path path_;
  int rate_;
  std::optional<media::AudioDecoder> decoder_;
  media::AudioBuffer buffer_;
  std::int64_t bufStart_ = 0;
  std::int64_t nextPos_ = 0;
  bool ended_ = false;
};

// A whole file in memory, decoded on first use.
struct MemorySource {
  bool loaded = false;
  std::vector<float> samples;  // interleaved stereo
  std::int64_t frames() const { return static_cast<std::int64_t>(samples.size() / 2); }
};

struct PlacedSegment {
  std::int64_t at = 0;
  std::int64_t length = 0;
  std::int64_t sourceStart = 0;
  int source = 0;
  int stream = -1;  // index into the track's streams; -1 for a source in memory
};

struct TrackState {
  std::vector<PlacedSegment> segments;  // by `at`
  std::int64_t longest = 0;
  std::vector<Stream> streams;
  VolumeAutomation::Cursor cursor;
  explicit TrackState(const VolumeAutomation& automation) : cursor(automation) {}
};

}  // namespace

struct AudioMixReader::Impl {
  AudioComposition composition;
  render::OutputTimeline timeline;
  int rate = 48000;
  int blockFrames = 1024;
  std::vector<MemorySource> memory;
  std::vector<bool> inMemory;
  std::vector<TrackState> tracks;
  std::vector<float> mixBuffer;
  std::vector<float> trackBuffer;

  // Where the output stands.
  std::size_t segmentIndex = 0;
  bool segmentStarted = false;
  std::int64_t sourcePos = 0;
  std::int64_t sourceEnd = 0;
  std::int64_t segmentTarget = 0;
  std::int64_t segmentProduced = 0;
  std::optional<media::TempoFilter> tempo;
  std::vector<float> pending;     // interleaved output not yet handed out
  std::size_t pendingOffset = 0;  // values of `pending` already handed out
  std::int64_t handedOut = 0;
  std::int64_t total = 0;

  void prepare() {
    std::vector<int> uses(composition.sources.size(), 0);
    for (const AudioCompositionTrack& track : composition.tracks)
      for (const AudioSegment& s : track.segments) ++uses[static_cast<std::size_t>(s.source)];
    inMemory.assign(composition.sources.size(), false);
    memory.resize(composition.sources.size());
    for (std::size_t i = 0; i < uses.size(); ++i) inMemory[i] = uses[i] > 1;

    for (const AudioCompositionTrack& track : composition.tracks) {
      TrackState state(track.volume);
      for (const AudioSegment& s : track.segments) {
        PlacedSegment placed{frames(s.at, rate), frames(s.duration, rate), frames(s.sourceStart, rate),
                             s.source, -1};
        if (placed.length <= 0) continue;
        if (!inMemory[static_cast<std::size_t>(s.source)]) {
          placed.stream = static_cast<int>(state.streams.size());
          state.streams.emplace_back(composition.sources[static_cast<std::size_t>(s.source)], rate);
        }
        state.longest = std::max(state.longest, placed.length);
        state.segments.push_back(placed);
      }
      std::stable_sort(state.segments.begin(), state.segments.end(),
                       [](const PlacedSegment& a, const PlacedSegment& b) { return a.at < b.at; });
      if (!state.segments.empty()) tracks.push_back(std::move(state));
    }
    total = render::OutputTimeline::outputSample(timeline.outputDuration(), rate);
  }

  media::Result<const MemorySource*> load(int source) {
    MemorySource& m = memory[static_cast<std::size_t>(source)];
    if (m.loaded) return &m;
    const std::filesystem::path& path = composition.sources[static_cast<std::size_t>(source)];
    media::Result<media::AudioDecoder> decoder = media::AudioDecoder::open(path, {rate, 2});
    if (!decoder) return sourceError(path, decoder.error());
    media::AudioBuffer buffer;
    for (;;) {
      media::Result<bool> more = decoder->read(buffer);
      if (!more) return sourceError(path, more.error());
      if (!*more) break;
      m.samples.insert(m.samples.end(), buffer.float32.begin(), buffer.float32.end());
    }
    m.loaded = true;
    return &m;
  }

  // Mixes frames [start, start + n) of the recording's timeline into `out`
  // (stereo, overwritten), unclamped.
  media::Status mixSource(std::int64_t start, std::int64_t n, float* out) {
    std::fill(out, out + n * 2, 0.0f);
    const std::int64_t end = start + n;
    trackBuffer.resize(static_cast<std::size_t>(n) * 2);
    for (TrackState& track : tracks) {
      // The first segment that can reach into the block.
      auto it = std::lower_bound(track.segments.begin(), track.segments.end(), start - track.longest,
                                 [](const PlacedSegment& s, std::int64_t t) { return s.at < t; });
      bool any = false;
      for (; it != track.segments.end() && it->at < end; ++it) {
        const std::int64_t from = std::max(start, it->at);
        const std::int64_t to = std::min(end, it->at + it->length);
        if (from >= to) continue;
        if (!any) {
          std::fill(trackBuffer.begin(), trackBuffer.end(), 0.0f);
          any = true;
        }
        const std::int64_t sourceFrame = it->sourceStart + (from - it->at);
        float* dst = trackBuffer.data() + (from - start) * 2;
        if (it->stream >= 0) {
          if (media::Status added =
                  track.streams[static_cast<std::size_t>(it->stream)].addTo(sourceFrame, to - from, dst);
              !added)
            return added;
        } else {
          media::Result<const MemorySource*> loaded = load(it->source);
          if (!loaded) return loaded.error();
          const MemorySource& m = **loaded;
          const std::int64_t available = std::min(to - from, m.frames() - sourceFrame);
          const float* src = m.samples.data() + sourceFrame * 2;
          for (std::int64_t i = 0; i < available * 2; ++i) dst[i] += src[i];
        }
      }
      if (!any) continue;
      // The track's volume, interpolated between evaluations every kGainStep frames.
      double g0 = track.cursor.volumeAt(static_cast<double>(start) / rate);
      for (std::int64_t c = 0; c < n; c += kGainStep) {
        const std::int64_t len = std::min(kGainStep, n - c);
        const double g1 = track.cursor.volumeAt(static_cast<double>(start + c + len) / rate);
        const float* src = trackBuffer.data() + c * 2;
        float* dst = out + c * 2;
        if (g0 == g1) {
          const auto g = static_cast<float>(g0);
          for (std::int64_t i = 0; i < len * 2; ++i) dst[i] += src[i] * g;
        } else {
          const double step = (g1 - g0) / static_cast<double>(len);
          for (std::int64_t i = 0; i < len; ++i) {
            const auto g = static_cast<float>(g0 + step * static_cast<double>(i));
            dst[i * 2] += src[i * 2] * g;
            dst[i * 2 + 1] += src[i * 2 + 1] * g;
          }
        }
        g0 = g1;
      }
    }
    return {};
  }

  void appendOutput(const float* data, std::int64_t n) {
    const std::int64_t take = std::min(n, segmentTarget - segmentProduced);
    if (take <= 0) return;
    pending.insert(pending.end(), data, data + take * 2);
    segmentProduced += take;
  }

  // Moves the output on by one step: a source block of the current kept
  // span, or the end of that span.
  media::Status advance() {
    const auto& segments = timeline.segments();
    const render::OutputTimeline::Segment& seg = segments[segmentIndex];
    if (!segmentStarted) {
      segmentStarted = true;
      sourcePos = std::llround(seg.sourceStart * rate);
      sourceEnd = std::llround(seg.sourceEnd * rate);
      segmentTarget = render::OutputTimeline::outputSample(seg.outputEnd(), rate) -
                      render::OutputTimeline::outputSample(seg.outputStart, rate);
      segmentProduced = 0;
      tempo.reset();
      if (seg.speed != 1.0) {
        media::Result<media::TempoFilter> filter = media::TempoFilter::create(seg.speed, rate);
        if (!filter) return filter.error();
        tempo.emplace(std::move(filter.value()));
      }
    }
    if (sourcePos < sourceEnd) {
      const std::int64_t n = std::min(kSourceBlock, sourceEnd - sourcePos);
      mixBuffer.resize(static_cast<std::size_t>(n) * 2);
      if (media::Status mixed = mixSource(sourcePos, n, mixBuffer.data()); !mixed) return mixed;
      sourcePos += n;
      if (!tempo) {
        appendOutput(mixBuffer.data(), n);
      } else {
        if (media::Status s = tempo->push(mixBuffer); !s) return s;
        return drainTempo();
      }
      return {};
    }
    // The span's source is used up: its tail, then silence up to its exact length.
    if (tempo) {
      if (media::Status s = tempo->finish(); !s) return s;
      if (media::Status s = drainTempo(); !s) return s;
      tempo.reset();
    }
    if (segmentProduced < segmentTarget) {
      pending.insert(pending.end(), static_cast<std::size_t>(segmentTarget - segmentProduced) * 2, 0.0f);
      segmentProduced = segmentTarget;
    }
    ++segmentIndex;
    segmentStarted = false;
    return {};
  }

  media::Status drainTempo() {
    std::vector<float> out;
    if (media::Status s = tempo->pull(out); !s) return s;
    appendOutput(out.data(), static_cast<std::int64_t>(out.size() / 2));
    return {};
  }

  std::int64_t pendingFrames() const {
    return static_cast<std::int64_t>((pending.size() - pendingOffset) / 2);
  }
};

AudioMixReader::AudioMixReader(AudioComposition composition, render::OutputTimeline timeline, int sampleRate,
                               int blockFrames)
    : impl_(std::make_unique<Impl>()) {
  impl_->composition = std::move(composition);
  impl_->timeline = std::move(timeline);
  impl_->rate = sampleRate;
  impl_->blockFrames = std::max(1, blockFrames);
  impl_->prepare();
}

AudioMixReader::AudioMixReader(AudioMixReader&&) noexcept = default;
AudioMixReader& AudioMixReader::operator=(AudioMixReader&&) noexcept = default;
AudioMixReader::~AudioMixReader() = default;

std::int64_t AudioMixReader::totalFrames() const {
  return impl_->total;
}
int AudioMixReader::sampleRate() const {
  return impl_->rate;
}

media::Result<bool> AudioMixReader::next(AudioBlock& block) {
  Impl& m = *impl_;
  const std::int64_t remaining = m.total - m.handedOut;
  if (remaining <= 0) return false;
  const std::int64_t want = std::min<std::int64_t>(m.blockFrames, remaining);
  while (m.pendingFrames() < want && m.segmentIndex < m.timeline.segments().size()) {
    if (media::Status s = m.advance(); !s) return s.error();
  }
  block.startFrame = m.handedOut;
  block.time = {m.handedOut, m.rate};
  block.frameCount = want;
  block.samples.assign(static_cast<std::size_t>(want) * 2, 0.0f);
  const std::int64_t have = std::min(want, m.pendingFrames());
  const float* src = m.pending.data() + m.pendingOffset;
  for (std::int64_t i = 0; i < have * 2; ++i) {
    const float v = src[i];
    block.samples[static_cast<std::size_t>(i)] = v > 1.0f ? 1.0f : (v < -1.0f ? -1.0f : (v == v ? v : 0.0f));
  }
  m.pendingOffset += static_cast<std::size_t>(have) * 2;
  if (m.pendingOffset > (1u << 16)) {
    m.pending.erase(m.pending.begin(), m.pending.begin() + static_cast<std::ptrdiff_t>(m.pendingOffset));
    m.pendingOffset = 0;
  }
  m.handedOut += want;
  return true;
}

}  // namespace korvane::exporting
