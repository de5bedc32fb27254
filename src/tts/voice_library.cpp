#include "tts/voice_library.h"

#include <QStandardPaths>
#include <QtGlobal>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <set>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "model/json_io.h"
#include "model/uuid.h"
#include "platform/media/media_info.h"

namespace fs = std::filesystem;

namespace korvane::tts {

namespace {

bool isUpperHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

std::string formatDate(std::chrono::sys_seconds time) {
  const std::chrono::sys_days day = std::chrono::floor<std::chrono::days>(time);
  const std::chrono::year_month_day ymd(day);
  const std::chrono::hh_mm_ss clock(time - day);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

// An internet date-time: YYYY-MM-DDTHH:MM:SS, optional fraction, then Z or ±HH:MM.
std::optional<std::chrono::sys_seconds> parseDate(const std::string& text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, used = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute, &second,
                  &used) != 6 ||
      used != 19)
    return std::nullopt;
  std::size_t at = 19;
  if (at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
  }
  int offset = 0;
  if (at < text.size() && text[at] == 'Z' && at + 1 == text.size()) {
    offset = 0;
  } else if (at + 6 == text.size() && (text[at] == '+' || text[at] == '-') && text[at + 3] == ':') {
    int oh = 0, om = 0;
    if (std::sscanf(text.c_str() + at + 1, "%2d:%2d", &oh, &om) != 2) return std::nullopt;
    offset = (oh * 60 + om) * 60 * (text[at] == '-' ? -1 : 1);
  } else {
    return std::nullopt;
  }
  const std::chrono::year_month_day ymd{std::chrono::year(year),
                                        std::chrono::month(static_cast<unsigned>(month)),
                                        std::chrono::day(static_cast<unsigned>(day))};
  if (!ymd.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  return std::chrono::sys_days(ymd) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
         std::chrono::seconds(second) - std::chrono::seconds(offset);
}

json::Json toJson(const VoiceLibrary::Voice& voice) {
  json::Json out = json::Json::object();
  out["id"] = voice.id;
  out["name"] = voice.name;
  out["sourceFileName"] = voice.sourceFileName;
  out["createdAt"] = formatDate(voice.createdAt);
  if (voice.sampleRate) out["sampleRate"] = json::plainNumber(*voice.sampleRate);
  if (voice.durationSeconds) out["durationSeconds"] = json::plainNumber(*voice.durationSeconds);
  return out;
}

VoiceLibrary::Voice voiceFromJson(const json::Json& value, const std::string& path) {
  json::ObjectReader reader(value, path);
  VoiceLibrary::Voice voice;
  voice.id = reader.required<std::string>("id");
  if (!VoiceLibrary::isValidVoiceId(voice.id) || VoiceLibrary::isInlineVoiceId(voice.id))
    throw json::DecodeError(json::childPath(path, "id"), "not a voice id");
  voice.name = reader.required<std::string>("name");
  voice.sourceFileName = reader.required<std::string>("sourceFileName");
  const std::string created = reader.required<std::string>("createdAt");
  const auto date = parseDate(created);
  if (!date) throw json::DecodeError(json::childPath(path, "createdAt"), "not an internet date-time");
  voice.createdAt = *date;
  voice.sampleRate = reader.optional<double>("sampleRate");
  voice.durationSeconds = reader.optional<double>("durationSeconds");
  return voice;
}

// The reference's rate and length, when it opens as audio.
void probeReference(const fs::path& file, VoiceLibrary::Voice& voice) {
  auto info = media::probe(file);
  if (!info) return;
  const media::TrackInfo* track = info->firstAudioTrack();
  if (!track || track->sampleRate <= 0) return;
  voice.sampleRate = track->sampleRate;
  std::optional<media::MediaTime> duration = track->duration ? track->duration : info->duration;
  if (duration) voice.durationSeconds = duration->seconds();
}

// The members of a voice's record; a rebuild reads no others.
constexpr std::string_view kRecordKeys[] = {"id",        "name",       "sourceFileName",
                                            "createdAt", "sampleRate", "durationSeconds"};

bool isRecordKey(std::string_view key) {
  return std::find(std::begin(kRecordKeys), std::end(kRecordKeys), key) != std::end(kRecordKeys);
}

// An index of ours nests two deep; a text that nests deeper than this is damaged.
constexpr std::size_t kMaxIndexDepth = 64;

// Whether the brackets of a JSON text nest deeper than `limit` (strings passed over).
bool nestsDeeperThan(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '"') {
      for (++at; at < text.size() && text[at] != '"'; ++at)
        if (text[at] == '\\') ++at;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

// The text of a JSON string token (quotes included), or nothing when it is not valid.
std::optional<std::string> stringToken(std::string_view token) {
  const std::string_view inner = token.substr(1, token.size() - 2);
  if (std::all_of(inner.begin(), inner.end(),
                  [](char c) { return c >= 0x20 && c < 0x7f && c != '\\' && c != '"'; }))
    return std::string(inner);
  try {
    return json::parse(token).get<std::string>();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Reads a JSON text as an index, one record at a time: hands `onRecord` each element of the top
// array in turn, an object with its members (a container among them kept empty: enough to tell
// its kind), any other element as it is, or an empty array. `onRecord` false stops the reading.
// True when the text is one JSON array and the reading was not stopped.
class IndexReader : public nlohmann::json_sax<json::Json> {
 public:
  explicit IndexReader(std::function<bool(const json::Json&)> onRecord) : onRecord_(std::move(onRecord)) {}

  bool read(std::string_view text) {
    return json::Json::sax_parse(text.begin(), text.end(), this) && topIsArray_;
  }

  bool null() override { return scalar(nullptr); }
  bool boolean(bool value) override { return scalar(value); }
  bool number_integer(number_integer_t value) override { return scalar(value); }
  bool number_unsigned(number_unsigned_t value) override { return scalar(value); }
  bool number_float(number_float_t value, const string_t&) override { return scalar(value); }
  bool string(string_t& value) override { return scalar(std::move(value)); }
  bool binary(binary_t& value) override { return scalar(std::move(value)); }
  bool start_object(std::size_t) override { return open(json::Json::object()); }
  bool start_array(std::size_t) override { return open(json::Json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& name) override {
    if (depth_ == 2) key_ = std::move(name);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool scalar(json::Json value) {
    if (depth_ == 0) return false;  // not an array
    if (depth_ == 1) return onRecord_(value);
    if (depth_ == 2 && element_.is_object()) element_[key_] = std::move(value);
    return true;
  }
  bool open(json::Json empty) {
    ++depth_;
    if (depth_ == 1) {
      topIsArray_ = empty.is_array();
      return topIsArray_;
    }
    if (depth_ == 2) {
      element_ = std::move(empty);
    } else if (depth_ == 3 && element_.is_object()) {
      element_[key_] = std::move(empty);
    }
    return true;
  }
  bool close() {
    --depth_;
    return depth_ != 1 || onRecord_(element_);
  }

  std::function<bool(const json::Json&)> onRecord_;
  std::size_t depth_ = 0;
  bool topIsArray_ = false;
  json::Json element_;
  std::string key_;
};

// The objects of a JSON text that may be cut short or damaged part-way, each with the strings and
// numbers it holds as direct members under the keys of a voice's record, read as far as the text
// goes: the records before the damage whole, and the one it falls in with what it holds up to
// there, each handed to `onObject` as it closes. Containers inside a record are passed over, and
// so is everything nested deeper than kMaxIndexDepth. Each byte is looked at a bounded number of
// times, and only the objects open at once are kept.
void salvageObjects(std::string_view text, const std::function<void(json::Json)>& onObject) {
  struct Open {
    bool object = false;
    json::Json fields;               // null until a member is kept
    std::optional<std::string> key;  // empty: a key that is not a record's
    bool expectsValue = false;
  };
  std::vector<Open> open;
  std::size_t deeper = 0;  // levels open past kMaxIndexDepth
  auto close = [&] {
    if (open.back().object && !open.back().fields.empty()) onObject(std::move(open.back().fields));
    open.pop_back();
  };
  auto storing = [&] {
    return deeper == 0 && !open.empty() && open.back().object && open.back().expectsValue &&
           open.back().key && !open.back().key->empty();
  };
  auto store = [&](json::Json value) {
    Open& top = open.back();
    top.fields[*top.key] = std::move(value);
    top.key.reset();
    top.expectsValue = false;
  };
  std::size_t at = 0;
  while (at < text.size()) {
    const char c = text[at];
    if (c == '{' || c == '[') {
      if (deeper > 0 || open.size() >= kMaxIndexDepth) {
        ++deeper;
      } else {
        if (!open.empty()) {
          open.back().key.reset();
          open.back().expectsValue = false;
        }
        open.emplace_back().object = c == '{';
      }
      ++at;
    } else if (c == '}' || c == ']') {
      if (deeper > 0)
        --deeper;
      else if (!open.empty())
        close();
      ++at;
    } else if (c == ':') {
      if (deeper == 0 && !open.empty() && open.back().object && open.back().key)
        open.back().expectsValue = true;
      ++at;
    } else if (c == ',') {
      if (deeper == 0 && !open.empty()) {
        open.back().key.reset();
        open.back().expectsValue = false;
      }
      ++at;
    } else if (c == '"') {
      std::size_t end = at + 1;
      while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
      if (end >= text.size()) break;  // cut inside the string
      const std::string_view token = text.substr(at, end + 1 - at);
      at = end + 1;
      if (deeper > 0 || open.empty() || !open.back().object) continue;
      if (open.back().expectsValue) {
        if (!storing()) {
          open.back().key.reset();
          open.back().expectsValue = false;
        } else if (std::optional<std::string> value = stringToken(token)) {
          store(std::move(*value));
        }
      } else {
        // A key: kept only when it is one of a record's (else an empty key, whose value is not kept).
        std::optional<std::string> key = stringToken(token);
        if (!key) continue;
        if (!isRecordKey(*key)) key->clear();
        open.back().key = std::move(key);
      }
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      std::size_t end = at;
      while (end < text.size() && std::strchr("+-.0123456789eE", text[end]) != nullptr) ++end;
      // A number the text ends in may be cut short.
      if (end < text.size() && storing()) {
        try {
          store(json::parse(text.substr(at, end - at)));
        } catch (const std::exception&) {
        }
      } else if (end < text.size() && deeper == 0 && !open.empty()) {
        open.back().key.reset();
        open.back().expectsValue = false;
      }
      at = end;
    } else {
      ++at;
    }
  }
  while (!open.empty()) close();
}

// Whether a record has the texts a voice's record needs (which it takes to decode whole): the
// cheap test that spares a damaged list of many records an error for each.
bool hasRecordTexts(const json::Json& record) {
  if (!record.is_object()) return false;
  for (const char* key : {"id", "name", "sourceFileName", "createdAt"}) {
    const auto found = record.find(key);
    if (found == record.end() || !found->is_string()) return false;
  }
  return true;
}

// What can be read of a record that does not decode whole: each field that is there and of its
// kind. The id is only taken when it is one of ours.
VoiceLibrary::Voice partialVoice(const json::Json& record, bool& hasCreatedAt) {
  VoiceLibrary::Voice voice;
  hasCreatedAt = false;
  if (!record.is_object()) return voice;
  auto text = [&](const char* key) -> std::string {
    const auto found = record.find(key);
    return found != record.end() && found->is_string() ? found->get<std::string>() : std::string();
  };
  auto number = [&](const char* key) -> std::optional<double> {
    const auto found = record.find(key);
    if (found == record.end() || !found->is_number()) return std::nullopt;
    return found->get<double>();
  };
  voice.id = text("id");
  if (!VoiceLibrary::isValidVoiceId(voice.id) || VoiceLibrary::isInlineVoiceId(voice.id)) voice.id.clear();
  voice.name = text("name");
  voice.sourceFileName = text("sourceFileName");
  if (const auto date = parseDate(text("createdAt"))) {
    voice.createdAt = *date;
    hasCreatedAt = true;
  }
  voice.sampleRate = number("sampleRate");
  voice.durationSeconds = number("durationSeconds");
  return voice;
}

// Of the names read from a damaged index that match no voice folder, the note names this many.
constexpr std::size_t kMaxNamesInNote = 20;

// The name a voice gets when its own cannot be read.
std::string placeholderName(const std::string& id) {
  return "Voice " + id.substr(0, 8);
}

// “a”, “a” and “b”, “a”, “b” and “c”.
std::string quotedList(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
    out += "“" + names[i] + "”";
  }
  return out;
}

// A folder of its own: neither missing nor a link nor anything else.
bool isOwnFolder(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::directory;
}

bool isRegularFile(const fs::path& path, std::uintmax_t* size = nullptr) {
  std::error_code ec;
  if (fs::symlink_status(path, ec).type() != fs::file_type::regular) return false;
  if (size) {
    *size = fs::file_size(path, ec);
    if (ec) return false;
  }
  return true;
}

std::string timeStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

}  // namespace

bool VoiceLibrary::isValidVoiceId(std::string_view id) {
  if (isInlineVoiceId(id)) return true;
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? id[i] != '-' : !isUpperHex(id[i])) return false;
  }
  return true;
}

bool VoiceLibrary::isInlineVoiceId(std::string_view id) {
  if (id.size() != kInlinePrefix.size() + 8 || !id.starts_with(kInlinePrefix)) return false;
  return std::all_of(id.begin() + static_cast<std::ptrdiff_t>(kInlinePrefix.size()), id.end(), isUpperHex);
}

fs::path VoiceLibrary::defaultRoot() {
  return fs::path(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString()) /
         "Velmora" / "Korvane" / "Voices";
}

VoiceLibrary& VoiceLibrary::shared() {
  static VoiceLibrary library(defaultRoot(), Starter());
  return library;
}

VoiceLibrary::VoiceLibrary(fs::path root) : root_(std::move(root)) {
  open();
}

VoiceLibrary::VoiceLibrary(fs::path root, Starter start) : root_(std::move(root)) {
  if (start)
    start([this] { open(); });
  else
    opener_ = std::thread([this] { open(); });
}

VoiceLibrary::~VoiceLibrary() {
  if (opener_.joinable()) opener_.join();
}

bool VoiceLibrary::isOpen() const {
  return open_;
}

void VoiceLibrary::whenOpen(std::function<void()> done) {
  {
    std::lock_guard lock(whenOpenMutex_);
    if (!open_) {
      whenOpen_.push_back(std::move(done));
      return;
    }
  }
  done();
}

std::unique_lock<std::mutex> VoiceLibrary::lockOpen() const {
  std::unique_lock lock(mutex_);
  opened_.wait(lock, [this] { return open_.load(); });
  return lock;
}

void VoiceLibrary::open() {
  std::vector<std::function<void()>> waiting;
  {
    std::lock_guard lock(mutex_);
    std::error_code ec;
    fs::create_directories(root_, ec);  // a failure shows when something is written
    for (fs::directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (!isInlineVoiceId(name)) continue;
      // Held while the folder goes, so that a folderOf() of the same id waits for it.
      std::lock_guard named(namedInlineMutex_);
      if (namedInline_.contains(name)) continue;  // this run's, made after the opening began
      std::error_code ignored;
      fs::remove_all(it->path(), ignored);
    }
    load();
    std::lock_guard listLock(whenOpenMutex_);
    open_ = true;
    waiting.swap(whenOpen_);
  }
  opened_.notify_all();
  for (const auto& done : waiting) done();
}

void VoiceLibrary::load() {
  const fs::path index = indexURL();
  std::error_code ec;
  const bool exists = fs::symlink_status(index, ec).type() != fs::file_type::not_found;
  std::string raw;
  if (exists) {
    try {
      raw = json::readRegularFile(index);
    } catch (const json::DecodeError&) {
      // rebuilt below, from nothing
    }
    // Read one record at a time, up to the first that does not decode.
    std::vector<Voice> list;
    std::size_t at = 0;
    IndexReader reader([&](const json::Json& item) {
      try {
        list.push_back(voiceFromJson(item, json::indexPath("", at++)));
        return true;
      } catch (const json::DecodeError&) {
        return false;
      }
    });
    if (!nestsDeeperThan(raw, kMaxIndexDepth) && reader.read(raw)) {
      // A voice whose folder was replaced by a link is not one of ours any more.
      std::erase_if(list, [&](const Voice& voice) {
        std::error_code linkError;
        return fs::symlink_status(root_ / voice.id, linkError).type() == fs::file_type::symlink;
      });
      voices_ = std::move(list);
      return;
    }
  }

  // Rebuild: the records whose folders are there, in their order, with what can be read of
  // each (a record that does not decode whole keeps its name, say); then every other voice
  // folder that holds a reference, oldest first. The records come from the list when it parses,
  // else from as much of its text as can be read (salvageObjects, which reads a list that parses
  // as the list's elements); they are taken one at a time, so that a damaged text of any length
  // costs time and memory in proportion to its length and to the voices found.
  std::set<std::string> folders;  // the voice folders of their own that hold a reference
  for (fs::directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string id = it->path().filename().string();
    if (isValidVoiceId(id) && !isInlineVoiceId(id) && isOwnFolder(it->path()) &&
        isRegularFile(it->path() / "reference.wav"))
      folders.insert(id);
  }
  std::vector<Voice> rebuilt;
  std::set<std::string> listedIds;
  std::vector<std::string> unnamed;    // placeholders given to voices whose names were lost
  std::vector<std::string> unmatched;  // names read that no voice folder was found for
  std::size_t moreUnmatched = 0;       // past the ones the note names
  auto listed = [&](const std::string& id) { return listedIds.count(id) > 0; };
  // The reference's time and audio, for what the record does not say.
  auto completeFromFolder = [&](Voice& voice, bool hasCreatedAt) {
    const fs::path reference = root_ / voice.id / "reference.wav";
    if (!hasCreatedAt) {
      std::error_code fileError;
      const auto written = fs::last_write_time(reference, fileError);
      voice.createdAt =
          fileError ? std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())
                    : std::chrono::floor<std::chrono::seconds>(std::chrono::file_clock::to_sys(written));
    }
    if (!voice.sampleRate) probeReference(reference, voice);
    if (voice.sourceFileName.empty()) voice.sourceFileName = "reference.wav";
    if (voice.name.empty()) {
      voice.name = placeholderName(voice.id);
      unnamed.push_back(voice.name);
    }
  };
  auto consider = [&](const json::Json& item) {
    Voice voice;
    bool whole = hasRecordTexts(item);
    bool hasCreatedAt = true;
    if (whole) {
      try {
        voice = voiceFromJson(item, "");
      } catch (const json::DecodeError&) {
        whole = false;
      }
    }
    if (!whole) voice = partialVoice(item, hasCreatedAt);
    if (!voice.id.empty() && listed(voice.id)) return;
    if (!voice.id.empty() && folders.count(voice.id) > 0) {
      if (!whole) completeFromFolder(voice, hasCreatedAt);
      listedIds.insert(voice.id);
      rebuilt.push_back(std::move(voice));
    } else if (!voice.name.empty()) {
      if (unmatched.size() < kMaxNamesInNote)
        unmatched.push_back(voice.name);
      else
        ++moreUnmatched;
    }
  };
  salvageObjects(raw, consider);
  std::vector<Voice> found;
  ec.clear();
  for (fs::directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string id = it->path().filename().string();
    if (!isValidVoiceId(id) || isInlineVoiceId(id)) continue;
    if (listed(id)) continue;
    if (!isOwnFolder(it->path()) || !isRegularFile(it->path() / "reference.wav")) continue;
    Voice voice;
    voice.id = id;
    completeFromFolder(voice, false);
    found.push_back(std::move(voice));
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const Voice& a, const Voice& b) { return a.createdAt < b.createdAt; });
  rebuilt.insert(rebuilt.end(), found.begin(), found.end());

