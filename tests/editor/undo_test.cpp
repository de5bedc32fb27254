// Undo and redo: every user edit is one step that puts back exactly the state
// before it (identifiers, transitions, selection and the caches derived from
// the regions), slider drags make one step, and the project is marked
// changed once per edit.

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <tuple>

#include "editor_fixture.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using test::openEditor;
using test::TempDir;

const std::vector<std::string> kNoBrokenRules;

// What the editor derives from the regions and must rebuild after a step.
struct Derived {
  std::vector<std::tuple<double, AnimatableTransform, EasingType>> transform;
  EditorState::ScheduleMap schedules;
  EditorState::TextMap displayCode;
  EditorState::TrackCurves envelopes;
  std::set<Uuid> musicPlayers;
  std::set<Uuid> musicWaveforms;
  EditorState::OptionalPath bgMusicURL;

  friend bool operator==(const Derived&, const Derived&) = default;
};

Derived derivedOf(const EditorState& s) {
  Derived d;
  for (const auto& k : s.screenTransform().keyframes()) d.transform.emplace_back(k.time, k.value, k.easing);
  d.schedules = s.codeTypingSchedules();
  d.displayCode = s.codeTypingDisplayCode();
  d.envelopes = s.autoDuckEnvelopes();
  for (const auto& [id, player] : s.musicRegionPlayers())
    if (player) d.musicPlayers.insert(id);
  for (const auto& [id, waveform] : s.musicRegionWaveforms()) d.musicWaveforms.insert(id);
  d.bgMusicURL = s.bgMusicURL();
  return d;
}

template <class Element>
std::vector<Element> shifted(std::vector<Element> list, double by) {
  list.front().startTime += by;
  list.front().endTime += by;
  return list;
}

template <class Element>
std::vector<Element> plus(std::vector<Element> list, Element element) {
  list.push_back(std::move(element));
  return list;
}

class UndoTest : public ::testing::Test {
 protected:
  void SetUp() override { open(); }

  void open() {
    opened_.reset();
    package_ = std::make_unique<TempDir>();
    opened_ = openEditor(package_->path());
    state().clock().setDuration(20);
  }
  EditorState& state() { return *opened_->state; }

  // Imports `song` as a music region at `at` and waits for it.
  Uuid importMusic(double at) {
    std::optional<Uuid> id;
    bool finished = false;
    state().importBackgroundMusic(song(), at, [&](std::optional<Uuid> result) {
      id = result;
      finished = true;
    });
    EXPECT_TRUE(test::pumpUntil([&] { return finished; }));
    EXPECT_TRUE(id);
    return id.value_or(Uuid());
  }

  const fs::path& song() {
    if (song_.empty()) {
      song_ = sources_.path() / "Song.m4a";
      test::writeAudio(song_, 2.0);
    }
    return song_;
  }

  // One element of every region kind, each made by a user edit, and the zoom
  // region's transitions changed in the inspector.
  void seed() {
    EditorState& s = state();
    s.addZoomRegion(1);
    s.edit("Zoom Transitions", [&] {
      auto zooms = s.zoomRegions();
      zooms[0].transitionIn = 1.0;
      zooms[0].instantTransition = true;
      s.setZoomRegions(zooms);
    });
    s.addTrimRegion(4, 5);
    s.addSpeedRegion(6, 2);
    s.addAnnotation(EditorAnnotationType::text, 2);
    s.addCodeTypingRegionAt(3);
    s.edit([&] {
      CameraPositionModel camera;
      camera.startTime = 1;
      camera.endTime = 2;
      camera.positionX = 0.2;
      s.setCameraPositions({camera});
    });
    s.addMicGainRegion(1, 2, 0.5);
    s.addSystemGainRegion(2, 3, 1.5);
    importMusic(0);
    ASSERT_EQ(s.checkInvariants(), kNoBrokenRules);
  }

  TempDir sources_;
  fs::path song_;
  std::unique_ptr<TempDir> package_;
  std::unique_ptr<test::OpenedEditor> opened_;
};

TEST_F(UndoTest, NothingToUndoRightAfterOpening) {
  EXPECT_FALSE(state().undo());
  EXPECT_FALSE(state().redo());
  EXPECT_FALSE(state().hasUnsavedChanges());
  EXPECT_EQ(state().zoomVersion(), 0);
}

