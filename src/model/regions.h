#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "model/auto_duck.h"
#include "model/enum_names.h"
#include "model/uuid.h"

namespace korvane {

// Editable spans of the timeline. Times are seconds on the recording's own
// timeline; a region covers startTime <= t < endTime. The records check
// nothing: an end before its start, a zero speed or a negative gain are kept
// as they are. A default-constructed record gets a fresh identifier.

struct ZoomRegionModel {
  Uuid id = Uuid::generate();
  double startTime = 0.0;
  double endTime = 0.0;
  double zoomScale = 1.0;  // 1.0 is no zoom
  double focusX = 0.5;     // fraction of the recording's width from the left
  double focusY = 0.5;     // fraction of its height from the top
  double transitionIn = 0.5;
  double transitionOut = 0.5;
  bool instantTransition = false;

  // The shortest eased transition, and the ramp of an instant cut.
  static constexpr double kShortestTransition = 0.05;
  static constexpr double kInstantRamp = 0.02;

  // True when both times are finite and the region is long enough for one
  // transition in and one out at their shortest (two eased transitions, or
  // two ramps of an instant cut), within rounding. A shorter, empty or
  // reversed region would set keyframes outside its span and zoom the video
  // before or after it: it is refused when added, skipped when a project is
  // loaded, and gets no keyframes in the screen transform.
  bool canZoom() const;

  friend bool operator==(const ZoomRegionModel&, const ZoomRegionModel&) = default;
};

struct TrimRegionModel {
  Uuid id = Uuid::generate();
  double startTime = 0.0;
  double endTime = 0.0;

  friend bool operator==(const TrimRegionModel&, const TrimRegionModel&) = default;
};

struct SpeedRegionModel {
  Uuid id = Uuid::generate();
  double startTime = 0.0;
  double endTime = 0.0;
  double speed = 1.0;  // playback-rate factor inside the span

  // The speeds offered for a speed region.
  static constexpr std::array<double, 8> speedOptions{0.25, 0.5, 0.75, 1.0, 1.5, 2.0, 3.0, 4.0};
  // The range of speeds the editor offers, which an edit keeps to.
  static constexpr double kMinimumSpeed = speedOptions.front();
  static constexpr double kMaximumSpeed = speedOptions.back();
  static bool isOfferedSpeed(double speed) { return speed >= kMinimumSpeed && speed <= kMaximumSpeed; }
  // The speed played, in the editor and in every export: one that is not a
  // number or not positive counts as 1, any other is brought into the
  // offered range (a rate of 1e-300 would make an export last for ever).
  static double playedSpeed(double speed);

  // "2x" for a whole speed; otherwise the speed with as many decimals as it
  // takes to show it exactly, one to three ("1.5x", "0.25x"), and rounded to
  // three decimals beyond that.
  std::string label() const;

  friend bool operator==(const SpeedRegionModel&, const SpeedRegionModel&) = default;
};

struct CameraPositionModel {
  Uuid id = Uuid::generate();
  double startTime = 0.0;
  double endTime = 0.0;
  double positionX = 0.0;  // in the units of the editor's webcam position
  double positionY = 0.0;
  double opacity = 1.0;  // 0 hides the webcam
  double size = 1.0;     // multiplier of the base webcam size
  // "square", "horizontal", "vertical" or "original"; other texts count as square.
  std::string shape = "square";

  // "Hidden" at opacity 0, "Cam" at 1 or more, else the whole percentage ("45%").
  std::string label() const;

  friend bool operator==(const CameraPositionModel&, const CameraPositionModel&) = default;
};

struct AudioGainRegionModel {
  Uuid id = Uuid::generate();
  double startTime = 0.0;
  double endTime = 0.0;
  double gain = 1.0;  // linear factor on the track's volume

  struct DbLabel {
    std::string_view db;
    double gain;
  };

  // The preset steps offered for a gain region.
  static constexpr std::array<DbLabel, 8> dBLabels{{
      {"Mute", 0.0},
      {"-12 dB", 0.25},
      {"-6 dB", 0.5},
      {"-3 dB", 0.71},
      {"0 dB", 1.0},
      {"+3 dB", 1.41},
      {"+6 dB", 2.0},
      {"+9 dB", 2.83},
  }};

