// Trims, cuts, speed regions and annotations: the lists they leave, the undo
// steps they record, the selection and the changed flag.

#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "editing_fixture.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using test::Spans;
using test::spansOf;

void expectSpans(const Spans& actual, const Spans& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    EXPECT_NEAR(actual[i].first, expected[i].first, 1e-9) << "region " << i;
    EXPECT_NEAR(actual[i].second, expected[i].second, 1e-9) << "region " << i;
  }
}

std::vector<TrimRegionModel> trims(const Spans& spans) {
  std::vector<TrimRegionModel> list;
  for (auto [start, end] : spans) list.push_back({Uuid::generate(), start, end});
  return list;
}

std::vector<SpeedRegionModel> speeds(const Spans& spans) {
  std::vector<SpeedRegionModel> list;
  for (auto [start, end] : spans) list.push_back({Uuid::generate(), start, end, 2.0});
  return list;
}

class TrimAndSpeedTest : public test::EditingTest {
 protected:
  // Runs `edit` on `before` with something to redo, then checks the redo
  // list, the changed flag and that undoing goes back to `before`.
  template <class Region>
  void checkHistory(const std::vector<Region>& before,
                    const std::vector<Region>& (EditorState::*list)() const, bool accepted,
                    const std::function<void()>& edit) {
    armRedo();
    edit();
    EXPECT_EQ(state().hasUnsavedChanges(), accepted);
    // An accepted edit records one undo step and forgets what could be
    // redone; a refused one records nothing, so the redo list survives (and
    // redoing files one step for undo).
    EXPECT_EQ(state().redo(), !accepted);
    EXPECT_EQ(undoAll(), 1);
    expectSpans(spansOf((state().*list)()), spansOf(before));
  }
};

