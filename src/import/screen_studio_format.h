#pragma once

// A Screen Studio project bundle, as far as we read it: a folder whose name ends in
// ".screenstudio", holding "project.json" (the project) and "recording/" (the recorders'
// media files and "metadata.json").
//
// The records hold exactly what the import takes from the two JSON files, with no
// defaults and no logic: an optional member that the file leaves out or sets to null has
// no value. Decoding is strict: a required key must be present, not null and of its kind;
// an optional key, when present and not null, must be of its kind too; a flag is a JSON
// boolean only (0 and 1 are numbers), a number any JSON number, a list a JSON array whose
// every element decodes. Keys that a record does not list are ignored at every level.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/json_io.h"

namespace korvane::screenstudio {

struct Config {
  struct Point {
    double x = 0.0;
    double y = 0.0;
    static Point fromJson(const json::Json& value, const std::string& path);
  };
  struct Gradient {
    struct Stop {
      std::string color;
      double at = 0.0;
      static Stop fromJson(const json::Json& value, const std::string& path);
    };
    std::vector<Stop> stops;  // in file order
    static Gradient fromJson(const json::Json& value, const std::string& path);
  };
  struct AspectRatio {
    double x = 0.0;
    double y = 0.0;
    static AspectRatio fromJson(const json::Json& value, const std::string& path);
  };

  std::optional<std::string> backgroundColor;
  std::optional<std::string> backgroundType;  // "gradient", "solid", "image", "system", …
  std::optional<std::string> backgroundImage;
  std::optional<std::string> backgroundSystemName;
  std::optional<Gradient> backgroundGradient;
  std::optional<double> backgroundPaddingRatio;  // percent
  std::optional<double> windowBorderRadius;
  std::optional<double> shadowIntensity;
  std::optional<double> shadowBlur;
  std::optional<AspectRatio> defaultOutputAspectRatio;
  std::optional<double> cursorSize;
  std::optional<bool> hideCursor;
  std::optional<double> cameraSize;
  std::optional<Point> cameraPositionPoint;
  std::optional<double> cameraRoundness;
  std::optional<bool> mirrorCamera;
  std::optional<bool> hideCamera;
  std::optional<bool> muteMicrophone;
  std::optional<bool> muteSystemAudio;
  std::optional<bool> showShortcuts;
  std::optional<bool> showTranscript;

  static Config fromJson(const json::Json& value, const std::string& path);
};

// Times of the timed ranges are milliseconds on the timeline.
struct ZoomRange {
  std::optional<std::string> id;
  double zoom = 0.0;
  std::optional<std::string> type;  // "follow-click-groups" follows the clicks
  std::optional<Config::Point> manualTargetPoint;
  std::optional<bool> isDisabled;
  double startTime = 0.0;
  double endTime = 0.0;
  std::optional<bool> hasInstantAnimation;

  static ZoomRange fromJson(const json::Json& value, const std::string& path);
};

struct Mask {
  struct Bound {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
    static Bound fromJson(const json::Json& value, const std::string& path);
  };

  std::string type;  // "sensitive-data" or "highlight"; others are not used
  double startTime = 0.0;
  double endTime = 0.0;
  std::optional<std::string> id;
  std::optional<bool> isDisabled;
  std::vector<Bound> bounds;  // may be empty
  std::optional<double> blur;
  std::optional<double> highlightMaskOpacity;

  static Mask fromJson(const json::Json& value, const std::string& path);
};

struct Layout {
  std::optional<std::string> id;
  std::optional<std::string> type;  // "only-camera", "only-screen", "both", or a specialty layout
  double startTime = 0.0;
  double endTime = 0.0;
  std::optional<bool> isDisabled;
  std::optional<Config::Point> cameraPositionPoint;

  static Layout fromJson(const json::Json& value, const std::string& path);
};

struct Slice {
  std::optional<std::string> id;
  std::optional<double> timeScale;
  std::optional<double> sourceStartMs;
  std::optional<double> sourceEndMs;
  std::optional<double> volume;
  std::optional<double> systemAudioVolume;
  std::optional<double> externalDeviceAudioVolume;

  static Slice fromJson(const json::Json& value, const std::string& path);
};

struct Scene {
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::optional<std::vector<ZoomRange>> zoomRanges;
  std::optional<std::vector<Mask>> masks;
  std::optional<std::vector<Layout>> layouts;
  std::optional<std::vector<Slice>> slices;

