#include "model/json_outline.h"

#include <optional>

namespace korvane::json {

Outline Outline::object(std::initializer_list<std::pair<std::string_view, Outline>> members) {
  Outline out;
  out.kind_ = Kind::object;
  for (const auto& [key, member] : members) out.members_.emplace_back(std::string(key), member);
  return out;
}

Outline Outline::array(Outline element, Keep keep, std::function<void()> begin) {
  Outline out;
  out.kind_ = Kind::array;
  out.element_ = std::make_shared<const Outline>(std::move(element));
  out.keep_ = std::move(keep);
  out.begin_ = std::move(begin);
  return out;
}

const Outline* Outline::member(std::string_view key) const {
  for (const auto& [name, outline] : members_)
    if (name == key) return &outline;
  return nullptr;
}

void throwNotJson(std::size_t position, const nlohmann::detail::exception& error) {
  // A syntax error's message says where it lies.
  if (dynamic_cast<const Json::parse_error*>(&error))
    throw DecodeError("", std::string("not valid JSON (") + error.what() + ")");
  throw DecodeError(
      "", std::string("not valid JSON (") + error.what() + " at byte " + std::to_string(position) + ")");
}

namespace {

// Builds the kept tree from the parser's events.
class OutlineReader : public nlohmann::json_sax<Json> {
 public:
  explicit OutlineReader(const Outline& outline) : outline_(outline) {}

  Json take() {
    if (problem_) throw *problem_;
    return std::move(result_);
  }

  bool null() override { return scalar(nullptr); }
  bool boolean(bool value) override { return scalar(value); }
  bool number_integer(number_integer_t value) override { return scalar(value); }
  bool number_unsigned(number_unsigned_t value) override { return scalar(value); }
  bool number_float(number_float_t value, const string_t&) override { return scalar(value); }
  bool string(string_t& value) override { return scalar(std::move(value)); }
  bool binary(binary_t& value) override { return scalar(std::move(value)); }
  bool start_object(std::size_t) override { return open(Outline::Kind::object); }
  bool start_array(std::size_t) override { return open(Outline::Kind::array); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    if (skipped_ > 0 || problem_) return true;
    Frame& top = frames_.back();
    top.keyOutline = top.outline ? top.outline->member(name) : nullptr;
    if (top.keyOutline) top.key = std::move(name);
    return true;
  }

  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& error) override {
    throwNotJson(position, error);
  }

 private:
  // An open object or list that is kept; `outline` is null for one kept empty.
  struct Frame {
    const Outline* outline = nullptr;
    Json value;
    std::string path;
    std::string key;                      // an object's: the listed key whose value comes next
    const Outline* keyOutline = nullptr;  // its outline; null for a key that is not listed
    std::size_t index = 0;                // a list's: the elements read
  };

  // The outline of the value that comes next in the top frame and its path; false when it is
  // not kept (an unlisted key, or anything inside a container kept empty).
  bool next(const Outline*& outline, std::string& path) const {
    if (frames_.empty()) {
      outline = &outline_;
      return true;
    }
    const Frame& top = frames_.back();
    if (!top.outline) return false;
    if (top.outline->kind() == Outline::Kind::array) {
      outline = &top.outline->element();
      path = indexPath(top.path, top.index);
      return true;
    }
    if (!top.keyOutline) return false;
    outline = top.keyOutline;
    path = childPath(top.path, top.key);
    return true;
  }

  bool scalar(Json value) {
    if (skipped_ > 0 || problem_) return true;
    deliver(std::move(value));
    return true;
  }

  bool open(Outline::Kind kind) {
    if (skipped_ > 0 || problem_) {
      if (!problem_) ++skipped_;
      return true;
    }
    const Outline* outline = nullptr;
    std::string path;
    if (!next(outline, path)) {
      skipped_ = 1;
      return true;
    }
    Frame& frame = frames_.emplace_back();
    frame.value = kind == Outline::Kind::object ? Json::object() : Json::array();
    frame.path = std::move(path);
    if (outline->kind() == kind) {
      frame.outline = outline;
      if (kind == Outline::Kind::array && outline->begin()) outline->begin()();
    }
    return true;
  }

  bool close() {
    if (problem_) return true;
    if (skipped_ > 0) {
      --skipped_;
      return true;
    }
    Json value = std::move(frames_.back().value);
    frames_.pop_back();
    deliver(std::move(value));
    return true;
  }

  // Hands a whole value to the container it lies in.
  void deliver(Json value) {
    if (frames_.empty()) {
      result_ = std::move(value);
      return;
    }
    Frame& parent = frames_.back();
    if (!parent.outline) return;
    if (parent.outline->kind() == Outline::Kind::object) {
      if (parent.keyOutline) parent.value[parent.key] = std::move(value);
      return;
    }
    const std::size_t index = parent.index++;
    const Outline::Keep& keep = parent.outline->keep();
    try {
      if (!keep || keep(value, index, indexPath(parent.path, index)))
        parent.value.push_back(std::move(value));
    } catch (const DecodeError& error) {
      problem_ = error;
      frames_.clear();
      result_ = nullptr;
    }
  }

  const Outline& outline_;
  std::vector<Frame> frames_;
  std::size_t skipped_ = 0;  // depth inside a container that is passed over
  Json result_;
  std::optional<DecodeError> problem_;
};

}  // namespace

Json parseOutlined(std::string_view text, const Outline& outline) {
  OutlineReader reader(outline);
  Json::sax_parse(text.begin(), text.end(), &reader);
  return reader.take();
}

}  // namespace korvane::json
