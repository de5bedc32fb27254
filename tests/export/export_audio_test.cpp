// The exported sound: sources placed from the snapshot, volume automation,
// typing clicks, and the mix through trims and speeds, measured on the mixed
// output.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "codetyping/typing_sounds.h"
#include "export/export_audio_mix.h"
#include "export_audio_support.h"
#include "platform/media/movie_writer.h"
#include "render/output_timeline.h"
#include "support/temp_dir.h"

namespace korvane::exporting {
namespace {

using test::mixAll;
using test::Mixed;
using test::writeTone;

TrimRegionModel trim(double a, double b) {
  TrimRegionModel r;
  r.startTime = a;
  r.endTime = b;
  return r;
}

SpeedRegionModel speed(double a, double b, double v) {
  SpeedRegionModel r;
  r.startTime = a;
  r.endTime = b;
  r.speed = v;
  return r;
}

AudioGainRegionModel gain(double a, double b, double g) {
  AudioGainRegionModel r;
  r.startTime = a;
  r.endTime = b;
  r.gain = g;
  return r;
}

MediaTime t600(double seconds) {
  return MediaTime::fromSeconds(seconds, 600);
}

class ExportAudio : public ::testing::Test {
 protected:
  korvane::test::TempDir dir;
  render::RenderState state;
  void SetUp() override { state.duration = 20.0; }
};

// --- Placement through trims and speeds ---------------------------------------------

TEST_F(ExportAudio, ToneFollowsTrimsAndSpeedsAndEndsWithTheVideo) {
  // A 25 s microphone under a 20 s video; a 1 kHz tone at 10…11 s and a 500 Hz tone at 14…16 s.
  writeTone(dir / "a.wav", 48000, 1, 25.0, 1000, 0.5, 10.0, 11.0);
  writeTone(dir / "b.wav", 48000, 1, 25.0, 500, 0.5, 14.0, 16.0);
  state.media.microphone = dir / "a.wav";
  state.media.systemAudio = dir / "b.wav";
  state.regions.trimRegions = {trim(2, 4)};
  state.regions.speedRegions = {speed(14, 16, 2.0)};

  const Mixed out = mixAll(state);
  ASSERT_TRUE(out.hasAudio);
  // 20 s − 2 s trimmed − 1 s saved by the speed: the audio is exactly as long as the video.
  EXPECT_EQ(out.frames(), 17 * 48000);
  const double tone = 0.5 / std::sqrt(2.0);
  EXPECT_NEAR(out.rms(8.05, 8.95), tone, 0.01);  // 10…11 s lands 2 s earlier
  EXPECT_LT(out.rms(9.05, 11.95), 0.001);
  EXPECT_LT(out.rms(0, 7.95), 0.001);
  // 14…16 s at 2× becomes 12…13 s, at the same pitch.
  EXPECT_NEAR(out.rms(12.05, 12.95), tone, 0.03);
  EXPECT_NEAR(out.frequency(12.05, 12.95), 500, 10);
  EXPECT_LT(out.rms(13.05, 17), 0.001);
}

TEST_F(ExportAudio, QuarterSpeedStretchesFourTimesAtTheSamePitch) {
  writeTone(dir / "a.wav", 48000, 1, 4.0, 800, 0.5, 1.0, 2.0);
  state.duration = 4.0;
  state.media.microphone = dir / "a.wav";
  state.regions.speedRegions = {speed(1, 2, 0.25)};
  const Mixed out = mixAll(state);
  EXPECT_EQ(out.frames(), 7 * 48000);
  EXPECT_NEAR(out.rms(1.1, 4.9), 0.5 / std::sqrt(2.0), 0.04);
  EXPECT_NEAR(out.frequency(1.1, 4.9), 800, 15);
  EXPECT_LT(out.rms(5.1, 7), 0.001);
}

TEST_F(ExportAudio, LongTrimsSeekInCompressedSources) {
  // An AAC microphone of 60 s with a tone at 40…41 s; 30 s trimmed before it.
  std::vector<float> samples(static_cast<std::size_t>(60 * 44100), 0.0f);
  for (std::size_t i = 40 * 44100; i < 41 * 44100; ++i)
    samples[i] =
        static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 600 * static_cast<double>(i) / 44100));
  media::WriterSettings settings;
  settings.container = media::Container::m4a;
  settings.audio = media::AudioEncoding{44100, 1, 128000};
  auto writer = media::MovieWriter::create(dir / "mic.m4a", settings);
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->appendAudio(std::span<const float>(samples)));
  ASSERT_TRUE(writer->finish());
  state.duration = 60.0;
  state.media.microphone = dir / "mic.m4a";
  state.regions.trimRegions = {trim(5, 35)};
  const Mixed out = mixAll(state);
  EXPECT_EQ(out.frames(), 30 * 48000);
  EXPECT_NEAR(out.rms(10.02, 10.98), 0.5 / std::sqrt(2.0), 0.02);
  EXPECT_NEAR(out.frequency(10.02, 10.98), 600, 5);
  EXPECT_LT(out.rms(9.0, 9.98), 0.005);
  EXPECT_LT(out.rms(11.02, 12), 0.005);
}