TEST_F(UndoTest, EveryEditIsOneStepThatUndoAndRedoRestoreExactly) {
  using Sel = InspectorSelection;
  struct Case {
    const char* name;
    std::function<void(EditorState&)> prepare;  // before the edit: a selection, which is not an edit
    std::function<void(EditorState&)> edit;
  };
  auto none = [](EditorState&) {};
  auto moveIn = [](EditorState& s, auto change) { s.edit("Move", [&] { change(s); }); };
  const Case cases[] = {
      // Zoom regions.
      {"zoom added", none, [](EditorState& s) { s.addZoomRegion(8); }},
      {"zoom moved", none,
       [&](EditorState& s) {
         moveIn(s, [](EditorState& s) { s.setZoomRegions(shifted(s.zoomRegions(), 0.5)); });
       }},
      {"zoom removed", [](EditorState& s) { s.select(Sel::zoomRegion(s.zoomRegions()[0].id)); },
       [](EditorState& s) { s.removeZoomRegion(s.zoomRegions()[0].id); }},
      {"zoom pasted", [](EditorState& s) { s.select(Sel::zoomRegion(s.zoomRegions()[0].id)); },
       [](EditorState& s) {
         ASSERT_TRUE(s.copySelectedToClipboard());
         s.clock().setCurrentTime(12);
         ASSERT_TRUE(s.pasteFromClipboardAtCurrentTime());
       }},
      // Trims.
      {"trim added", none, [](EditorState& s) { s.addTrimRegion(10, 11); }},
      {"trim merged by a cut", [](EditorState& s) { s.select(Sel::trimRegion(s.trimRegions()[0].id)); },
       [](EditorState& s) {
         s.clock().setCurrentTime(5.2);
         s.cutAtPlayhead();
       }},
      {"trim moved", none,
       [&](EditorState& s) {
         moveIn(s, [](EditorState& s) { s.setTrimRegions(shifted(s.trimRegions(), 2)); });
       }},
      {"trim removed", [](EditorState& s) { s.select(Sel::trimRegion(s.trimRegions()[0].id)); },
       [](EditorState& s) { s.removeTrimRegion(s.trimRegions()[0].id); }},
      // Speed regions.
      {"speed added", none, [](EditorState& s) { s.addSpeedRegion(12, 0.5); }},
      {"speed moved", none,
       [&](EditorState& s) {
         moveIn(s, [](EditorState& s) { s.setSpeedRegions(shifted(s.speedRegions(), 1)); });
       }},
      {"speed removed", [](EditorState& s) { s.select(Sel::speedRegion(s.speedRegions()[0].id)); },
       [](EditorState& s) { s.removeSpeedRegion(s.speedRegions()[0].id); }},
      // Annotations.
      {"annotation added", none, [](EditorState& s) { s.addAnnotation(EditorAnnotationType::arrow, 9); }},
      {"annotation moved", none,
       [&](EditorState& s) {
         moveIn(s, [](EditorState& s) { s.setAnnotations(shifted(s.annotations(), 1)); });
       }},
      {"annotation removed", [](EditorState& s) { s.select(Sel::annotation(s.annotations()[0].id)); },
       [](EditorState& s) { s.removeAnnotation(s.annotations()[0].id); }},
      // Code typing.
      {"code typing added", none, [](EditorState& s) { s.addCodeTypingRegionAt(9); }},
      {"code typing moved", none,
       [&](EditorState& s) {
         moveIn(s, [](EditorState& s) { s.setCodeTypingRegions(shifted(s.codeTypingRegions(), 1)); });
       }},
      {"code typing source changed", none,
       [&](EditorState& s) {
         moveIn(s, [](EditorState& s) {
           auto list = s.codeTypingRegions();
           list[0].sourceCode = "let answer = 42";
           s.setCodeTypingRegions(list);
         });
       }},
      {"code typing removed", [](EditorState& s) { s.select(Sel::codeTyping(s.codeTypingRegions()[0].id)); },
       [](EditorState& s) { s.removeCodeTypingRegion(s.codeTypingRegions()[0].id); }},
      // Camera positions.
      {"camera position added", none,
       [&](EditorState& s) {
         moveIn(s, [](EditorState& s) {
           CameraPositionModel camera;
           camera.startTime = 5;
           camera.endTime = 6;
           s.setCameraPositions(plus(s.cameraPositions(), camera));
         });
       }},
      {"camera position moved", none,
       [&](EditorState& s) {
         moveIn(s, [](EditorState& s) { s.setCameraPositions(shifted(s.cameraPositions(), 3)); });
       }},
      {"camera position removed",
       [](EditorState& s) { s.select(Sel::cameraPosition(s.cameraPositions()[0].id)); },
       [](EditorState& s) { s.removeCameraPosition(s.cameraPositions()[0].id); }},
      // Gain regions.
      {"mic gain added", none, [](EditorState& s) { s.addMicGainRegion(7, 8, 2); }},
      {"mic gain moved", none,
       [&](EditorState& s) {
         moveIn(s, [](EditorState& s) { s.setMicGainRegions(shifted(s.micGainRegions(), 1)); });
       }},
      {"mic gain removed", [](EditorState& s) { s.select(Sel::micGainRegion(s.micGainRegions()[0].id)); },
       [](EditorState& s) { s.removeMicGainRegion(s.micGainRegions()[0].id); }},
      {"system gain added", none, [](EditorState& s) { s.addSystemGainRegion(7, 8, 0.2); }},
      {"system gain moved", none,
       [&](EditorState& s) {
         moveIn(s, [](EditorState& s) { s.setSystemGainRegions(shifted(s.systemGainRegions(), 1)); });
       }},
      {"system gain removed",
       [](EditorState& s) { s.select(Sel::systemGainRegion(s.systemGainRegions()[0].id)); },
       [](EditorState& s) { s.removeSystemGainRegion(s.systemGainRegions()[0].id); }},
      // Music.
      {"music added", none, [&](EditorState&) { importMusic(10); }},
      {"music moved", none,
       [&](EditorState& s) {
         moveIn(s, [](EditorState& s) { s.setMusicRegions(shifted(s.musicRegions(), 1)); });
       }},
      {"music ducked under another music region", [&](EditorState&) { importMusic(10); },
       [&](EditorState& s) {
         moveIn(s, [](EditorState& s) {
           auto list = s.musicRegions();
           list[0].autoDuck = AutoDuck{AudioTrackRef::music(list[1].id)};
           s.setMusicRegions(list);
         });
         // The parent's loudness is measured off the main thread.
         ASSERT_TRUE(test::pumpUntil([&] { return !s.autoDuckEnvelopes().empty(); }));
       }},
      {"music removed", [](EditorState& s) { s.select(Sel::musicRegion(s.musicRegions()[0].id)); },
       [](EditorState& s) { s.removeMusicRegion(s.musicRegions()[0].id); }},
      // Setting groups.
      {"canvas changed", none,
       [](EditorState& s) {
         s.edit([&] {
           s.setBackgroundPadding(0.2);
           s.setAspectRatio(AspectRatioOption::nineBySixteen);
         });
       }},
      {"cursor changed", none, [](EditorState& s) { s.edit([&] { s.setCursorSize(2.5); }); }},
      {"click switched off", none, [](EditorState& s) { s.setClickEnabled(1234.5, false); }},
      {"caption style changed", none, [](EditorState& s) { s.edit([&] { s.setTranscriptFontSize(0.05); }); }},
      {"webcam changed", none,
       [](EditorState& s) {
         s.edit([&] {
           s.setWebcamSize(0.4);
           s.setWebcamShape("circle");
         });
       }},
      {"audio mix changed", none,
       [](EditorState& s) {
         s.edit([&] {
           s.setMicVolume(0.5);
           s.setSystemAudioAutoDuck(AutoDuck{AudioTrackRef::mic()});
         });
       }},
      {"automatic zoom settings changed", none,
       [](EditorState& s) { s.edit([&] { s.setAutoZoomScale(3); }); }},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open();
    seed();
    if (HasFatalFailure()) return;
    EditorState& s = state();
    c.prepare(s);
    s.setHasUnsavedChanges(false);
    const EditorSnapshot before = s.captureSnapshot();
    const Derived derivedBefore = derivedOf(s);
    const std::size_t steps = s.undoStack().undoCount();

    {
      test::ChangeCounter marked(s, EditorState::Property::hasUnsavedChanges);
      c.edit(s);
      EXPECT_EQ(marked.count(), 1) << "the project is marked changed once";
    }
    EXPECT_TRUE(s.hasUnsavedChanges());
    EXPECT_EQ(s.undoStack().undoCount(), steps + 1) << "one step";
    EXPECT_FALSE(s.captureSnapshot().sameContent(before));
    EXPECT_EQ(s.checkInvariants(), kNoBrokenRules) << "after the edit";
    const EditorSnapshot after = s.captureSnapshot();
    const Derived derivedAfter = derivedOf(s);

    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round == 0 ? "first undo and redo" : "second undo and redo");
      s.setHasUnsavedChanges(false);
      ASSERT_TRUE(s.undo());
      EXPECT_TRUE(s.hasUnsavedChanges());
      EXPECT_EQ(s.captureSnapshot(), before) << "undo restores ids, transitions and selection";
      EXPECT_EQ(s.checkInvariants(), kNoBrokenRules) << "after undo";
      // Ducking envelopes may wait for a loudness curve measured off the main thread.
      EXPECT_TRUE(test::pumpUntil([&] { return derivedOf(s) == derivedBefore; })) << "after undo";

      ASSERT_TRUE(s.redo());
      EXPECT_EQ(s.captureSnapshot(), after);
      EXPECT_EQ(s.checkInvariants(), kNoBrokenRules) << "after redo";
      EXPECT_TRUE(test::pumpUntil([&] { return derivedOf(s) == derivedAfter; })) << "after redo";
    }
  }
}

