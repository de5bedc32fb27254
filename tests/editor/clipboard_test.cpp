// The timeline clipboard: copy the selected element, paste duplicates at the
// playhead, paste the look onto the selected element of the same kind.

#include <gtest/gtest.h>

#include "editing_fixture.h"

namespace korvane {
namespace {

// Gives every region the display text "<source>!" and no events.
class EchoTypist : public TypingScheduler {
 public:
  TypingSchedule buildSchedule(const std::string& source, double, double, std::uint64_t, double,
                               double) const override {
    return {source + "!", {{0.5, 1, {}}}, 0.5};
  }
};

// What the tests need to know of one kind of element: its list, its
// selection, a look to tell copies apart, and where it is placed.
struct ZoomKind {
  using Element = ZoomRegionModel;
  static const auto& list(const EditorState& s) { return s.zoomRegions(); }
  static void setList(EditorState& s, std::vector<Element> l) { s.setZoomRegions(std::move(l)); }
  static InspectorSelection selection(const Uuid& id) { return InspectorSelection::zoomRegion(id); }
  static void paint(Element& e, int look) {
    e.zoomScale = 1.5 + look;
    e.focusX = 0.1 * look;
    e.instantTransition = look % 2 == 1;
  }
  static bool sameLook(const Element& a, const Element& b) {
    return a.zoomScale == b.zoomScale && a.focusX == b.focusX && a.instantTransition == b.instantTransition;
  }
};

struct SpeedKind {
  using Element = SpeedRegionModel;
  static const auto& list(const EditorState& s) { return s.speedRegions(); }
  static void setList(EditorState& s, std::vector<Element> l) { s.setSpeedRegions(std::move(l)); }
  static InspectorSelection selection(const Uuid& id) { return InspectorSelection::speedRegion(id); }
  static void paint(Element& e, int look) { e.speed = 0.5 + look; }
  static bool sameLook(const Element& a, const Element& b) { return a.speed == b.speed; }
};

struct CameraKind {
  using Element = CameraPositionModel;
  static const auto& list(const EditorState& s) { return s.cameraPositions(); }
  static void setList(EditorState& s, std::vector<Element> l) { s.setCameraPositions(std::move(l)); }
  static InspectorSelection selection(const Uuid& id) { return InspectorSelection::cameraPosition(id); }
  static void paint(Element& e, int look) {
    e.positionX = 0.1 * look;
    e.opacity = 0.2 * look;
    e.shape = look % 2 ? "vertical" : "original";
  }
  static bool sameLook(const Element& a, const Element& b) {
    return a.positionX == b.positionX && a.opacity == b.opacity && a.shape == b.shape;
  }
};

struct AnnotationKind {
  using Element = AnnotationModel;
  static const auto& list(const EditorState& s) { return s.annotations(); }
  static void setList(EditorState& s, std::vector<Element> l) { s.setAnnotations(std::move(l)); }
  static InspectorSelection selection(const Uuid& id) { return InspectorSelection::annotation(id); }
  static void paint(Element& e, int look) {
    e.type = EditorAnnotationType::rectangle;
    e.strokeColorHex = look % 2 ? "#00FF00" : "#0000FF";
    e.rectangleCornerRadius = look;
    e.x = 0.1 * look;  // placement: never transferred by paste-properties
    e.lane = look;
  }
  static bool sameLook(const Element& a, const Element& b) {
    return a.strokeColorHex == b.strokeColorHex && a.rectangleCornerRadius == b.rectangleCornerRadius;
  }
};

struct CodeTypingKind {
  using Element = CodeTypingRegionModel;
  static const auto& list(const EditorState& s) { return s.codeTypingRegions(); }
  static void setList(EditorState& s, std::vector<Element> l) { s.setCodeTypingRegions(std::move(l)); }
  static InspectorSelection selection(const Uuid& id) { return InspectorSelection::codeTyping(id); }
  static void paint(Element& e, int look) {
    e.sourceCode = "print(" + std::to_string(look) + ")";
    e.language = CodeLanguage::python;
    e.x = 0.1 * look;  // placement
  }
  static bool sameLook(const Element& a, const Element& b) {
    return a.sourceCode == b.sourceCode && a.language == b.language;
  }
};

template <class Kind>
class ClipboardTest : public test::EditingTest {
 protected:
  using Element = typename Kind::Element;
  void SetUp() override {
    open([](EditorServices& services) { services.typingScheduler = std::make_shared<EchoTypist>(); });
  }
  // Adds an element spanning [start, end) with the given look.
  Element add(double start, double end, int look) {
    Element e;
    e.startTime = start;
    e.endTime = end;
    Kind::paint(e, look);
    auto l = Kind::list(state());
    l.push_back(e);
    Kind::setList(state(), l);
    return e;
  }
  const Element* find(const Uuid& id) {
    for (const Element& e : Kind::list(state())) {
      if (e.id == id) return &e;
    }
    return nullptr;
  }
};

using Kinds = ::testing::Types<ZoomKind, SpeedKind, CameraKind, AnnotationKind, CodeTypingKind>;
TYPED_TEST_SUITE(ClipboardTest, Kinds);

TYPED_TEST(ClipboardTest, CopyAndPasteAtThePlayhead) {
  EditorState& s = this->state();
  const auto original = this->add(2, 6, 1);
  s.select(TypeParam::selection(original.id));
  ASSERT_TRUE(s.copySelectedToClipboard());
  ASSERT_TRUE(s.timelineClipboard());
  EXPECT_FALSE(s.hasUnsavedChanges()) << "copying changes nothing";

  // The copied element may go; the clipboard keeps its copy.
  s.edit([&] { TypeParam::setList(s, {}); });
  s.clock().setCurrentTime(8);  // 2 s before the end of the 10 s recording
  const std::int64_t zoomVersion = s.zoomVersion();
  (void)zoomVersion;  // looked at for zoom regions only
  std::vector<Uuid> pasted;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(s.pasteFromClipboardAtCurrentTime());
    ASSERT_EQ(TypeParam::list(s).size(), pasted.size() + 1);
    const auto& copy = TypeParam::list(s).back();
    EXPECT_NE(copy.id, original.id);
    EXPECT_EQ(std::pair(copy.startTime, copy.endTime), std::pair(8.0, 12.0))
        << "not clamped to the recording";
    EXPECT_TRUE(TypeParam::sameLook(copy, original));
    EXPECT_EQ(s.inspectorSelection(), TypeParam::selection(copy.id));
    pasted.push_back(copy.id);
  }
  EXPECT_NE(pasted[0], pasted[1]);
  EXPECT_TRUE(s.hasUnsavedChanges());

