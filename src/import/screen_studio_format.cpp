#include "import/screen_studio_format.h"

#include <array>
#include <cstdint>
#include <span>
#include <utility>

#include "model/json_outline.h"

namespace korvane::screenstudio {

using json::ObjectReader;

namespace {
constexpr std::string_view kDisplayRecorderId = "channel-2-display";
}  // namespace

Config::Point Config::Point::fromJson(const json::Json& value, const std::string& path) {
  const ObjectReader in(value, path);
  return {in.required<double>("x"), in.required<double>("y")};
}

Config::Gradient::Stop Config::Gradient::Stop::fromJson(const json::Json& value, const std::string& path) {
  const ObjectReader in(value, path);
  return {in.required<std::string>("color"), in.required<double>("at")};
}

Config::Gradient Config::Gradient::fromJson(const json::Json& value, const std::string& path) {
  const ObjectReader in(value, path);
  return {in.required<std::vector<Stop>>("stops")};
}

Config::AspectRatio Config::AspectRatio::fromJson(const json::Json& value, const std::string& path) {
  const ObjectReader in(value, path);
  return {in.required<double>("x"), in.required<double>("y")};
}

Config Config::fromJson(const json::Json& value, const std::string& path) {
  const ObjectReader in(value, path);
  Config c;
  c.backgroundColor = in.optional<std::string>("backgroundColor");
  c.backgroundType = in.optional<std::string>("backgroundType");
  c.backgroundImage = in.optional<std::string>("backgroundImage");
  c.backgroundSystemName = in.optional<std::string>("backgroundSystemName");
  c.backgroundGradient = in.optional<Gradient>("backgroundGradient");
  c.backgroundPaddingRatio = in.optional<double>("backgroundPaddingRatio");
  c.windowBorderRadius = in.optional<double>("windowBorderRadius");
  c.shadowIntensity = in.optional<double>("shadowIntensity");
  c.shadowBlur = in.optional<double>("shadowBlur");
  c.defaultOutputAspectRatio = in.optional<AspectRatio>("defaultOutputAspectRatio");
  c.cursorSize = in.optional<double>("cursorSize");
  c.hideCursor = in.optional<bool>("hideCursor");
  c.cameraSize = in.optional<double>("cameraSize");
  c.cameraPositionPoint = in.optional<Point>("cameraPositionPoint");
  c.cameraRoundness = in.optional<double>("cameraRoundness");
  c.mirrorCamera = in.optional<bool>("mirrorCamera");
  c.hideCamera = in.optional<bool>("hideCamera");
  c.muteMicrophone = in.optional<bool>("muteMicrophone");
  c.muteSystemAudio = in.optional<bool>("muteSystemAudio");
  c.showShortcuts = in.optional<bool>("showShortcuts");
  c.showTranscript = in.optional<bool>("showTranscript");
  return c;
}

ZoomRange ZoomRange::fromJson(const json::Json& value, const std::string& path) {
  const ObjectReader in(value, path);
  ZoomRange r;
  r.id = in.optional<std::string>("id");
  r.zoom = in.required<double>("zoom");
  r.type = in.optional<std::string>("type");
  r.manualTargetPoint = in.optional<Config::Point>("manualTargetPoint");
  r.isDisabled = in.optional<bool>("isDisabled");
  r.startTime = in.required<double>("startTime");
  r.endTime = in.required<double>("endTime");
  r.hasInstantAnimation = in.optional<bool>("hasInstantAnimation");
  return r;
}

Mask::Bound Mask::Bound::fromJson(const json::Json& value, const std::string& path) {
  const ObjectReader in(value, path);
  return {in.required<double>("x"), in.required<double>("y"), in.required<double>("width"),
          in.required<double>("height")};
}

Mask Mask::fromJson(const json::Json& value, const std::string& path) {
  const ObjectReader in(value, path);
  Mask m;
  m.type = in.required<std::string>("type");
  m.startTime = in.required<double>("startTime");
  m.endTime = in.required<double>("endTime");
  m.id = in.optional<std::string>("id");
  m.isDisabled = in.optional<bool>("isDisabled");
  m.bounds = in.required<std::vector<Bound>>("bounds");
  m.blur = in.optional<double>("blur");
  m.highlightMaskOpacity = in.optional<double>("highlightMaskOpacity");
  return m;
}

Layout Layout::fromJson(const json::Json& value, const std::string& path) {
  const ObjectReader in(value, path);
  Layout l;
  l.id = in.optional<std::string>("id");
  l.type = in.optional<std::string>("type");
  l.startTime = in.required<double>("startTime");
  l.endTime = in.required<double>("endTime");
  l.isDisabled = in.optional<bool>("isDisabled");
  l.cameraPositionPoint = in.optional<Config::Point>("cameraPositionPoint");
  return l;
}

Slice Slice::fromJson(const json::Json& value, const std::string& path) {
  const ObjectReader in(value, path);
  Slice s;
  s.id = in.optional<std::string>("id");
  s.timeScale = in.optional<double>("timeScale");
  s.sourceStartMs = in.optional<double>("sourceStartMs");
  s.sourceEndMs = in.optional<double>("sourceEndMs");
  s.volume = in.optional<double>("volume");
  s.systemAudioVolume = in.optional<double>("systemAudioVolume");
  s.externalDeviceAudioVolume = in.optional<double>("externalDeviceAudioVolume");
  return s;
}

Scene Scene::fromJson(const json::Json& value, const std::string& path) {
  const ObjectReader in(value, path);
  Scene s;
  s.id = in.optional<std::string>("id");
  s.name = in.optional<std::string>("name");
  s.zoomRanges = in.optional<std::vector<ZoomRange>>("zoomRanges");
  s.masks = in.optional<std::vector<Mask>>("masks");
  s.layouts = in.optional<std::vector<Layout>>("layouts");
  s.slices = in.optional<std::vector<Slice>>("slices");
  return s;
}

ProjectBody ProjectBody::fromJson(const json::Json& value, const std::string& path) {
  const ObjectReader in(value, path);
  ProjectBody b;
  b.id = in.optional<std::string>("id");
  b.name = in.optional<std::string>("name");
  b.config = in.required<Config>("config");
  b.scenes = in.required<std::vector<Scene>>("scenes");
  return b;
}

Project Project::fromJson(const json::Json& value, const std::string& path) {
  const ObjectReader in(value, path);
  return {in.required<ProjectBody>("json")};
}

RecordingMetadata::Rect RecordingMetadata::Rect::fromJson(const json::Json& value, const std::string& path) {
  const ObjectReader in(value, path);
  return {in.required<double>("x"), in.required<double>("y"), in.required<double>("width"),
          in.required<double>("height")};
}

RecordingMetadata::Configuration RecordingMetadata::Configuration::fromJson(const json::Json& value,
                                                                            const std::string& path) {
  const ObjectReader in(value, path);
  return {in.optional<Rect>("cropRect")};
}

RecordingMetadata::Session RecordingMetadata::Session::fromJson(const json::Json& value,
                                                                const std::string& path) {
  const ObjectReader in(value, path);
  return {in.optional<Rect>("bounds"), in.optional<std::string>("outputFilename"),
          in.optional<double>("durationMs")};
}

RecordingMetadata::Recorder RecordingMetadata::Recorder::fromJson(const json::Json& value,
                                                                  const std::string& path) {
  const ObjectReader in(value, path);
  Recorder r;
  r.id = in.required<std::string>("id");
  r.type = in.required<std::string>("type");
  r.configuration = in.optional<Configuration>("configuration");
  r.sessions = in.optional<std::vector<Session>>("sessions");
  return r;
}

RecordingMetadata RecordingMetadata::fromJson(const json::Json& value, const std::string& path) {
  const ObjectReader in(value, path);
  return {in.required<std::vector<Recorder>>("recorders")};
}

bool isImported(const ZoomRange& range) {
  return !range.isDisabled.value_or(false);
}

bool isImported(const Mask& mask) {
  return !mask.isDisabled.value_or(false) && !mask.bounds.empty() &&
         (mask.type == "sensitive-data" || mask.type == "highlight");
}

bool isImported(const Layout& layout) {
  return !layout.isDisabled.value_or(false);
}

namespace {

// Where a container lies in project.json, which says what of it is kept.
enum class Role : std::uint8_t {
  leaf,  // a key whose value is a number, a text or a flag
  root,
  body,
  config,
  gradient,
  stops,
  stop,
  point,  // any record of x and y
  scenes,
  scene,
  zoomRanges,
  zoomRange,
  masks,
  mask,
  bounds,
  bound,
  layouts,
  layout,
  slices,
  slice,
  empty,  // a container where the record wants another kind of value: kept empty
};

struct Member {
  std::string_view key;
  Role role;
};

constexpr Member kRootMembers[] = {{"json", Role::body}};
constexpr Member kBodyMembers[] = {
    {"id", Role::leaf}, {"name", Role::leaf}, {"config", Role::config}, {"scenes", Role::scenes}};
constexpr Member kConfigMembers[] = {{"backgroundColor", Role::leaf},
                                     {"backgroundType", Role::leaf},
                                     {"backgroundImage", Role::leaf},
                                     {"backgroundSystemName", Role::leaf},
                                     {"backgroundGradient", Role::gradient},
                                     {"backgroundPaddingRatio", Role::leaf},
                                     {"windowBorderRadius", Role::leaf},
                                     {"shadowIntensity", Role::leaf},
                                     {"shadowBlur", Role::leaf},
                                     {"defaultOutputAspectRatio", Role::point},
                                     {"cursorSize", Role::leaf},
                                     {"hideCursor", Role::leaf},
                                     {"cameraSize", Role::leaf},
                                     {"cameraPositionPoint", Role::point},
                                     {"cameraRoundness", Role::leaf},
                                     {"mirrorCamera", Role::leaf},
                                     {"hideCamera", Role::leaf},
                                     {"muteMicrophone", Role::leaf},
                                     {"muteSystemAudio", Role::leaf},
                                     {"showShortcuts", Role::leaf},
                                     {"showTranscript", Role::leaf}};
constexpr Member kGradientMembers[] = {{"stops", Role::stops}};
constexpr Member kStopMembers[] = {{"color", Role::leaf}, {"at", Role::leaf}};
constexpr Member kPointMembers[] = {{"x", Role::leaf}, {"y", Role::leaf}};
constexpr Member kSceneMembers[] = {
    {"id", Role::leaf},     {"name", Role::leaf},       {"zoomRanges", Role::zoomRanges},
    {"masks", Role::masks}, {"layouts", Role::layouts}, {"slices", Role::slices}};
constexpr Member kZoomRangeMembers[] = {{"id", Role::leaf},         {"zoom", Role::leaf},
                                        {"type", Role::leaf},       {"manualTargetPoint", Role::point},
                                        {"isDisabled", Role::leaf}, {"startTime", Role::leaf},
                                        {"endTime", Role::leaf},    {"hasInstantAnimation", Role::leaf}};
constexpr Member kMaskMembers[] = {{"type", Role::leaf},       {"startTime", Role::leaf},
                                   {"endTime", Role::leaf},    {"id", Role::leaf},
                                   {"isDisabled", Role::leaf}, {"bounds", Role::bounds},
                                   {"blur", Role::leaf},       {"highlightMaskOpacity", Role::leaf}};
constexpr Member kBoundMembers[] = {
    {"x", Role::leaf}, {"y", Role::leaf}, {"width", Role::leaf}, {"height", Role::leaf}};
constexpr Member kLayoutMembers[] = {{"id", Role::leaf},         {"type", Role::leaf},
                                     {"startTime", Role::leaf},  {"endTime", Role::leaf},
                                     {"isDisabled", Role::leaf}, {"cameraPositionPoint", Role::point}};
constexpr Member kSliceMembers[] = {{"id", Role::leaf},
                                    {"timeScale", Role::leaf},
                                    {"sourceStartMs", Role::leaf},
                                    {"sourceEndMs", Role::leaf},
                                    {"volume", Role::leaf},
                                    {"systemAudioVolume", Role::leaf},
                                    {"externalDeviceAudioVolume", Role::leaf}};

// The members of an object role; nothing for the lists.
std::span<const Member> membersOf(Role role) {
  switch (role) {
    case Role::root:
      return kRootMembers;
    case Role::body:
      return kBodyMembers;
    case Role::config:
      return kConfigMembers;
    case Role::gradient:
      return kGradientMembers;
    case Role::stop:
      return kStopMembers;
    case Role::point:
      return kPointMembers;
    case Role::scene:
      return kSceneMembers;
    case Role::zoomRange:
      return kZoomRangeMembers;
    case Role::mask:
      return kMaskMembers;
    case Role::bound:
      return kBoundMembers;
    case Role::layout:
      return kLayoutMembers;
    case Role::slice:
      return kSliceMembers;
    default:
      return {};
  }
}

// The role of a list's elements; leaf for a role that is not a list.
Role elementOf(Role list) {
  switch (list) {
    case Role::stops:
      return Role::stop;
    case Role::scenes:
      return Role::scene;
    case Role::zoomRanges:
      return Role::zoomRange;
    case Role::masks:
      return Role::mask;
    case Role::bounds:
      return Role::bound;
    case Role::layouts:
      return Role::layout;
    case Role::slices:
      return Role::slice;
    default:
      return Role::leaf;
  }
}

bool isList(Role role) {
  return elementOf(role) != Role::leaf;
}

// The timed items of a scene, in the order of Kind.
enum Kind : std::uint8_t { kZoom, kMask, kLayout, kSlice, kKinds };

constexpr std::string_view kKindKeys[kKinds] = {"zoomRanges", "masks", "layouts", "slices"};

Kind kindOf(Role list) {
  switch (list) {
    case Role::zoomRanges:
      return kZoom;
    case Role::masks:
      return kMask;
    case Role::layouts:
      return kLayout;
    default:
      return kSlice;
  }
}

// What was read of one kind of item.
struct KindCount {
  std::size_t read = 0;
  std::size_t keptImported = 0;
  std::size_t leftOutImported = 0;
  bool clickFollowingLeftOut = false;

