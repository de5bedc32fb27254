#include "model/regions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "model/auto_duck.h"

namespace korvane {
namespace {

TEST(RegionLabels, Gain) {
  struct Case {
    double gain;
    const char* label;
  };
  const Case cases[] = {
      {0.0, "Mute"},      {-0.0, "Mute"},     {1.0, "0 dB"},    {1.005, "0 dB"},  // +0.04 dB
      {0.99, "0 dB"},                                                             // -0.09 dB
      {0.988, "-0.1 dB"}, {2.0, "+6.0 dB"},   {0.5, "-6.0 dB"}, {0.25, "-12.0 dB"},
      {2.83, "+9.0 dB"},  {-0.5, "-60.0 dB"},  // any negative gain
      {-3.0, "-60.0 dB"},
  };
  for (const Case& c : cases) {
    AudioGainRegionModel region;
    region.gain = c.gain;
    EXPECT_EQ(region.label(), c.label) << "gain " << c.gain;
  }
}

TEST(RegionLabels, Speed) {
  struct Case {
    double speed;
    const char* label;
  };
  const Case cases[] = {
      {3.0, "3x"},       {1.0, "1x"},
      {0.5, "0.5x"},     {1.5, "1.5x"},
      {0.25, "0.25x"},                           // "%.1fx" would have shown 0.2x
      {0.75, "0.75x"},                           // and 0.8x
      {0.125, "0.125x"}, {1.0 / 3.0, "0.333x"},  // no short exact form: three decimals
      {0.1, "0.1x"},     {-2.0, "-2x"},
      {-0.0, "0x"},      {1e20, "100000000000000000000x"},  // beyond a 64-bit integer, still exact
  };
  for (const Case& c : cases) {
    SpeedRegionModel region;
    region.speed = c.speed;
    EXPECT_EQ(region.label(), c.label) << "speed " << c.speed;
  }
}

TEST(RegionLabels, EveryOfferedSpeedReadsBackExactly) {
  for (double speed : SpeedRegionModel::speedOptions) {
    SpeedRegionModel region;
    region.speed = speed;
    const std::string label = region.label();
    ASSERT_EQ(label.back(), 'x');
    EXPECT_EQ(std::stod(label.substr(0, label.size() - 1)), speed) << label;
  }
}

TEST(RegionLabels, Camera) {
  struct Case {
    double opacity;
    const char* label;
  };
  const Case cases[] = {
      {0.0, "Hidden"}, {1.0, "Cam"},  {1.5, "Cam"},  {0.999, "99%"},
      {0.456, "45%"},  {0.5, "50%"},  {0.001, "0%"}, {-0.005, "0%"},  // toward zero, no "-0"
      {-0.25, "-25%"}, {0.29, "29%"}, {0.58, "58%"}, {0.57, "57%"},   // times 100 just below the whole
  };
  for (const Case& c : cases) {
    CameraPositionModel region;
    region.opacity = c.opacity;
    EXPECT_EQ(region.label(), c.label) << "opacity " << c.opacity;
  }
}

TEST(MusicRegion, EffectiveVolumeWithFadeIn) {
  BGMusicRegionModel region;
  region.startTime = 10.0;
  region.endTime = 20.0;
  region.volume = 0.8;
  region.fadeInDuration = 2.0;
  // p = (t - 10) / 2; at 11 s p = 0.5 and smoothstep(0.5) = 0.5.
  EXPECT_DOUBLE_EQ(region.effectiveVolume(9.99), 0.0);
  EXPECT_DOUBLE_EQ(region.effectiveVolume(10.0), 0.0);
  EXPECT_DOUBLE_EQ(region.effectiveVolume(11.0), 0.4);
  EXPECT_DOUBLE_EQ(region.effectiveVolume(12.0), 0.8);
  EXPECT_DOUBLE_EQ(region.effectiveVolume(19.999), 0.8);
  EXPECT_DOUBLE_EQ(region.effectiveVolume(20.0), 0.0);
  EXPECT_DOUBLE_EQ(region.effectiveVolume(std::nan("")), 0.0);
}

TEST(MusicRegion, EffectiveVolumeWithFadeOut) {
  BGMusicRegionModel region;
  region.endTime = 10.0;
  region.volume = 0.5;
  region.fadeOutDuration = 4.0;
  // q = (10 - t) / 4: 0.5 at 8 s; at 6 s the fade has not begun (4 > 4 is false).
  EXPECT_DOUBLE_EQ(region.effectiveVolume(0.0), 0.5);
  EXPECT_DOUBLE_EQ(region.effectiveVolume(6.0), 0.5);
  EXPECT_DOUBLE_EQ(region.effectiveVolume(8.0), 0.25);
  // q = 0.25: 0.0625 * 2.5 = 0.15625.
  EXPECT_DOUBLE_EQ(region.effectiveVolume(9.0), 0.5 * 0.15625);
}

TEST(MusicRegion, OverlappingFadesMultiply) {
  BGMusicRegionModel region;
  region.startTime = 5.0;
  region.endTime = 6.0;
  region.volume = 0.8;
  region.fadeInDuration = 2.0;
  region.fadeOutDuration = 2.0;
  // At 5.5 s p = q = 0.25, each factor 0.15625, together 0.0244140625.
  EXPECT_DOUBLE_EQ(region.effectiveVolume(5.5), 0.8 * 0.0244140625);
}

TEST(RegionModels, DefaultsAndIdentity) {
  ZoomRegionModel zoom;
  EXPECT_EQ(zoom.transitionIn, 0.5);
  EXPECT_EQ(zoom.transitionOut, 0.5);
  EXPECT_FALSE(zoom.instantTransition);
  EXPECT_FALSE(zoom.id.isNil());
  EXPECT_NE(zoom.id, ZoomRegionModel{}.id);

  BGMusicRegionModel music;
  EXPECT_FALSE(music.autoDuck.has_value());

  // Copies are plain values: equal until one is edited.
  TrimRegionModel trim{.startTime = 1.0, .endTime = 2.0};
  TrimRegionModel copy = trim;
  EXPECT_EQ(copy, trim);
  copy.endTime = 3.0;
  EXPECT_NE(copy, trim);
}

TEST(AspectRatioOptions, RawValuesAndRatios) {
  struct Case {
    AspectRatioOption option;
    const char* raw;
    std::optional<double> ratio;
  };
  const Case cases[] = {
      {AspectRatioOption::automatic, "Auto", std::nullopt},
      {AspectRatioOption::sixteenByNine, "16:9", 16.0 / 9.0},
      {AspectRatioOption::nineByFifteen, "9:15", 0.6},
      {AspectRatioOption::nineBySixteen, "9:16", 0.5625},
      {AspectRatioOption::fourByThree, "4:3", 4.0 / 3.0},
      {AspectRatioOption::threeByFour, "3:4", 0.75},
      {AspectRatioOption::oneByOne, "1:1", 1.0},
      {AspectRatioOption::fourByFive, "4:5", 0.8},
      {AspectRatioOption::twentyOneByNine, "21:9", 21.0 / 9.0},
  };
  ASSERT_EQ(std::size(cases), allAspectRatioOptions.size());
  for (std::size_t i = 0; i < allAspectRatioOptions.size(); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(allAspectRatioOptions[i], c.option) << "picker order";
    EXPECT_EQ(rawValue(c.option), c.raw);
    EXPECT_EQ(ratio(c.option), c.ratio) << c.raw;
    EXPECT_EQ(aspectRatioOptionFromRawValue(c.raw), c.option);
  }
  for (const char* text : {"16:10", "auto", "AUTO", "16:9 ", ""}) {
    EXPECT_EQ(aspectRatioOptionFromRawValue(text), std::nullopt) << text;
  }
}

TEST(CameraFilters, RawValuesAreCaseNames) {
  const char* names[] = {"none", "removeBackground", "blurBackground", "imageBackground", "blackAndWhite"};
  ASSERT_EQ(std::size(names), allCameraFilters.size());
  for (std::size_t i = 0; i < allCameraFilters.size(); ++i) {
    EXPECT_EQ(rawValue(allCameraFilters[i]), names[i]);
    EXPECT_EQ(cameraFilterFromRawValue(names[i]), allCameraFilters[i]);
  }
  EXPECT_EQ(cameraFilterFromRawValue("None"), std::nullopt);
  EXPECT_EQ(cameraFilterFromRawValue("sepia"), std::nullopt);
}

TEST(AudioTrackRefs, EqualityAndHashing) {
  const Uuid a = Uuid::generate();
  const Uuid b = Uuid::generate();
  EXPECT_EQ(AudioTrackRef::music(a), AudioTrackRef::music(a));
  EXPECT_NE(AudioTrackRef::music(a), AudioTrackRef::music(b));
  EXPECT_NE(AudioTrackRef::mic(), AudioTrackRef::systemAudio());
  EXPECT_NE(AudioTrackRef::music(Uuid()), AudioTrackRef::mic());

  // An identifier left on a non-music reference does not make it different.
  const AudioTrackRef strayId{AudioTrackRef::Kind::mic, a};
  EXPECT_EQ(strayId, AudioTrackRef::mic());
  EXPECT_EQ(std::hash<AudioTrackRef>{}(strayId), std::hash<AudioTrackRef>{}(AudioTrackRef::mic()));

  std::unordered_map<AudioTrackRef, int> byTrack;
  byTrack[AudioTrackRef::music(a)] = 1;
  byTrack[AudioTrackRef::music(b)] = 2;
  byTrack[AudioTrackRef::mic()] = 3;
  byTrack[strayId] = 4;  // the same key as mic()
  byTrack[AudioTrackRef::systemAudio()] = 5;
  EXPECT_EQ(byTrack.size(), 4u);
  EXPECT_EQ(byTrack.at(AudioTrackRef::mic()), 4);
  EXPECT_EQ(byTrack.at(AudioTrackRef::music(a)), 1);
}

TEST(AutoDuckSetting, DefaultsEqualityAndHashing) {
  const AutoDuck duck{.parent = AudioTrackRef::systemAudio()};
  EXPECT_EQ(duck.threshold, 0.05);
  EXPECT_EQ(duck.duckAmount, 0.2);
  EXPECT_EQ(duck.attack, 0.05);
  EXPECT_EQ(duck.release, 0.3);

  AutoDuck otherParent = duck;
  otherParent.parent = AudioTrackRef::mic();
  AutoDuck slower = duck;
  slower.release = 0.5;
  EXPECT_NE(duck, otherParent);
  EXPECT_NE(duck, slower);

  std::unordered_set<AutoDuck> settings{duck, otherParent, slower,
                                        AutoDuck{.parent = AudioTrackRef::systemAudio()}};
  EXPECT_EQ(settings.size(), 3u);

  AutoDuck negativeZero = duck;
  negativeZero.threshold = 0.0;
  AutoDuck positiveZero = negativeZero;
  negativeZero.threshold = -0.0;
  EXPECT_EQ(negativeZero, positiveZero);
  EXPECT_EQ(std::hash<AutoDuck>{}(negativeZero), std::hash<AutoDuck>{}(positiveZero));
}

}  // namespace
}  // namespace korvane