// --- Microphone and system audio ---------------------------------------------------

TEST(ExportAudioAutomation, GainRegionsAsPointsAndRamps) {
  const VolumeAutomation a = gainAutomation(0.8, false, {gain(10, 20, 2.0)}, 30, nullptr);
  using K = VolumeEvent::Kind;
  const std::vector<VolumeEvent> expected{
      {K::point, t600(0), t600(0), 0.8f, 0.8f},
      {K::ramp, t600(10), t600(10.05), 0.8f, 1.6f},
      {K::point, t600(10.05), t600(10.05), 1.6f, 1.6f},
      {K::ramp, t600(19.95), t600(20), 1.6f, 0.8f},
  };
  EXPECT_EQ(a.events(), expected);
  EXPECT_NEAR(a.volumeAt(5), 0.8, 1e-6);
  EXPECT_NEAR(a.volumeAt(10.025), 1.2, 1e-6);
  EXPECT_NEAR(a.volumeAt(15), 1.6, 1e-6);
  EXPECT_NEAR(a.volumeAt(19.975), 1.2, 1e-6);
  EXPECT_NEAR(a.volumeAt(25), 0.8, 1e-6);

  // The cap applies to computed volumes only; a short region ramps down from where it ramped up.
  EXPECT_FLOAT_EQ(gainAutomation(1.0, false, {gain(1, 2, 5.0)}, 3, nullptr).events()[2].to, 3.0f);
  EXPECT_FLOAT_EQ(gainAutomation(4.0, false, {}, 3, nullptr).volumeAt(1), 4.0f);
  EXPECT_EQ(gainAutomation(1.0, false, {gain(1, 1.08, 2.0)}, 3, nullptr).events()[3].start, t600(1.05));
  // Muted: one point, 0 at 0, whatever else is set.
  const std::vector<float> envelope(10, 0.5f);
  EXPECT_EQ(gainAutomation(1.0, true, {gain(1, 2, 2)}, 3, &envelope).events(),
            (std::vector<VolumeEvent>{{K::point, t600(0), t600(0), 0.0f, 0.0f}}));
}