  KindCount& operator+=(const KindCount& other) {
    read += other.read;
    keptImported += other.keptImported;
    leftOutImported += other.leftOutImported;
    clickFollowingLeftOut = clickFollowingLeftOut || other.clickFollowingLeftOut;
    return *this;
  }
};

// An open object or array, as far as it is kept.
struct Frame {
  Role role = Role::empty;
  json::Json value;
  std::string path;
  // An object: the key whose value comes next, when it is one the record lists.
  std::string key;
  Role keyRole = Role::leaf;
  bool keyListed = false;
  // A list: the elements read.
  std::size_t index = 0;
  // A list of items: its own count; a scene: the count of each of its lists; the scenes: the
  // count of the scenes read so far.
  KindCount count;
  std::array<KindCount, kKinds> kinds{};
  std::size_t scenesLeftOut = 0;
  // The body and the top: what the scenes left out.
  ProjectBody::LeftOut leftOut;
};

// Builds the tree of project.json from the parser's events, keeping only what decodeProject
// keeps (see the header). The first problem in a record is kept and the rest of the text only
// checked, so that malformed JSON further on is still the one named.
class ProjectReader : public nlohmann::json_sax<json::Json> {
 public:
  explicit ProjectReader(std::size_t maxItems) : maxItems_(maxItems) {}