  if (!exists && rebuilt.empty()) return;  // a new library
  std::string keptAs;
  if (exists) {
    fs::path aside = root_ / ("index.json.bad-" + timeStamp());
    for (int n = 2; fs::symlink_status(aside, ec).type() != fs::file_type::not_found; ++n)
      aside = root_ / ("index.json.bad-" + timeStamp() + "-" + std::to_string(n));
    fs::rename(index, aside, ec);
    if (!ec) keptAs = aside.filename().string();
  }
  voices_ = std::move(rebuilt);
  try {
    saveLocked();
  } catch (const std::exception&) {
    // the next change tries again
  }
  std::string note = exists ? "The list of voices could not be read" : "The list of voices was missing";
  note += "; it was rebuilt from the voice folders (" + std::to_string(voices_.size()) +
          (voices_.size() == 1 ? " voice)." : " voices).");
  if (!unnamed.empty()) {
    std::sort(unnamed.begin(), unnamed.end());
    note += unnamed.size() == 1
                ? " The name of one voice was lost; it is listed as " + quotedList(unnamed) + "."
                : " The names of " + std::to_string(unnamed.size()) +
                      " voices were lost; they are listed as " + quotedList(unnamed) + ".";
  }
  if (!unmatched.empty())
    note += " Names read from the damaged list that match no voice folder: " + quotedList(unmatched) +
            (moreUnmatched > 0 ? " and " + std::to_string(moreUnmatched) + " more" : "") + ".";
  if (!keptAs.empty()) note += " The damaged list was kept as " + keptAs + ".";
  qWarning("[voices] %s", note.c_str());
  recoveryNote_ = note;
}

void VoiceLibrary::saveLocked() const {
  json::Json list = json::Json::array();
  for (const Voice& voice : voices_) list.push_back(toJson(voice));
  json::writeFileAtomically(indexURL(), json::dump(list, 2) + "\n");
}

std::vector<VoiceLibrary::Voice> VoiceLibrary::voices() const {
  const auto lock = lockOpen();
  return voices_;
}

std::optional<VoiceLibrary::Voice> VoiceLibrary::voice(std::string_view id) const {
  const auto lock = lockOpen();
  for (const Voice& v : voices_)
    if (v.id == id) return v;
  return std::nullopt;
}

std::optional<fs::path> VoiceLibrary::folderOf(std::string_view id) const {
  if (!isValidVoiceId(id)) return std::nullopt;
  if (isInlineVoiceId(id)) {
    std::lock_guard named(namedInlineMutex_);
    namedInline_.emplace(id);
  }
  fs::path folder = root_ / std::string(id);
  std::error_code ec;
  const fs::file_type type = fs::symlink_status(folder, ec).type();
  if (type != fs::file_type::directory && type != fs::file_type::not_found) return std::nullopt;
  return folder;
}

VoiceLibrary::Voice VoiceLibrary::add(const std::string& name, const fs::path& source) {
  lockOpen().unlock();  // the new folder is not one for an opening to find
  std::error_code ec;
  if (!fs::is_regular_file(source, ec))
    throw std::runtime_error("\"" + source.string() + "\" is not a file that can be copied");
  Voice voice;
  voice.id = Uuid::generate().toString();
  const fs::path folder = root_ / voice.id;
  auto removeFolder = [&] {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  };
  fs::create_directories(folder, ec);
  if (ec) throw std::runtime_error("Cannot create \"" + folder.string() + "\": " + ec.message());
  const fs::path destination = folder / "reference.wav";
  fs::copy_file(source, destination, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    removeFolder();
    throw std::runtime_error("Cannot copy \"" + source.string() + "\": " + ec.message());
  }
  probeReference(destination, voice);
  voice.name = name.empty() ? source.stem().string() : name;
  voice.sourceFileName = source.filename().string();
  voice.createdAt = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());