TEST(ExportAudioAutomation, DuckedTrackOnTheTenMillisecondGrid) {
  std::vector<float> envelope(40);
  for (std::size_t k = 0; k < envelope.size(); ++k) envelope[k] = 0.01f * static_cast<float>(k);
  const VolumeAutomation a =
      gainAutomation(1.0, false, {gain(0.1, 0.2, 2.0), gain(0.15, 0.2, 0.5)}, 0.3, &envelope);
  ASSERT_EQ(a.events().size(), 31u);  // 0.00 … 0.30 s
  EXPECT_EQ(a.events()[30].start, t600(0.30));
  EXPECT_FLOAT_EQ(a.events()[29].to, 0.28f);         // 0.29 × 100 lies just below 29
  EXPECT_FLOAT_EQ(a.events()[12].to, 2.0f * 0.12f);  // inside the 2.0 region
  EXPECT_FLOAT_EQ(a.events()[17].to, 0.17f);         // 2.0 × 0.5 where they overlap
  // An envelope shorter than the track holds its last factor.
  const std::vector<float> shortEnvelope{1.0f, 0.25f};
  EXPECT_FLOAT_EQ(gainAutomation(2.0, false, {}, 1.0, &shortEnvelope).events()[50].to, 0.5f);
  // An empty envelope counts as none.
  const std::vector<float> empty;
  EXPECT_EQ(gainAutomation(1.0, false, {}, 1.0, &empty).events().size(), 1u);
}

TEST_F(ExportAudio, MicAndSystemAtTheirGainsWithDuckingAndUnityUpmix) {
  // Mono 44.1 kHz microphone and stereo 48 kHz system audio, 4 s each.
  writeTone(dir / "mic.wav", 44100, 1, 4.0, 300, 0.2);
  writeTone(dir / "sys.wav", 48000, 2, 4.0, 700, 0.2);
  state.duration = 4.0;
  state.media.microphone = dir / "mic.wav";
  const double tone = 0.2 / std::sqrt(2.0);

  // Mono reaches both channels at full level.
  Mixed out = mixAll(state);
  EXPECT_NEAR(out.rms(0.5, 3.5, 0), tone, 0.002);
  EXPECT_NEAR(out.rms(0.5, 3.5, 1), tone, 0.002);
  EXPECT_NEAR(out.frequency(0.5, 3.5), 300, 3);

  // Microphone at 0.5 with a 2.0 gain region at 1…2 s; system audio muted; the
  // microphone left out by the export's switch.
  state.media.systemAudio = dir / "sys.wav";
  state.audioMix.micVolume = 0.5;
  state.audioMix.systemMuted = true;
  state.regions.micGainRegions = {gain(1, 2, 2.0)};
  out = mixAll(state);
  EXPECT_NEAR(out.rms(0.2, 0.9), 0.5 * tone, 0.002);
  EXPECT_NEAR(out.rms(1.1, 1.9), 1.0 * tone, 0.002);
  EXPECT_NEAR(out.rms(2.1, 3.9), 0.5 * tone, 0.002);
  ExportAudioOptions noMic;
  noMic.includeMicAudio = false;
  Mixed withoutMic = mixAll(state, noMic);
  EXPECT_TRUE(withoutMic.hasAudio);  // the muted system audio still makes a track
  EXPECT_LT(withoutMic.rms(0, 4), 1e-6);

  // The system audio ducked by the envelope the model keeps: full, then 0.2 from 2 s on.
  state.audioMix.systemMuted = false;
  state.audioMix.micMuted = true;
  std::vector<float> envelope(400, 1.0f);
  std::fill(envelope.begin() + 200, envelope.end(), 0.2f);
  state.autoDuckEnvelopes = std::make_shared<const render::TrackCurveMap>(
      render::TrackCurveMap{{AudioTrackRef::systemAudio(), envelope}});
  out = mixAll(state);
  EXPECT_NEAR(out.rms(0.2, 1.9), tone, 0.002);
  EXPECT_NEAR(out.rms(2.1, 3.9), 0.2 * tone, 0.001);
}