  static Scene fromJson(const json::Json& value, const std::string& path);
};

struct ProjectBody {
  // What decodeProject read but did not keep in `scenes` (see there); nothing after fromJson.
  struct LeftOut {
    std::size_t scenes = 0;
    std::size_t zoomRanges = 0;  // of those the import takes (isImported), as for masks and layouts
    std::size_t masks = 0;
    std::size_t layouts = 0;
    std::size_t slices = 0;
    bool clickFollowingZoom = false;  // a zoom range left out has type "follow-click-groups"
  };

  std::optional<std::string> id;
  std::optional<std::string> name;
  Config config;
  std::vector<Scene> scenes;  // in file order
  LeftOut leftOut;

  static ProjectBody fromJson(const json::Json& value, const std::string& path);
};

// The top level of project.json: the body under the single key "json".
struct Project {
  ProjectBody json;

  static Project fromJson(const json::Json& value, const std::string& path);
};

// The top level of recording/metadata.json.
struct RecordingMetadata {
  struct Rect {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
    static Rect fromJson(const json::Json& value, const std::string& path);
    friend bool operator==(const Rect&, const Rect&) = default;
  };
  struct Configuration {
    std::optional<Rect> cropRect;
    static Configuration fromJson(const json::Json& value, const std::string& path);
  };
  struct Session {
    std::optional<Rect> bounds;
    std::optional<std::string> outputFilename;
    std::optional<double> durationMs;
    static Session fromJson(const json::Json& value, const std::string& path);
  };
  struct Recorder {
    std::string id;    // "channel-2-display" names the display recorder
    std::string type;  // required, not interpreted
    std::optional<Configuration> configuration;
    std::optional<std::vector<Session>> sessions;  // in file order
    static Recorder fromJson(const json::Json& value, const std::string& path);
  };

  std::vector<Recorder> recorders;  // in file order (decodeRecordingMetadata keeps only one)

  static RecordingMetadata fromJson(const json::Json& value, const std::string& path);
};

// Of each kind of timed item (zoom ranges, masks, layouts) at most this many come over, the
// first in file order; the report says when more were left out. Together they keep the
// project file well inside what the editor reads.
inline constexpr std::size_t kMaxImportedPerKind = 5000;

// The items the import turns into ours: a zoom range or a layout that is not disabled; a mask
// that is not disabled, has a rectangle and is of type "sensitive-data" or "highlight".
bool isImported(const ZoomRange& range);
bool isImported(const Mask& mask);
bool isImported(const Layout& layout);

// The bytes of project.json as a Project. Throws json::DecodeError describing the first
// problem (malformed JSON, a missing or null required key, a value of the wrong kind) with
// the key path where it lies; malformed JSON is named before any other problem, the others
// in the order they come in the text.
//
// Read as the text goes, so that memory stays bounded however many items the file lists
// (within json::kMaxDocumentBytes): every item is decoded and checked, but the lists keep
// only what the import can use, and `leftOut` counts the rest:
//  - of the zoom ranges, masks, layouts and slices of all scenes together, an item is kept
//    while fewer than kMaxImportedPerKind of its kind have been read, or while it is imported
//    and fewer than kMaxImportedPerKind imported ones have been kept (slices count as imported);
//  - a scene after the first kMaxImportedPerKind is kept only when it holds a kept item;
//  - a mask keeps its first rectangle, a gradient its first kMaxImportedPerKind - 1 stops and
//    its last;
//  - keys that no record lists are passed over unread, and a value of the wrong kind is kept
//    empty (enough to name the problem).
// A project within these limits decodes exactly as Project::fromJson decodes its whole tree.
Project decodeProject(std::string_view bytes);
// The bytes of recording/metadata.json, read as the text goes: every recorder and session is
// decoded and checked (the first problem in the text's order is thrown, after malformed JSON),
// but of the recorders only the first whose id is "channel-2-display" is kept, with its first
// session; recordingFrame() gives what it gives for the whole file.
RecordingMetadata decodeRecordingMetadata(std::string_view bytes);

// The size of the screen recording: the bounds of the first session of the first recorder
// whose id is "channel-2-display", when it has sessions and the first has bounds; else
// that recorder's crop rectangle when it has one; else (0, 0, 1920, 1080), as without
// metadata or without such a recorder. Later sessions and recorders are never consulted.
RecordingMetadata::Rect recordingFrame(const std::optional<RecordingMetadata>& metadata);

}  // namespace korvane::screenstudio