TEST_F(UndoTest, RestoredRegionsKeepTheirIdentifiersAndTheSelection) {
  EditorState& s = state();
  seed();
  const ZoomRegionModel zoom = s.zoomRegions()[0];
  s.select(InspectorSelection::zoomRegion(zoom.id));
  const std::int64_t version = s.zoomVersion();

  s.removeZoomRegion(zoom.id);
  EXPECT_EQ(s.inspectorSelection(), InspectorSelection()) << "the selection never names a removed item";
  EXPECT_FALSE(s.selectedZoomRegionID());
  EXPECT_TRUE(s.screenTransform().keyframes().size() <= 1u);

  ASSERT_TRUE(s.undo());
  ASSERT_EQ(s.zoomRegions().size(), 1u);
  EXPECT_EQ(s.zoomRegions()[0], zoom);
  EXPECT_EQ(s.zoomRegions()[0].transitionIn, 1.0);
  EXPECT_TRUE(s.zoomRegions()[0].instantTransition);
  EXPECT_EQ(s.selectedZoomRegionID(), zoom.id);
  EXPECT_EQ(s.inspectorSelection(), InspectorSelection::zoomRegion(zoom.id));
  EXPECT_EQ(s.zoomVersion(), version + 2) << "the transform was rebuilt after the removal and after the undo";
  EXPECT_EQ(s.checkInvariants(), kNoBrokenRules);
}