  // "Mute", "0 dB" within a tenth of a decibel, else "+6.0 dB" / "-6.0 dB";
  // a negative gain reads as -60 dB.
  std::string label() const;

  friend bool operator==(const AudioGainRegionModel&, const AudioGainRegionModel&) = default;
};

struct BGMusicRegionModel {
  Uuid id = Uuid::generate();  // also keys the region's ducking envelope and player
  double startTime = 0.0;
  double endTime = 0.0;
  // Position in the file that plays at startTime: at timeline time t the file
  // plays at t - startTime + clipStartTime.
  double clipStartTime = 0.0;
  std::filesystem::path fileURL;
  std::string fileName;  // shown on the region
  double volume = 1.0;
  double fadeInDuration = 0.0;
  double fadeOutDuration = 0.0;
  double fileDuration = 0.0;
  std::optional<AutoDuck> autoDuck;

  // The region's volume at timeline time t with its fades applied (smoothstep
  // curves, both when they overlap); 0 outside the region. Ducking is not
  // included: callers multiply by the envelope's factor themselves.
  double effectiveVolume(double t) const;

  friend bool operator==(const BGMusicRegionModel&, const BGMusicRegionModel&) = default;
};

// The output aspect ratio. `automatic` stands for the case whose raw value is
// "Auto" (`auto` is a C++ keyword).
enum class AspectRatioOption {
  automatic,
  sixteenByNine,
  nineByFifteen,
  nineBySixteen,
  fourByThree,
  threeByFour,
  oneByOne,
  fourByFive,
  twentyOneByNine,
};

// An option's raw text ("Auto", "16:9", "9:15", …, also its identifier) and
// its width ÷ height (nothing for automatic).
struct AspectRatioText {
  AspectRatioOption value;
  std::string_view raw;
  std::optional<double> ratio;
};

// In picker order.
inline constexpr auto kAspectRatioTexts = enumTable<AspectRatioText>({
    {AspectRatioOption::automatic, "Auto", std::nullopt},
    {AspectRatioOption::sixteenByNine, "16:9", 16.0 / 9.0},
    {AspectRatioOption::nineByFifteen, "9:15", 0.6},
    {AspectRatioOption::nineBySixteen, "9:16", 0.5625},
    {AspectRatioOption::fourByThree, "4:3", 4.0 / 3.0},
    {AspectRatioOption::threeByFour, "3:4", 0.75},
    {AspectRatioOption::oneByOne, "1:1", 1.0},
    {AspectRatioOption::fourByFive, "4:5", 0.8},
    {AspectRatioOption::twentyOneByNine, "21:9", 21.0 / 9.0},
});

// Every option in picker order.
inline constexpr auto allAspectRatioOptions = kAspectRatioTexts.values();

inline std::string_view rawValue(AspectRatioOption option) {
  return kAspectRatioTexts.rawValue(option);
}
// Exactly the nine raw texts; anything else gives nothing.
inline std::optional<AspectRatioOption> aspectRatioOptionFromRawValue(std::string_view text) {
  return kAspectRatioTexts.fromRawValue(text);
}
// Width ÷ height; nothing for automatic.
inline std::optional<double> ratio(AspectRatioOption option) {
  return kAspectRatioTexts.entry(option).ratio;
}

// The filter applied to the webcam video. Raw values are the case names.
enum class CameraFilter {
  none,
  removeBackground,
  blurBackground,
  imageBackground,
  blackAndWhite,
};

inline constexpr auto kCameraFilterNames = enumNames<CameraFilter>({
    {CameraFilter::none, "none"},
    {CameraFilter::removeBackground, "removeBackground"},
    {CameraFilter::blurBackground, "blurBackground"},
    {CameraFilter::imageBackground, "imageBackground"},
    {CameraFilter::blackAndWhite, "blackAndWhite"},
});
inline constexpr auto allCameraFilters = kCameraFilterNames.values();

inline std::string_view rawValue(CameraFilter filter) {
  return kCameraFilterNames.rawValue(filter);
}
inline std::optional<CameraFilter> cameraFilterFromRawValue(std::string_view text) {
  return kCameraFilterNames.fromRawValue(text);
}

}  // namespace korvane