  Project take() {
    if (problem_) throw *problem_;
    Project project = Project::fromJson(result_, "");
    project.json.leftOut = leftOut_;
    return project;
  }

  bool null() override { return scalar(nullptr); }
  bool boolean(bool value) override { return scalar(value); }
  bool number_integer(number_integer_t value) override { return scalar(value); }
  bool number_unsigned(number_unsigned_t value) override { return scalar(value); }
  bool number_float(number_float_t value, const string_t&) override { return scalar(value); }
  bool string(string_t& value) override { return scalar(std::move(value)); }
  bool binary(binary_t& value) override { return scalar(std::move(value)); }
  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    if (skipped_ > 0 || problem_) return true;
    Frame& top = frames_.back();
    top.keyListed = false;
    for (const Member& member : membersOf(top.role)) {
      if (member.key != name) continue;
      top.keyListed = true;
      top.keyRole = member.role;
      top.key = std::move(name);
      break;
    }
    // A list named again replaces the first: so do its counts.
    if (top.keyListed && top.role == Role::scene)
      for (int k = 0; k < kKinds; ++k)
        if (kKindKeys[k] == top.key) top.kinds[k] = {};
    if (top.keyListed && (top.keyRole == Role::scenes || top.keyRole == Role::body)) top.leftOut = {};
    return true;
  }

  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& error) override {
    json::throwNotJson(position, error);
  }