TEST_F(ExportAudio, LoudTracksSaturateInsteadOfWrapping) {
  writeTone(dir / "a.wav", 48000, 1, 1.0, 200, 0.9);
  writeTone(dir / "b.wav", 48000, 1, 1.0, 200, 0.9);
  state.duration = 1.0;
  state.media.microphone = dir / "a.wav";
  state.media.systemAudio = dir / "b.wav";
  state.audioMix.micVolume = 3.0;
  state.audioMix.systemAudioVolume = 3.0;
  const Mixed out = mixAll(state);
  float peak = 0;
  for (float v : out.samples) peak = std::max(peak, std::abs(v));
  EXPECT_EQ(peak, 1.0f);
  // Near each crest both channels sit at +1 or −1 with the sign of the sine, never flipped.
  const std::int64_t crest = 48000 / 200 / 4 + 4800;  // a quarter period after 0.1 s
  EXPECT_EQ(out.samples[static_cast<std::size_t>(crest * 2)], 1.0f);
  EXPECT_EQ(out.samples[static_cast<std::size_t>((crest + 120) * 2)], -1.0f);
}

// --- Music --------------------------------------------------------------------------

TEST_F(ExportAudio, MusicRegionsClipStartFadesAndSilencePastTheFile) {
  // 3 s of music: 440 Hz for the first second, 880 Hz after.
  writeTone(dir / "m1.wav", 48000, 2, 1.0, 440, 0.4);
  std::vector<float> samples;
  {
    const int rate = 48000;
    for (int i = 0; i < 3 * rate; ++i) {
      const double t = static_cast<double>(i) / rate;
      const float v = static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * (t < 1 ? 440 : 880) * t));
      samples.push_back(v);
    }
    auto writer = media::WavWriter::create(dir / "music.wav", {rate, 1, media::SampleFormat::float32});
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->append(std::span<const float>(samples)));
    ASSERT_TRUE(writer->finish());
  }
  state.duration = 10.0;
  BGMusicRegionModel region;
  region.startTime = 2.0;
  region.endTime = 6.0;  // 4 s asked of the 2 s the file has after its clip start
  region.clipStartTime = 1.0;
  region.fileURL = "music.wav";  // relative to the project folder
  region.volume = 0.5;
  region.fadeInDuration = 0.5;
  state.sessionDirectory = dir.path();
  state.regions.musicRegions = {region};

  const double tone = 0.4 / std::sqrt(2.0);
  Mixed out = mixAll(state);
  EXPECT_LT(out.rms(0, 1.95), 1e-6);
  EXPECT_NEAR(out.frequency(2.6, 3.9), 880, 10);  // from the clip start on
  EXPECT_NEAR(out.rms(2.6, 3.9), 0.5 * tone, 0.003);
  EXPECT_NEAR(out.rms(2.2, 2.3), 0.5 * tone * 0.5, 0.012);  // half-way up the linear fade
  EXPECT_LT(out.rms(4.05, 10), 1e-6);                       // the file ended at 4 s

  // Music muted: silent, yet the region still gives the movie a track.
  state.audioMix.bgMusicMuted = true;
  out = mixAll(state);
  EXPECT_TRUE(out.hasAudio);
  EXPECT_LT(out.rms(0, 10), 1e-6);

  // Without regions the background-music file plays once from 0 at its volume.
  state.audioMix.bgMusicMuted = false;
  state.audioMix.bgMusicVolume = 0.25;
  state.regions.musicRegions.clear();
  state.media.backgroundMusic = dir / "m1.wav";
  out = mixAll(state);
  EXPECT_NEAR(out.rms(0.1, 0.9), 0.25 * tone, 0.002);
  EXPECT_LT(out.rms(1.05, 10), 1e-6);
}