TEST_F(UndoTest, RefusedAndEmptyEditsRecordNothing) {
  EditorState& s = state();
  s.addZoomRegion(1);
  ASSERT_TRUE(s.undo());
  s.setHasUnsavedChanges(false);

  const std::function<void()> noChange[] = {
      [&] { s.addTrimRegion(3, 3); },
      [&] { s.addSpeedRegion(25, 2); },
      [&] { s.removeZoomRegion(Uuid::generate()); },
      [&] { s.removeMicGainRegion(Uuid::generate()); },
      [&] { s.removeCodeTypingRegion(Uuid::generate()); },
      [&] { s.edit([&] { s.setBackgroundPadding(s.backgroundPadding()); }); },
      [&] { s.edit([&] { s.select(InspectorSelection::of(InspectorSelection::Kind::background)); }); },
  };
  for (const auto& edit : noChange) edit();
  EXPECT_FALSE(s.hasUnsavedChanges());
  EXPECT_FALSE(s.undoStack().canUndo());
  EXPECT_TRUE(s.redo()) << "the redo list survives";
}

TEST_F(UndoTest, NestedScopesMakeOneStep) {
  EditorState& s = state();
  {
    EditScope outer = s.beginEdit("Several");
    s.addZoomRegion(1);
    s.addTrimRegion(3, 4);
    s.edit([&] { s.setWebcamSize(0.5); });
    EXPECT_FALSE(s.undo()) << "no undo while an edit is open";
    EXPECT_FALSE(s.hasUnsavedChanges()) << "marked when the outermost edit ends";
  }
  EXPECT_TRUE(s.hasUnsavedChanges());
  EXPECT_EQ(s.undoStack().undoCount(), 1u);
  EXPECT_EQ(s.undoStack().undoName(), "Several");
  ASSERT_TRUE(s.undo());
  EXPECT_TRUE(s.zoomRegions().empty());
  EXPECT_TRUE(s.trimRegions().empty());
  EXPECT_EQ(s.webcamSize(), 0.25);
  EXPECT_EQ(s.undoStack().redoName(), "Several");
}