 private:
  bool scalar(json::Json value) {
    if (skipped_ > 0 || problem_) return true;
    guarded([&] { deliver(std::move(value), nullptr); });
    return true;
  }

  bool open(bool object) {
    if (skipped_ > 0 || problem_) {
      if (!problem_) ++skipped_;
      return true;
    }
    Role role = object ? Role::root : Role::empty;
    std::string path;
    if (!frames_.empty()) {
      const Frame& parent = frames_.back();
      Role wanted = Role::leaf;
      if (isList(parent.role)) {
        wanted = elementOf(parent.role);
        path = json::indexPath(parent.path, parent.index);
      } else if (parent.role != Role::empty && parent.keyListed) {
        wanted = parent.keyRole;
        path = json::childPath(parent.path, parent.key);
      } else {
        skipped_ = 1;  // a key no record lists, or inside a value kept empty
        return true;
      }
      role = wanted == Role::leaf || isList(wanted) == object ? Role::empty : wanted;
    }
    Frame& frame = frames_.emplace_back();
    frame.role = role;
    frame.value = object ? json::Json::object() : json::Json::array();
    frame.path = std::move(path);
    return true;
  }

  bool close() {
    if (problem_) return true;
    if (skipped_ > 0) {
      --skipped_;
      return true;
    }
    Frame frame = std::move(frames_.back());
    frames_.pop_back();
    guarded([&] { deliver(std::move(frame.value), &frame); });
    return true;
  }