TEST(ExportAudioAutomation, MusicFadesAndDucking) {
  BGMusicRegionModel region;
  region.startTime = 1.0;
  region.endTime = 2.0;
  region.volume = 0.5;
  region.fadeInDuration = 0.2;
  region.fadeOutDuration = 0.4;
  VolumeAutomation a = musicAutomation(region, false, nullptr);
  EXPECT_NEAR(a.volumeAt(1.1), 0.25, 1e-6);
  EXPECT_NEAR(a.volumeAt(1.5), 0.5, 1e-6);
  EXPECT_NEAR(a.volumeAt(1.8), 0.25, 1e-6);
  EXPECT_NEAR(a.volumeAt(2.5), 0.0, 1e-6);

  // Ducked: the smooth fade curve times the envelope, every 10 ms over the region.
  const std::vector<float> envelope(300, 0.5f);
  a = musicAutomation(region, false, &envelope);
  EXPECT_EQ(a.events().size(), 101u);
  EXPECT_NEAR(a.volumeAt(1.5), 0.25, 1e-6);
  EXPECT_NEAR(a.volumeAt(1.1), 0.5 * region.effectiveVolume(1.1), 1e-6);
  region.endTime = 0.5;
  EXPECT_TRUE(musicAutomation(region, false, &envelope).empty());
  EXPECT_EQ(musicAutomation(region, true, &envelope).events().size(), 1u);
}

// --- Typing clicks ---------------------------------------------------------------------

TEST_F(ExportAudio, TypingClicksPlaceTheScheduledSamplesAtTheirTimesAndVolume) {
  const codetyping::TypingSounds sounds({}, dir / "cache");
  ASSERT_EQ(sounds.sampleFiles().size(), 5u);
  CodeTypingRegionModel region;
  region.startTime = 2.0;
  region.sourceCode = "abcdefghij";
  region.soundVolume = 0.5;
  std::vector<TypingEvent> events;
  for (int i = 0; i < 10; ++i) events.push_back({0.5 + 0.2 * i, i + 1, std::nullopt});
  state.regions.codeTypingRegions = {region};
  state.codeTypingSchedules =
      std::make_shared<const render::TypingScheduleMap>(render::TypingScheduleMap{{region.id, events}});
  // A click exactly at the video's end is placed; the last ones (4.1, 4.3 s) are not.
  state.duration = events[7].time + region.startTime;

  ExportAudioOptions options;
  options.typingSampleFiles = sounds.sampleFiles();
  auto mix = ExportAudioMix::create(std::make_shared<const render::RenderState>(state), options);
  ASSERT_TRUE(mix);
  EXPECT_TRUE(mix->hasAudio());  // the clicks alone give the movie a track
  const ExportAudioPlan& plan = mix->plan();
  ASSERT_EQ(plan.clickTrackIds.size(), 1u);
  const AudioCompositionTrack& track = plan.composition.tracks.back();
  ASSERT_EQ(track.segments.size(), 8u);
  EXPECT_EQ(track.segments[0].at, (MediaTime{1500, 600}));
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(plan.composition.sources[static_cast<std::size_t>(track.segments[i].source)],
              sounds.sampleFiles()[i % 5]);
  }
  EXPECT_EQ(track.volume.events(),
            (std::vector<VolumeEvent>{{VolumeEvent::Kind::point, {0, 600}, {0, 600}, 0.175f, 0.175f}}));
  // The clicks are heard where they were placed.
  const Mixed out = mixAll(state, options);
  EXPECT_GT(out.rms(2.5, 2.54), 0.01);
  EXPECT_LT(out.rms(2.55, 2.69), 1e-6);

  // Volumes within 0…1 × 0.35; sound off or no samples: no clicks and no audio.
  EXPECT_FLOAT_EQ(clickTrackVolume(1.7), 0.35f);
  EXPECT_FLOAT_EQ(clickTrackVolume(-1), 0.0f);
  EXPECT_FALSE(mixAll(state).hasAudio);  // no sample files
  region.soundEnabled = false;
  state.regions.codeTypingRegions = {region};
  EXPECT_FALSE(mixAll(state, options).hasAudio);
}

TEST_F(ExportAudio, NoSourcesGiveNoAudioTrackButSilenceOfTheVideoLength) {
  state.media.microphone = dir / "missing.wav";
  state.regions.trimRegions = {trim(0, 5)};
  const Mixed out = mixAll(state);
  EXPECT_FALSE(out.hasAudio);
  EXPECT_EQ(out.frames(), 15 * 48000);
}

}  // namespace
}  // namespace korvane::exporting
