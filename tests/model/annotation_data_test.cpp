#include "model/annotation_data.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/annotation.h"

namespace korvane {
namespace {

using json::DecodeError;
using json::Json;
using Mod = KeyComboKey::Modifier;

// The 17 required keys of a stored annotation.
Json requiredOnly(const char* type = "rectangle") {
  return json::parse(std::string(R"({"id":"6F0C2B1E-0000-4000-8000-000000000001","type":")") + type +
                     R"(","startTime":1,"endTime":4,"x":0.1,"y":0.2,"width":0.3,"height":0.4,
                        "text":"Hi","fontSize":24,"fontWeight":"bold","textColorHex":"#FFFFFF",
                        "strokeColorHex":"#FF3B30","strokeWidth":3,"fillColorHex":"#00000000",
                        "arrowEndX":0,"arrowEndY":0})");
}

AnnotationModel load(const Json& stored) {
  auto model = AnnotationData::fromJson(stored, "a").toModel();
  if (!model) throw std::runtime_error("annotation was dropped");
  return *model;
}

TEST(AnnotationData, RequiredKeysAloneGiveTheInitialValues) {
  const AnnotationModel m = load(requiredOnly());
  AnnotationModel expected(EditorAnnotationType::rectangle, 1, 4, LayerParent::canvas, 0.1, 0.2, 0.3, 0.4);
  expected.id = m.id;
  expected.text = "Hi";
  expected.fontSize = 24;
  EXPECT_EQ(m, expected);
  EXPECT_EQ(m.keyComboKeys, (std::vector{KeyComboKey::modifier(Mod::command), KeyComboKey::text("K")}));

  // Writing always gives all 48 keys.
  EXPECT_EQ(AnnotationData::fromModel(m).toJson().size(), 48u);
}

TEST(AnnotationData, KeyTextsAndLenientValues) {
  Json stored = requiredOnly();
  stored["keyComboKeys"] = {"mod:command", "mod:hyper", "text:V", "K"};
  stored["parent"] = "Video";
  stored["imageFitMode"] = "Fit";
  stored["keyComboStyle"] = "";
  stored["keyComboKeyColorHex"] = "";
  stored["keyComboBorderColorHex"] = "#123456";
  AnnotationModel m = load(stored);
  EXPECT_EQ(m.keyComboKeys, (std::vector{KeyComboKey::modifier(Mod::command), KeyComboKey::text("V")}));
  EXPECT_EQ(m.parent, LayerParent::canvas);
  EXPECT_EQ(m.imageFitMode, ImageFitMode::fill);
  EXPECT_EQ(m.keyComboStyle, KeyComboStyle::skeuomorph);
  EXPECT_EQ(m.keyComboKeyColorHex, "#2C2C2E");
  EXPECT_EQ(m.keyComboBorderColorHex, "#123456");

  // "text:" alone is a text key with empty text; keys that all fail keep the initial ones.
  stored["keyComboKeys"] = {"text:", "mod:Command"};
  EXPECT_EQ(load(stored).keyComboKeys, std::vector{KeyComboKey::text("")});
  stored["keyComboKeys"] = {"command", "mod:"};
  EXPECT_EQ(load(stored).keyComboKeys,
            (std::vector{KeyComboKey::modifier(Mod::command), KeyComboKey::text("K")}));

  stored["parent"] = "video";
  stored["imageFitMode"] = "stretch";
  stored["keyComboStyle"] = "glass";
  m = load(stored);
  EXPECT_EQ(m.parent, LayerParent::video);
  EXPECT_EQ(m.imageFitMode, ImageFitMode::stretch);
  EXPECT_EQ(m.keyComboStyle, KeyComboStyle::glass);

  // A lane the timeline cannot show as a row is brought into range.
  stored["lane"] = -3;
  EXPECT_EQ(load(stored).lane, 0);
  stored["lane"] = 1e12;
  EXPECT_EQ(load(stored).lane, std::numeric_limits<int>::max());
}

TEST(AnnotationData, UnknownTypeYieldsNoAnnotationAndIdsAreNeverReused) {
  EXPECT_FALSE(AnnotationData::fromJson(requiredOnly("sticker"), "a").toModel());
  EXPECT_FALSE(AnnotationData::fromJson(requiredOnly("Text"), "a").toModel());
  const Json stored = requiredOnly("text");
  const AnnotationModel first = load(stored);
  const AnnotationModel second = load(stored);
  EXPECT_NE(first.id, second.id);
  EXPECT_NE(first.id.toString(), stored["id"]);
}

TEST(AnnotationData, FailuresNameTheKey) {
  struct Case {
    const char* key;
    Json value;  // a discarded value removes the key
    const char* message;
  } cases[] = {
      {"fontWeight", Json(Json::value_t::discarded), "a.fontWeight: required key is missing"},
      {"fontWeight", nullptr, "a.fontWeight: required key is null"},
      {"type", 3, "a.type: expected string, found integer"},
      {"lane", 1.5, "a.lane: expected an integer, found a fraction"},
      {"lane", "1", "a.lane: expected integer, found string"},
      {"textItalic", "yes", "a.textItalic: expected boolean, found string"},
      {"keyComboKeys", "mod:command", "a.keyComboKeys: expected array, found string"},
      {"keyComboKeys", Json::array({"mod:command", 2}), "a.keyComboKeys[1]: expected string, found integer"},
      {"parent", false, "a.parent: expected string, found boolean"},
  };
  for (const auto& c : cases) {
    Json stored = requiredOnly();
    if (c.value.is_discarded())
      stored.erase(c.key);
    else
      stored[c.key] = c.value;
    try {
      AnnotationData::fromJson(stored, "a");
      ADD_FAILURE() << "accepted " << c.key;
    } catch (const DecodeError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// One annotation of every type, with every field away from its initial value.
std::vector<AnnotationModel> everyKind() {
  std::vector<AnnotationModel> out;
  int n = 0;
  for (const auto type : kAllEditorAnnotationTypes) {
    const double k = ++n;
    AnnotationModel m(type, k, k + 2.5, n % 2 ? LayerParent::video : LayerParent::canvas, 0.01 * k, 0.02 * k,
                      0.3, 0.1 + 0.01 * k);
    m.text = "Line " + std::to_string(n) + "\n\"quoted\" ünïcode";
    m.fontSize = 18.5 + k;
    m.fontWeight = "regular";
    m.textColorHex = "#ABCDEF";
    m.textAlignment = "left";
    m.textItalic = true;
    m.showBorder = true;
    m.borderColorHex = "#112233";
    m.borderWidth = 3.25;
    m.strokeColorHex = "#00FF00";
    m.strokeWidth = 5;
    m.fillColorHex = "#FF000080";
    m.rectangleCornerRadius = 6;
    m.arrowEndX = -0.2;
    m.arrowEndY = 0.1 * k;
    m.lane = n;
    m.fadeInDuration = 0.4;
    m.fadeOutDuration = 0.7;
    m.blurRadius = 12;
    m.spotlightDimColorHex = "#00000080";
    m.spotlightCornerRadius = 9;
    m.keyComboStyle = kAllKeyComboStyles[n % kAllKeyComboStyles.size()];
    m.keyComboKeyColorHex = "#010203";
    m.keyComboModifierColorHex = "#040506";
    m.keyComboTextColorHex = "#070809";
    m.keyComboBorderColorHex = "#0A0B0C";
    m.imagePath = "/home/user/Pictures/slide " + std::to_string(n) + ".png";
    m.imageFitMode = kAllImageFitModes[n % kAllImageFitModes.size()];
    m.imageCornerRadius = 10;
    m.imageShadowEnabled = true;
    m.imageShadowOpacity = 0.25;
    m.imageShadowBlur = 30;
    m.kenBurnsStartScale = 1.2;
    m.kenBurnsEndScale = 1.8;
    m.kenBurnsStartFocusX = 0.1;
    m.kenBurnsStartFocusY = 0.2;
    m.kenBurnsEndFocusX = 0.9;
    m.kenBurnsEndFocusY = 0.8;
    out.push_back(m);
  }
  // Every modifier, plus text keys (an empty and a multi-character one).
  auto& combo = out[7];
  EXPECT_EQ(combo.type, EditorAnnotationType::keyCombination);
  combo.keyComboKeys.clear();
  for (const auto mod : kAllKeyComboModifiers) combo.keyComboKeys.push_back(KeyComboKey::modifier(mod));
  combo.keyComboKeys.push_back(KeyComboKey::text("K"));
  combo.keyComboKeys.push_back(KeyComboKey::text(""));
  combo.keyComboKeys.push_back(KeyComboKey::text("F12"));
  return out;
}

TEST(AnnotationData, EveryKindRoundTripsThroughJson) {
  for (const AnnotationModel& original : everyKind()) {
    const AnnotationData stored = AnnotationData::fromModel(original);
    EXPECT_EQ(stored.id, original.id.toString());
    const Json written = json::parse(json::dump(stored.toJson()));
    const AnnotationData reread = AnnotationData::fromJson(written, "a");
    EXPECT_EQ(reread, stored);
    auto back = reread.toModel();
    ASSERT_TRUE(back);
    EXPECT_NE(back->id, original.id);
    back->id = original.id;
    EXPECT_EQ(*back, original) << written.dump();
  }

  const Json keys = AnnotationData::fromModel(everyKind()[7]).toJson()["keyComboKeys"];
  EXPECT_EQ(keys, Json::parse(R"(["mod:command","mod:option","mod:shift","mod:control","mod:fn",
      "mod:escape","mod:tab","mod:return","mod:delete","mod:space","mod:arrowUp","mod:arrowDown",
      "mod:arrowLeft","mod:arrowRight","text:K","text:","text:F12"])"));
}

}  // namespace
}  // namespace korvane