TEST_F(TrimAndSpeedTest, CutAtPlayhead) {
  struct Case {
    const char* name;
    double playhead;
    Spans before;
    Spans after;
  };
  const Case cases[] = {
      {"near the start", 0.2, {}, {{0, 0.7}}},
      {"near the end", 9.8, {}, {{9.3, 10}}},
      {"inside a trim, which is replaced", 3.2, {{2, 4}}, {{2, 4}}},
      {"touching the previous cut", 6.0, {{4.5, 5.5}}, {{4.5, 6.5}}},
      {"apart from another trim", 2.0, {{5, 6}}, {{1.5, 2.5}, {5, 6}}},
      {"past the end: refused", 10.6, {{1, 2}}, {{1, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditorState& s = state();
    const auto before = trims(c.before);
    s.setTrimRegions(before);
    s.clock().setCurrentTime(c.playhead);
    const bool accepted = c.playhead < s.clock().duration();
    checkHistory(before, &EditorState::trimRegions, accepted, [&] {
      const std::vector<TrimRegionModel> old = s.trimRegions();
      s.cutAtPlayhead();
      expectSpans(spansOf(s.trimRegions()), c.after);
      if (old.size() == 1 && accepted && c.after.size() == 1) {
        EXPECT_NE(s.trimRegions()[0].id, old[0].id) << "a merged trim gets a new identifier";
      }
    });
  }
}

TEST_F(TrimAndSpeedTest, AddTrimRegion) {
  struct Case {
    const char* name;
    double start, end;
    Spans before;
    Spans after;
    std::optional<std::pair<double, double>> selected;
  };
  const Case cases[] = {
      {"clamped to the recording", -2, 1, {}, {{0, 1}}, {{0, 1}}},
      {"merged with an overlapping trim", 5, 7, {{6, 9}}, {{5, 9}}, {{5, 9}}},
      {"sorted before a later trim", 1, 2, {{5, 7.5}}, {{1, 2}, {5, 7.5}}, {{1, 2}}},
      {"empty range: refused", 3, 3, {{5, 6}}, {{5, 6}}, {}},
      {"reversed range: refused", 4, 3, {}, {}, {}},
      {"empty once clamped to the recording: refused", 12, 14, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditorState& s = state();
    const auto before = trims(c.before);
    s.setTrimRegions(before);
    s.select(InspectorSelection::of(InspectorSelection::Kind::background));
    checkHistory(before, &EditorState::trimRegions, c.selected.has_value(), [&] {
      s.addTrimRegion(c.start, c.end);
      expectSpans(spansOf(s.trimRegions()), c.after);
      if (c.selected) {
        ASSERT_EQ(s.inspectorSelection().kind, InspectorSelection::Kind::trimRegion);
        auto selected =
            std::find_if(s.trimRegions().begin(), s.trimRegions().end(),
                         [&](const TrimRegionModel& t) { return t.id == s.inspectorSelection().id; });
        ASSERT_NE(selected, s.trimRegions().end());
        EXPECT_EQ(std::pair(selected->startTime, selected->endTime), *c.selected);
      } else {
        EXPECT_EQ(s.inspectorSelection().kind, InspectorSelection::Kind::background);
      }
    });
  }
}

TEST_F(TrimAndSpeedTest, TotalTrimmedDuration) {
  EditorState& s = state();
  EXPECT_EQ(s.totalTrimmedDuration(), 0.0);
  s.setTrimRegions(trims({{1, 2}, {5, 7.5}}));
  EXPECT_DOUBLE_EQ(s.totalTrimmedDuration(), 3.5);
}

TEST_F(TrimAndSpeedTest, MergingASelectedTrimMovesTheSelectionToTheMergedTrim) {
  EditorState& s = state();
  s.setTrimRegions(trims({{2, 4}, {7, 8}}));
  s.select(InspectorSelection::trimRegion(s.trimRegions()[0].id));
  s.clock().setCurrentTime(3.2);
  s.cutAtPlayhead();
  ASSERT_EQ(s.trimRegions().size(), 2u);
  EXPECT_EQ(s.inspectorSelection(), InspectorSelection::trimRegion(s.trimRegions()[0].id));

  // A merge that does not touch the selected trim leaves the selection alone.
  const InspectorSelection selected = s.inspectorSelection();
  s.clock().setCurrentTime(8.2);
  s.cutAtPlayhead();
  EXPECT_EQ(s.inspectorSelection(), selected);
}

TEST_F(TrimAndSpeedTest, AddSpeedRegion) {
  struct Case {
    const char* name;
    double at, speed;
    Spans before;
    Spans after;
  };
  const Case cases[] = {
      {"shortened at the end", 8.5, 2, {}, {{8.5, 10}}},
      {"before the start", -1, 0.5, {}, {{0, 3}}},
      {"overlaps are kept, sorted by start", 2, 3, {{3, 6}}, {{2, 5}, {3, 6}}},
      {"at the end: refused", 10, 2, {}, {}},
      {"past the end: refused", 12, 2, {{1, 2}}, {{1, 2}}},
      // Speeds outside the offered 0.25…4 are refused: 1e-300 would make an
      // export last for ever.
      {"slowest offered", 1, 0.25, {}, {{1, 4}}},
      {"fastest offered", 1, 4, {}, {{1, 4}}},
      {"slower than offered: refused", 1, 1e-300, {}, {}},
      {"faster than offered: refused", 1, 1e308, {}, {}},
      {"zero: refused", 1, 0, {}, {}},
      {"not a number: refused", 1, std::numeric_limits<double>::quiet_NaN(), {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditorState& s = state();
    const auto before = speeds(c.before);
    s.setSpeedRegions(before);
    const bool accepted = c.after.size() > c.before.size();
    checkHistory(before, &EditorState::speedRegions, accepted, [&] {
      s.addSpeedRegion(c.at, c.speed);
      expectSpans(spansOf(s.speedRegions()), c.after);
      if (!accepted) return;
      auto added = std::find_if(s.speedRegions().begin(), s.speedRegions().end(),
                                [&](const SpeedRegionModel& r) { return r.speed == c.speed; });
      ASSERT_NE(added, s.speedRegions().end()) << "the speed is stored as given";
      EXPECT_EQ(s.inspectorSelection(), InspectorSelection::speedRegion(added->id));
    });
  }
}

TEST_F(TrimAndSpeedTest, RemovingIsAnUndoStepWhenSomethingMatched) {
  EditorState& s = state();
  const auto trimList = trims({{1, 2}, {3, 4}});
  s.setTrimRegions(trimList);
  checkHistory(trimList, &EditorState::trimRegions, false, [&] {
    s.removeTrimRegion(Uuid::generate());
    expectSpans(spansOf(s.trimRegions()), {{1, 2}, {3, 4}});
  });
  s.setTrimRegions(trimList);
  checkHistory(trimList, &EditorState::trimRegions, true, [&] {
    s.removeTrimRegion(s.trimRegions()[0].id);
    expectSpans(spansOf(s.trimRegions()), {{3, 4}});
  });

  const auto speedList = speeds({{1, 2}, {3, 4}});
  s.setSpeedRegions(speedList);
  checkHistory(speedList, &EditorState::speedRegions, true, [&] {
    s.removeSpeedRegion(s.speedRegions()[1].id);
    expectSpans(spansOf(s.speedRegions()), {{1, 2}});
  });
}

// --- Annotations -------------------------------------------------------------

class AnnotationEditingTest : public test::EditingTest {};

TEST_F(AnnotationEditingTest, NewAnnotationsGetTheirKindsStartingLook) {
  struct Case {
    EditorAnnotationType type;
    double at;
    std::pair<double, double> span;
    LayerParent parent;
    double x, y, width, height, fade;
    std::function<void(const AnnotationModel&)> more;
  };
  const auto none = [](const AnnotationModel&) {};
  const Case cases[] = {
      {EditorAnnotationType::text,
       1,
       {1, 4},
       LayerParent::canvas,
       0.3,
       0.3,
       0.25,
       0.08,
       0,
       [](const AnnotationModel& a) {
         EXPECT_EQ(a.text, "Text");
         EXPECT_EQ(a.fontSize, 32);
         EXPECT_EQ(a.fontWeight, "bold");
         EXPECT_EQ(a.textAlignment, "center");
       }},
      {EditorAnnotationType::arrow,
       -5,
       {0, 3},
       LayerParent::video,
       0.3,
       0.3,
       0.2,
       0.1,
       0,
       [](const AnnotationModel& a) {
         EXPECT_EQ(a.arrowEndX, 0.15);
         EXPECT_EQ(a.arrowEndY, 0);
         EXPECT_EQ(a.strokeColorHex, "#FF3B30");
         EXPECT_EQ(a.strokeWidth, 3);
       }},
      {EditorAnnotationType::rectangle,
       0,
       {0, 3},
       LayerParent::video,
       0.3,
       0.3,
       0.2,
       0.1,
       0,
       [](const AnnotationModel& a) { EXPECT_EQ(a.fillColorHex, "#00000000"); }},
      {EditorAnnotationType::circle, 0, {0, 3}, LayerParent::video, 0.3, 0.3, 0.2, 0.1, 0, none},
      {EditorAnnotationType::blur,
       0,
       {0, 3},
       LayerParent::video,
       0.3,
       0.3,
       0.2,
       0.1,
       0,
       [](const AnnotationModel& a) { EXPECT_EQ(a.blurRadius, 1); }},
      {EditorAnnotationType::spotlight,
       9,
       {9, 10},
       LayerParent::video,
       0.3,
       0.3,
       0.2,
       0.1,
       0,
       [](const AnnotationModel& a) {
         EXPECT_EQ(a.spotlightDimColorHex, "#000000A6");
         EXPECT_EQ(a.spotlightCornerRadius, 4);
       }},
      {EditorAnnotationType::highlight,
       0,
       {0, 3},
       LayerParent::video,
       0.3,
       0.3,
       0.2,
       0.1,
       0,
       [](const AnnotationModel& a) { EXPECT_EQ(a.fillColorHex, "#FFCC0066"); }},
      {EditorAnnotationType::keyCombination,
       0,
       {0, 3},
       LayerParent::canvas,
       0.3,
       0.3,
       0.32,
       0.1,
       0,
       [](const AnnotationModel& a) {
         EXPECT_EQ(a.keyComboKeys, (std::vector{KeyComboKey::modifier(KeyComboKey::Modifier::command),
                                                KeyComboKey::text("K")}));
         EXPECT_EQ(a.keyComboStyle, KeyComboStyle::skeuomorph);
         EXPECT_EQ(a.keyComboKeyColorHex, "#2C2C2E");
       }},
      {EditorAnnotationType::image,
       0,
       {0, 3},
       LayerParent::canvas,
       0.1,
       0.1,
       0.8,
       0.8,
       0.4,
       [](const AnnotationModel& a) {
         EXPECT_EQ(a.imageFitMode, ImageFitMode::fill);
         EXPECT_EQ(a.imagePath, "");
         EXPECT_EQ(a.imageShadowBlur, 16);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(rawValue(c.type)));
    EditorState& s = state();
    s.setAnnotations({});
    s.setHasUnsavedChanges(false);
    s.addAnnotation(c.type, c.at);
    ASSERT_EQ(s.annotations().size(), 1u);
    const AnnotationModel& a = s.annotations()[0];
    EXPECT_EQ(a.type, c.type);
    EXPECT_EQ(std::pair(a.startTime, a.endTime), c.span);
    EXPECT_EQ(a.parent, c.parent);
    EXPECT_EQ(std::vector({a.x, a.y, a.width, a.height}), std::vector({c.x, c.y, c.width, c.height}));
    EXPECT_EQ(a.fadeInDuration, c.fade);
    EXPECT_EQ(a.fadeOutDuration, c.fade);
    EXPECT_EQ(a.lane, 0);
    c.more(a);
    EXPECT_EQ(s.inspectorSelection(), InspectorSelection::annotation(a.id));
    EXPECT_EQ(s.selectedAnnotationID(), a.id);
    EXPECT_TRUE(s.hasUnsavedChanges());
  }
}

TEST_F(AnnotationEditingTest, TakesTheLowestLaneFreeDuringItsSpan) {
  EditorState& s = state();
  s.addAnnotation(EditorAnnotationType::text, 1);  // [1, 4]
  s.addAnnotation(EditorAnnotationType::text, 2);  // [2, 5] overlaps it
  s.addAnnotation(EditorAnnotationType::text, 5);  // [5, 8]: only touches [2, 5]
  s.addAnnotation(EditorAnnotationType::text, 4);  // [4, 7] overlaps lanes 1 and 0, touches [1, 4]
  std::vector<int> lanes;
  for (const AnnotationModel& a : s.annotations()) lanes.push_back(a.lane);
  EXPECT_EQ(lanes, (std::vector{0, 1, 0, 2})) << "insertion order is kept";

  // Lanes 0 and 2 in use over the new span: it takes lane 1.
  std::vector<AnnotationModel> list;
  for (int lane : {0, 2}) {
    AnnotationModel a(EditorAnnotationType::text, 0, 10, LayerParent::canvas, 0, 0, 0.1, 0.1);
    a.lane = lane;
    list.push_back(a);
  }
  s.setAnnotations(list);
  s.addAnnotation(EditorAnnotationType::circle, 3);
  EXPECT_EQ(s.annotations().back().lane, 1);
}

TEST_F(AnnotationEditingTest, AddingAndRemovingAreUndoable) {
  EditorState& s = state();
  armRedo();
  s.addAnnotation(EditorAnnotationType::text, 1);
  s.addAnnotation(EditorAnnotationType::arrow, 2);
  EXPECT_FALSE(s.redo());
  const Uuid first = s.annotations()[0].id;
  const Uuid second = s.annotations()[1].id;
  ASSERT_EQ(s.selectedAnnotationID(), second);

  s.removeAnnotation(first);
  EXPECT_EQ(s.selectedAnnotationID(), second) << "removing another annotation keeps the selection";
  s.removeAnnotation(second);
  EXPECT_EQ(s.selectedAnnotationID(), std::nullopt);
  EXPECT_EQ(s.inspectorSelection(), InspectorSelection()) << "the selection never names a removed item";
  EXPECT_TRUE(s.annotations().empty());

  ASSERT_TRUE(s.undo());
  ASSERT_EQ(s.annotations().size(), 1u);
  EXPECT_EQ(s.annotations()[0].type, EditorAnnotationType::arrow);
  ASSERT_TRUE(s.undo());
  ASSERT_TRUE(s.undo());
  ASSERT_TRUE(s.undo());
  EXPECT_TRUE(s.annotations().empty());
  EXPECT_FALSE(s.undo());

  // At the end of the recording there is no room: nothing happens at all.
  s.setHasUnsavedChanges(false);
  s.addAnnotation(EditorAnnotationType::text, 12);
  EXPECT_TRUE(s.annotations().empty());
  EXPECT_FALSE(s.hasUnsavedChanges());
  EXPECT_TRUE(s.redo()) << "the redo list survives a refused add";
}

TEST_F(AnnotationEditingTest, ImageFromThePicker) {
  std::optional<fs::path> answer;
  std::vector<std::string> messages;
  open([&](EditorServices& services) {
    services.chooseImageFile = [&](const std::string& message) {
      messages.push_back(message);
      return answer;
    };
  });
  EditorState& s = state();
  s.clock().setCurrentTime(2);

  EXPECT_FALSE(s.addImageAnnotationFromPicker()) << "cancelled";
  EXPECT_TRUE(s.annotations().empty());
  EXPECT_FALSE(s.undo());
  EXPECT_FALSE(s.hasUnsavedChanges());
  EXPECT_EQ(messages, std::vector<std::string>{"Choose an image to add to the timeline"});

  test::TempDir elsewhere;
  const fs::path picture = elsewhere / "photos" / "cat.png";
  test::writeText(picture, "not really a picture");
  answer = picture;
  ASSERT_TRUE(s.addImageAnnotationFromPicker());
  ASSERT_EQ(s.annotations().size(), 1u);
  const AnnotationModel& a = s.annotations()[0];
  EXPECT_EQ(a.type, EditorAnnotationType::image);
  EXPECT_EQ(std::pair(a.startTime, a.endTime), std::pair(2.0, 5.0));
  EXPECT_EQ(a.imagePath, picture.string());
  EXPECT_EQ(s.selectedAnnotationID(), a.id);
  EXPECT_TRUE(fs::exists(picture)) << "the picture is not moved";
  EXPECT_FALSE(fs::exists(dir_ / "cat.png")) << "nor copied";

  // Without a picker (no application around) nothing can be chosen.
  open();
  EXPECT_FALSE(state().addImageAnnotationFromPicker());
}

}  // namespace
}  // namespace korvane