  template <class Step>
  void guarded(Step step) {
    try {
      step();
    } catch (const json::DecodeError& error) {
      problem_ = error;
      frames_.clear();
      result_ = nullptr;
    }
  }

  // Hands a value that is whole (`closed`: its frame, for a container) to the container it lies in.
  void deliver(json::Json value, Frame* closed) {
    if (closed) {
      if (closed->role == Role::scenes) {
        ProjectBody::LeftOut& out = frames_.back().leftOut;
        out.scenes = closed->scenesLeftOut;
        out.zoomRanges = closed->kinds[kZoom].leftOutImported;
        out.masks = closed->kinds[kMask].leftOutImported;
        out.layouts = closed->kinds[kLayout].leftOutImported;
        out.slices = closed->kinds[kSlice].leftOutImported;
        out.clickFollowingZoom = closed->kinds[kZoom].clickFollowingLeftOut;
      } else if (closed->role == Role::body) {
        frames_.back().leftOut = closed->leftOut;
      } else if (closed->role == Role::root) {
        leftOut_ = closed->leftOut;
      } else if (closed->role == Role::zoomRanges || closed->role == Role::masks ||
                 closed->role == Role::layouts || closed->role == Role::slices) {
        frames_.back().kinds[kindOf(closed->role)] = closed->count;
      }
    }
    if (frames_.empty()) {
      result_ = std::move(value);
      return;
    }
    Frame& parent = frames_.back();
    if (isList(parent.role)) {
      const std::size_t index = parent.index++;
      if (keepElement(parent, index, value, closed)) parent.value.push_back(std::move(value));
    } else if (parent.role != Role::empty && parent.keyListed) {
      parent.value[parent.key] = std::move(value);
    }
  }

  // Decodes an element of `list` (the index-th), which throws when it is not what the record
  // wants, and says whether it is kept; updates the counts.
  bool keepElement(Frame& list, std::size_t index, json::Json& element, const Frame* closed) {
    const std::string path = json::indexPath(list.path, index);
    switch (list.role) {
      case Role::stops:
        (void)Config::Gradient::Stop::fromJson(element, path);
        if (list.value.size() < maxItems_) return true;
        list.value.back() = std::move(element);  // the last stop stays the last
        return false;
      case Role::bounds:
        (void)Mask::Bound::fromJson(element, path);
        return list.value.empty();
      case Role::scenes: {
        (void)Scene::fromJson(element, path);
        if (closed)
          for (int k = 0; k < kKinds; ++k) list.kinds[k] += closed->kinds[k];
        if (index < maxItems_ || holdsItems(element)) return true;
        ++list.scenesLeftOut;
        return false;
      }
      case Role::zoomRanges: {
        const ZoomRange range = ZoomRange::fromJson(element, path);
        const bool kept = countItem(list, isImported(range));
        if (!kept && range.type == "follow-click-groups") list.count.clickFollowingLeftOut = true;
        return kept;
      }
      case Role::masks:
        return countItem(list, isImported(Mask::fromJson(element, path)));
      case Role::layouts:
        return countItem(list, isImported(Layout::fromJson(element, path)));
      case Role::slices:
        (void)Slice::fromJson(element, path);
        return countItem(list, true);
      default:
        return false;
    }
  }