  const auto lock = lockOpen();
  voices_.push_back(voice);
  try {
    saveLocked();
  } catch (...) {
    voices_.pop_back();
    removeFolder();
    throw;
  }
  return voice;
}

void VoiceLibrary::remove(std::string_view id) {
  if (!isValidVoiceId(id)) throw std::invalid_argument("\"" + std::string(id) + "\" is not a voice id");
  const auto lock = lockOpen();
  const std::vector<Voice> before = voices_;
  std::erase_if(voices_, [&](const Voice& v) { return v.id == id; });
  try {
    saveLocked();
  } catch (...) {
    voices_ = before;
    throw;
  }
  std::error_code ignored;
  fs::remove_all(root_ / std::string(id), ignored);
}

void VoiceLibrary::invalidateEncoding(std::string_view id) {
  const auto folder = folderOf(id);
  if (!folder) return;
  std::error_code ignored;
  for (const char* name : conditioningFileNames) fs::remove(*folder / name, ignored);
  fs::remove(*folder / "metadata.json", ignored);
}

bool VoiceLibrary::isEncoded(const Voice& voice) const {
  return isEncoded(std::string_view(voice.id));
}

bool VoiceLibrary::isEncoded(std::string_view id) const {
  const auto folder = folderOf(id);
  if (!folder || !isOwnFolder(*folder)) return false;
  for (std::size_t i = 0; i < conditioningFileNames.size(); ++i) {
    std::uintmax_t size = 0;
    if (!isRegularFile(*folder / conditioningFileNames[i], &size) || size != conditioningFileBytes[i])
      return false;
  }
  try {
    const json::Json metadata = json::readFile(*folder / "metadata.json");
    json::ObjectReader reader(metadata, "");
    return reader.required<std::int64_t>("pipelineVersion") == kPipelineVersion;
  } catch (const json::DecodeError&) {
    return false;
  }
}

void VoiceLibrary::writeVoicePipelineVersion(std::string_view id) {
  const auto folder = folderOf(id);
  if (!folder)
    throw std::invalid_argument("\"" + std::string(id) + "\" is not a voice folder of the library");
  std::error_code ec;
  fs::create_directories(*folder, ec);
  if (ec) throw std::runtime_error("Cannot create \"" + folder->string() + "\": " + ec.message());
  json::Json metadata = json::Json::object();
  metadata["pipelineVersion"] = kPipelineVersion;
  json::writeFileAtomically(*folder / "metadata.json", json::dump(metadata));
}

std::optional<std::string> VoiceLibrary::takeRecoveryNote() {
  const auto lock = lockOpen();
  return std::exchange(recoveryNote_, std::nullopt);
}

}  // namespace korvane::tts