  if constexpr (std::is_same_v<TypeParam, ZoomKind>) {
    EXPECT_GT(s.zoomVersion(), zoomVersion) << "the transform follows the pasted regions";
  }
  if constexpr (std::is_same_v<TypeParam, AnnotationKind>) {
    EXPECT_EQ(TypeParam::list(s).back().lane, original.lane) << "the source's lane";
    EXPECT_EQ(TypeParam::list(s).back().x, original.x);
  }
  if constexpr (std::is_same_v<TypeParam, CodeTypingKind>) {
    EXPECT_EQ(s.codeTypingDisplayCode().at(pasted[1]), original.sourceCode + "!") << "typed at once";
    EXPECT_EQ(TypeParam::list(s).back().x, original.x);
  }

  // Each paste is an undo step.
  ASSERT_TRUE(s.undo());
  ASSERT_EQ(TypeParam::list(s).size(), 1u);
  EXPECT_EQ(TypeParam::list(s)[0].id, pasted[0]);
  ASSERT_TRUE(s.undo());
  EXPECT_TRUE(TypeParam::list(s).empty());
  EXPECT_EQ(s.checkInvariants(), std::vector<std::string>{});
}

TYPED_TEST(ClipboardTest, PasteTheLookOntoTheSelectedElement) {
  EditorState& s = this->state();
  const auto source = this->add(2, 6, 1);
  const auto target = this->add(7, 8, 2);
  s.select(TypeParam::selection(source.id));
  ASSERT_TRUE(s.copySelectedToClipboard());
  s.select(TypeParam::selection(target.id));
  const std::int64_t zoomVersion = s.zoomVersion();
  (void)zoomVersion;  // looked at for zoom regions only

  ASSERT_TRUE(s.pastePropertiesIntoSelected());
  const auto* changed = this->find(target.id);
  ASSERT_NE(changed, nullptr) << "the target keeps its identifier";
  EXPECT_TRUE(TypeParam::sameLook(*changed, source));
  EXPECT_EQ(std::pair(changed->startTime, changed->endTime), std::pair(7.0, 8.0));
  EXPECT_EQ(s.inspectorSelection(), TypeParam::selection(target.id));
  EXPECT_TRUE(s.hasUnsavedChanges());
  EXPECT_EQ(TypeParam::list(s).size(), 2u);

  if constexpr (std::is_same_v<TypeParam, ZoomKind>) {
    EXPECT_EQ(s.zoomVersion(), zoomVersion + 1);
  }
  if constexpr (std::is_same_v<TypeParam, AnnotationKind> || std::is_same_v<TypeParam, CodeTypingKind>) {
    EXPECT_EQ(changed->x, target.x) << "the place in the frame stays";
  }
  if constexpr (std::is_same_v<TypeParam, AnnotationKind>) {
    EXPECT_EQ(changed->lane, target.lane);
  }
  if constexpr (std::is_same_v<TypeParam, CodeTypingKind>) {
    EXPECT_EQ(s.codeTypingDisplayCode().at(target.id), source.sourceCode + "!") << "the cache follows";
  }

  // Nothing to paste onto: the selected element is gone.
  TypeParam::setList(s, {});
  s.setHasUnsavedChanges(false);
  EXPECT_FALSE(s.pastePropertiesIntoSelected());
  EXPECT_FALSE(s.hasUnsavedChanges());
}

class ClipboardRefusalTest : public test::EditingTest {};

TEST_F(ClipboardRefusalTest, NothingHappensWhenThereIsNothingToDo) {
  EditorState& s = state();
  EXPECT_FALSE(s.pasteFromClipboardAtCurrentTime()) << "empty clipboard";
  EXPECT_FALSE(s.pastePropertiesIntoSelected());

  ZoomRegionModel zoom;
  zoom.startTime = 1;
  zoom.endTime = 3;
  s.setZoomRegions({zoom});
  s.select(InspectorSelection::zoomRegion(zoom.id));
  ASSERT_TRUE(s.copySelectedToClipboard());
  const auto copied = s.timelineClipboard();

  // Selections that cannot be copied leave the clipboard as it was.
  TrimRegionModel trim{Uuid::generate(), 1, 2};
  s.setTrimRegions({trim});
  for (const InspectorSelection& selection :
       {InspectorSelection::trimRegion(trim.id), InspectorSelection::musicRegion(Uuid::generate()),
        InspectorSelection::micGainRegion(Uuid::generate()),
        InspectorSelection::of(InspectorSelection::Kind::background), InspectorSelection(),
        InspectorSelection::annotation(Uuid::generate())}) {
    s.select(selection);
    EXPECT_FALSE(s.copySelectedToClipboard());
    EXPECT_EQ(s.timelineClipboard(), copied);
  }

  // Properties go only onto an element of the same kind.
  SpeedRegionModel speed;
  speed.endTime = 1;
  s.setSpeedRegions({speed});
  s.select(InspectorSelection::speedRegion(speed.id));
  EXPECT_FALSE(s.pastePropertiesIntoSelected());
  EXPECT_EQ(s.speedRegions()[0], speed);

  // ... and between annotations only of the same type.
  AnnotationModel rectangle(EditorAnnotationType::rectangle, 0, 4, LayerParent::video, 0.3, 0.3, 0.2, 0.1);
  rectangle.strokeColorHex = "#00FF00";
  AnnotationModel text(EditorAnnotationType::text, 0, 4, LayerParent::canvas, 0.3, 0.3, 0.25, 0.08);
  AnnotationModel otherRectangle(EditorAnnotationType::rectangle, 5, 6, LayerParent::video, 0.5, 0.5, 0.1,
                                 0.1);
  s.setAnnotations({rectangle, text, otherRectangle});
  s.select(InspectorSelection::annotation(rectangle.id));
  ASSERT_TRUE(s.copySelectedToClipboard());
  s.select(InspectorSelection::annotation(text.id));
  s.setHasUnsavedChanges(false);
  EXPECT_FALSE(s.pastePropertiesIntoSelected());
  EXPECT_EQ(s.annotations()[1], text);
  EXPECT_FALSE(s.hasUnsavedChanges());
  s.select(InspectorSelection::annotation(otherRectangle.id));
  EXPECT_TRUE(s.pastePropertiesIntoSelected());
  EXPECT_EQ(s.annotations()[2].strokeColorHex, "#00FF00");
  EXPECT_EQ(s.annotations()[2].x, 0.5);

  // A carried element that ends before it starts is never pasted.
  ZoomRegionModel reversed;
  reversed.startTime = 5;
  reversed.endTime = 4;
  s.setZoomRegions({reversed});
  s.select(InspectorSelection::zoomRegion(reversed.id));
  ASSERT_TRUE(s.copySelectedToClipboard());
  EXPECT_FALSE(s.pasteFromClipboardAtCurrentTime());
  EXPECT_EQ(s.zoomRegions().size(), 1u);

  // Nor a zoom region too short to hold its two transitions.
  ZoomRegionModel blink;
  blink.startTime = 5;
  blink.endTime = 5.05;
  s.setZoomRegions({blink});
  s.select(InspectorSelection::zoomRegion(blink.id));
  ASSERT_TRUE(s.copySelectedToClipboard());
  s.setHasUnsavedChanges(false);
  EXPECT_FALSE(s.pasteFromClipboardAtCurrentTime());
  EXPECT_EQ(s.zoomRegions(), std::vector<ZoomRegionModel>{blink});
  EXPECT_FALSE(s.hasUnsavedChanges());
}

}  // namespace
}  // namespace korvane