  // The keep rule of the items, counting those of the scenes before this one.
  bool countItem(Frame& list, bool imported) {
    KindCount before;
    // The list's frame lies in a scene's, which lies in the scenes' list.
    if (frames_.size() >= 3 && frames_[frames_.size() - 3].role == Role::scenes)
      before = frames_[frames_.size() - 3].kinds[kindOf(list.role)];
    before += list.count;
    const bool kept = before.read < maxItems_ || (imported && before.keptImported < maxItems_);
    ++list.count.read;
    if (imported) ++(kept ? list.count.keptImported : list.count.leftOutImported);
    return kept;
  }

  // A scene that holds a kept item of any list.
  static bool holdsItems(const json::Json& scene) {
    if (!scene.is_object()) return false;
    for (std::string_view key : kKindKeys) {
      const auto found = scene.find(key);
      if (found != scene.end() && found->is_array() && !found->empty()) return true;
    }
    return false;
  }

  std::size_t maxItems_;
  std::vector<Frame> frames_;
  std::size_t skipped_ = 0;  // depth inside a container that is passed over
  json::Json result_;
  ProjectBody::LeftOut leftOut_;
  std::optional<json::DecodeError> problem_;
};

}  // namespace

Project decodeProject(std::string_view bytes) {
  ProjectReader reader(kMaxImportedPerKind);
  json::Json::sax_parse(bytes.begin(), bytes.end(), &reader);
  return reader.take();
}

RecordingMetadata decodeRecordingMetadata(std::string_view bytes) {
  using json::Outline;
  const Outline rect = Outline::object({{"x", {}}, {"y", {}}, {"width", {}}, {"height", {}}});
  const Outline session = Outline::object({{"bounds", rect}, {"outputFilename", {}}, {"durationMs", {}}});
  // Every session and recorder is decoded as it is read; a recorder keeps its first session,
  // and the list only the first display recorder (what recordingFrame() looks at).
  const Outline sessions =
      Outline::array(session, [](json::Json& element, std::size_t index, const std::string& path) {
        (void)RecordingMetadata::Session::fromJson(element, path);
        return index == 0;
      });
  bool displayKept = false;
  const Outline recorders = Outline::array(
      Outline::object({{"id", {}},
                       {"type", {}},
                       {"configuration", Outline::object({{"cropRect", rect}})},
                       {"sessions", sessions}}),
      [&](json::Json& element, std::size_t, const std::string& path) {
        const RecordingMetadata::Recorder recorder = RecordingMetadata::Recorder::fromJson(element, path);
        if (displayKept || recorder.id != kDisplayRecorderId) return false;
        displayKept = true;
        return true;
      },
      [&] { displayKept = false; });
  return RecordingMetadata::fromJson(json::parseOutlined(bytes, Outline::object({{"recorders", recorders}})),
                                     "");
}

RecordingMetadata::Rect recordingFrame(const std::optional<RecordingMetadata>& metadata) {
  const RecordingMetadata::Rect fallback{0.0, 0.0, 1920.0, 1080.0};
  if (!metadata) return fallback;
  for (const RecordingMetadata::Recorder& recorder : metadata->recorders) {
    if (recorder.id != kDisplayRecorderId) continue;
    if (recorder.sessions && !recorder.sessions->empty() && recorder.sessions->front().bounds)
      return *recorder.sessions->front().bounds;
    if (recorder.configuration && recorder.configuration->cropRect) return *recorder.configuration->cropRect;
    return fallback;
  }
  return fallback;
}

}  // namespace korvane::screenstudio