TEST_F(UndoTest, ASliderDragIsOneStep) {
  EditorState& s = state();
  s.addZoomRegion(1);
  const double start = s.backgroundPadding();
  auto drag = [&](std::initializer_list<double> values) {
    s.beginDrag("padding");
    for (double value : values) {
      EditScope scope = s.beginEdit("Padding", "padding");
      s.setBackgroundPadding(value);
    }
    s.endDrag();
  };

  drag({0.06, 0.08, 0.1, 0.12});
  EXPECT_EQ(s.undoStack().undoCount(), 2u);
  drag({0.15, 0.2});
  EXPECT_EQ(s.undoStack().undoCount(), 3u) << "a second drag is a step of its own";

  // An edit of another kind in the middle of a drag ends the merging.
  s.beginDrag("padding");
  s.edit([&] { s.setBackgroundPadding(0.21); });
  s.addTrimRegion(3, 4);
  {
    EditScope scope = s.beginEdit("Padding", "padding");
    s.setBackgroundPadding(0.22);
  }
  s.endDrag();
  EXPECT_EQ(s.undoStack().undoCount(), 6u);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s.undo());

  ASSERT_TRUE(s.undo());
  EXPECT_EQ(s.backgroundPadding(), 0.12);
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(s.backgroundPadding(), start);
  EXPECT_EQ(s.zoomRegions().size(), 1u);
}

// A run (of the wheel on one control) makes its edits of one name one step, whatever their merge
// keys; an edit of another name in it is a step of its own, and an undo ends the joining.
TEST_F(UndoTest, AnEditRunIsOneStepPerName) {
  EditorState& s = state();
  const double start = s.backgroundPadding();
  const auto padding = [&](double value) {
    EditScope scope = s.beginEdit("Padding");
    s.setBackgroundPadding(value);
  };

  s.beginEditRun();
  for (double value : {0.06, 0.07, 0.08}) padding(value);
  EXPECT_EQ(s.undoStack().undoCount(), 1u);
  s.addTrimRegion(3, 4);  // something else, in the middle of the run
  padding(0.09);
  padding(0.1);
  EXPECT_EQ(s.undoStack().undoCount(), 3u);
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(s.backgroundPadding(), 0.08);
  padding(0.11);
  EXPECT_EQ(s.undoStack().undoCount(), 3u) << "after an undo the run starts a new step";
  s.endEditRun();
  padding(0.12);
  EXPECT_EQ(s.undoStack().undoCount(), 4u) << "the run is over";

  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s.undo());
  EXPECT_EQ(s.backgroundPadding(), 0.08);
  EXPECT_EQ(s.trimRegions().size(), 0u);
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(s.backgroundPadding(), start);
}

TEST_F(UndoTest, KeepsAtMostFiftyLevels) {
  EditorState& s = state();
  for (int i = 0; i < 60; ++i) s.addZoomRegion(i * 0.1);
  int undone = 0;
  while (s.undo()) ++undone;
  EXPECT_EQ(undone, 50);
  EXPECT_EQ(s.zoomRegions().size(), 10u);
  EXPECT_EQ(s.checkInvariants(), kNoBrokenRules);

  // A new step forgets everything that could be redone.
  s.addZoomRegion(0);
  EXPECT_FALSE(s.redo());
}

TEST_F(UndoTest, InvariantsNameWhatIsBroken) {
  EditorState& s = state();
  EXPECT_EQ(s.checkInvariants(), kNoBrokenRules);
  s.setTrimRegions({{Uuid::generate(), 4, 6}, {Uuid::generate(), 5, 7}});
  ZoomRegionModel zoom;
  zoom.startTime = 1;
  zoom.endTime = 3;
  s.setZoomRegions({zoom});
  s.setInspectorSelection(InspectorSelection::annotation(Uuid::generate()));
  const std::vector<std::string> broken = s.checkInvariants();
  ASSERT_EQ(broken.size(), 3u) << testing::PrintToString(broken);
  EXPECT_TRUE(broken[0].starts_with("the inspector selects"));
  EXPECT_EQ(broken[1], "trims 0 and 1 overlap or are out of order");
  EXPECT_EQ(broken[2], "the screen transform does not match the zoom regions");
}

}  // namespace
}  // namespace korvane
