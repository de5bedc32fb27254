// The music lane on an opened project: drops of generated audio files (and
// of files it does not take), the drop interval, adding through the file
// chooser, the edge and fade clamps, the fade ramps in the picture, and the
// pill's volume and removal menu.

#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include <chrono>

#include "ui/timeline/music_lane.h"
#include "ui/timeline/timeline_fixture.h"

namespace korvane::ui::timeline {
namespace {

using namespace std::chrono_literals;
using Part = PillLane::Part;

class MusicLaneTest : public TimelineTest {
 protected:
  void SetUp() override {
    TimelineTest::SetUp();
    viewState.setTimelineZoom(1);
    lane()->setClock([this] { return now; });
    test::writeAudio(dir / "tune.m4a", 4);
    test::writeText(dir / "notes.txt", "not music");
    QApplication::processEvents();
  }
  MusicTrackLane* lane() { return area()->musicLane(); }

  // Sends a drag entering with `file` and its drop at `at`; the drop's outcome.
  struct Outcome {
    bool enterAccepted = false;
    bool dropAccepted = false;
    Qt::DropAction action = Qt::IgnoreAction;
  };
  Outcome dropFile(const std::filesystem::path& file, QPointF at) {
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(lane(), &enter);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    drop.setAccepted(false);
    // The drop goes to the lane's handler even where the platform would not
    // deliver it after a refused entry.
    static_cast<QObject*>(lane())->event(&drop);
    return {enter.isAccepted(), drop.isAccepted(), drop.dropAction()};
  }
  bool waitForRegions(std::size_t count) {
    return test::pumpUntil([&] { return state().musicRegions().size() == count; });
  }

  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point() + 100s;
};

TEST_F(MusicLaneTest, ADroppedAudioFileIsImportedAndOtherDropsAreRefused) {
  test::LogCapture log;
  // A text file: the drag is not taken and the drop is reported as ignored.
  Outcome text = dropFile(dir / "notes.txt", QPointF(160, 14));
  EXPECT_FALSE(text.enterAccepted);
  EXPECT_FALSE(text.dropAccepted);
  EXPECT_EQ(text.action, Qt::IgnoreAction);
  EXPECT_TRUE(log.contains("Drop: not an audio file: txt"));
  // Within a second of that, even an audio file is turned away.
  now += 500ms;
  Outcome early = dropFile(dir / "tune.m4a", QPointF(160, 14));
  EXPECT_TRUE(early.enterAccepted);
  EXPECT_FALSE(early.dropAccepted);
  // Later it is taken and imported at the drop's time.
  now += 1100ms;
  Outcome taken = dropFile(dir / "tune.m4a", QPointF(160, 14));
  EXPECT_TRUE(taken.dropAccepted);
  ASSERT_TRUE(waitForRegions(1));
  const BGMusicRegionModel region = state().musicRegions()[0];
  EXPECT_DOUBLE_EQ(region.startTime, 2);
  EXPECT_NEAR(region.endTime, 6, 0.05);
  EXPECT_EQ(region.fileName, "tune");
  EXPECT_TRUE(region.fileURL.filename().string().starts_with("bgmusic-"));
  EXPECT_EQ(region.fileURL.parent_path(), dir / "Sample.korvane");
  EXPECT_EQ(state().inspectorSelection(), InspectorSelection::musicRegion(region.id));
  // Past the end of the recording the region still starts inside it.
  now += 2s;
  EXPECT_TRUE(dropFile(dir / "tune.m4a", QPointF(5000, 14)).dropAccepted);
  ASSERT_TRUE(waitForRegions(2));
  EXPECT_NEAR(state().musicRegions()[1].startTime, state().clock().duration() - 0.2, 1e-9);
  EXPECT_DOUBLE_EQ(state().musicRegions()[1].endTime, state().clock().duration());
  // A file that is not there is refused.
  now += 2s;
  EXPECT_FALSE(dropFile(dir / "gone.mp3", QPointF(160, 14)).dropAccepted);
  EXPECT_FALSE(MusicTrackLane::audioFileOf(nullptr));
}

TEST_F(MusicLaneTest, DoubleClickAndMenuAskForAFile) {
  std::vector<QString> asked;
  std::optional<std::filesystem::path> answer;
  lane()->setFileChooser([&](const QString& message) {
    asked.push_back(message);
    return answer;
  });
  send(lane(), QEvent::MouseButtonDblClick, QPointF(400, 14), Qt::LeftButton, Qt::LeftButton);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], "Select an audio file to add to the timeline");
  QApplication::processEvents();
  EXPECT_TRUE(state().musicRegions().empty());  // cancelled

  answer = dir / "tune.m4a";
  std::unique_ptr<QMenu> menu(lane()->buildMenu(QPointF(80, 14)));
  ASSERT_EQ(menu->actions().size(), 1);
  EXPECT_EQ(menu->actions()[0]->text(), "Add Music at 0:01.00…");
  menu->actions()[0]->trigger();
  ASSERT_TRUE(waitForRegions(1));
  EXPECT_DOUBLE_EQ(state().musicRegions()[0].startTime, 1);
}

TEST_F(MusicLaneTest, EdgesTrimTheFileAndFadesStayWithinHalfTheRegion) {
  state().importBackgroundMusic(dir / "tune.m4a", 2);
  ASSERT_TRUE(waitForRegions(1));
  const Uuid id = state().musicRegions()[0].id;
  // The region plays 1…5 s of a 10 s file from 2 s to 6 s.
  state().edit([&] {
    auto list = state().musicRegions();
    list[0].clipStartTime = 1;
    list[0].fileDuration = 10;
    state().setMusicRegions(list);
  });
  auto region = [&] { return state().musicRegions().at(0); };
  auto at = [&](Part part) { return pressPoint(lane(), id, part); };
  const std::size_t steps = state().undoStack().undoCount();

  // The left edge dragged far left stops at the file's start: 1 s earlier.
  QPointF from = at(Part::leftHandle);
  drag(lane(), from, {from + QPointF(-2, 0), QPointF(-400, 14)});
  EXPECT_DOUBLE_EQ(region().startTime, 1);
  EXPECT_DOUBLE_EQ(region().clipStartTime, 0);
  // Dragged right it trims the file as far as 0.2 s before the end.
  from = at(Part::leftHandle);
  drag(lane(), from, {from + QPointF(2, 0), QPointF(2000, 14)});
  EXPECT_NEAR(region().startTime, 5.8, 1e-9);
  EXPECT_NEAR(region().clipStartTime, 4.8, 1e-9);
  ASSERT_TRUE(state().undo());
  // The right edge stops at the recording's end (the file would go on).
  from = at(Part::rightHandle);
  drag(lane(), from, {from + QPointF(2, 0), QPointF(5000, 14)});
  EXPECT_DOUBLE_EQ(region().endTime, state().clock().duration());
  EXPECT_EQ(state().undoStack().undoCount(), steps + 2);

  // Fades: never beyond half the region, never below 0.
  const double length = region().endTime - region().startTime;
  from = at(Part::fadeIn);
  drag(lane(), from, {from + QPointF(2, 0), QPointF(5000, 14)});
  EXPECT_DOUBLE_EQ(region().fadeInDuration, length / 2);
  from = at(Part::fadeIn);
  drag(lane(), from, {from + QPointF(-2, 0), QPointF(-500, 14)});
  EXPECT_DOUBLE_EQ(region().fadeInDuration, 0);
  // A knob sits inside its edge also at 0.
  EXPECT_NEAR(at(Part::fadeIn).x(), region().startTime * 80 + 8, 1e-9);
  from = at(Part::fadeOut);
  drag(lane(), from, {from + QPointF(-2, 0), QPointF(-500, 14)});
  EXPECT_DOUBLE_EQ(region().fadeOutDuration, length / 2);

  // A move keeps the length and stays inside the recording (grabbed away
  // from the fade-out knob, which now sits in the middle).
  from = lane()->pillRect(id).topLeft() + QPointF(30, 11);
  drag(lane(), from, {from + QPointF(5, 0), QPointF(-3000, 14)});
  EXPECT_DOUBLE_EQ(region().startTime, 0);
  EXPECT_NEAR(region().endTime, length, 1e-9);
  EXPECT_TRUE(state().checkInvariants().empty());
}

TEST_F(MusicLaneTest, FadeRampsAreDrawnOverThePill) {
  state().importBackgroundMusic(dir / "tune.m4a", 2);
  ASSERT_TRUE(waitForRegions(1));
  state().select(InspectorSelection{});
  const Uuid id = state().musicRegions()[0].id;
  const QRectF pill = lane()->pillRect(id);
  // Near the top, a little way into each end, where a ramp darkens the pill.
  const QPoint early(static_cast<int>(pill.left() + 12), static_cast<int>(pill.top() + 4));
  const QPoint late(static_cast<int>(pill.right() - 12), static_cast<int>(pill.top() + 4));
  // The pill's waveform is read off the main thread, which on a busy machine can take longer
  // than the lane stays still: pictures are taken once it has come and the lane has stopped
  // changing.
  ASSERT_TRUE(test::pumpUntil([&] {
    const auto& waveforms = state().musicRegionWaveforms();
    const auto waveform = waveforms.find(id);
    return waveform != waveforms.end() && waveform->second && waveform->second->isLoaded();
  }));
  const auto settled = [&] {
    QImage last = lane()->grab().toImage();
    for (int still = 0, tries = 0; still < 3 && tries < 100; ++tries) {
      QTest::qWait(50);
      QImage next = lane()->grab().toImage();
      still = next == last ? still + 1 : 0;
      last = std::move(next);
    }
    return last;
  };
  const QImage before = settled();
  state().edit([&] {
    auto list = state().musicRegions();
    list[0].fadeInDuration = 1;
    list[0].fadeOutDuration = 1;
    state().setMusicRegions(list);
  });
  const QImage after = settled();
  for (QPoint p : {early, late}) {
    EXPECT_LT(after.pixelColor(p).lightness() + 20, before.pixelColor(p).lightness())
        << p.x() << " " << before.pixelColor(p).name().toStdString() << " "
        << after.pixelColor(p).name().toStdString();
  }
  // The middle of the pill is not darkened.
  const QPoint middle(static_cast<int>(pill.center().x()), static_cast<int>(pill.top() + 4));
  EXPECT_NEAR(after.pixelColor(middle).lightness(), before.pixelColor(middle).lightness(), 3);
}

TEST_F(MusicLaneTest, VolumePresetsAndRemovalAreUndoable) {
  state().importBackgroundMusic(dir / "tune.m4a", 2);
  ASSERT_TRUE(waitForRegions(1));
  const BGMusicRegionModel region = state().musicRegions()[0];
  std::unique_ptr<QMenu> menu(lane()->buildMenu(lane()->pillRect(region.id).center()));
  ASSERT_EQ(menu->actions().size(), 3);
  EXPECT_EQ(menu->actions()[2]->text(), "Remove Music");
  QMenu* volumes = actionNamed(menu.get(), "Volume")->menu();
  std::vector<QString> titles;
  for (QAction* a : volumes->actions()) titles.push_back(a->text());
  EXPECT_EQ(titles, (std::vector<QString>{"10%", "25%", "50%", "75%", "100%"}));
  actionNamed(volumes, "75%")->trigger();
  EXPECT_DOUBLE_EQ(state().musicRegions()[0].volume, 0.75);
  menu.reset(lane()->buildMenu(lane()->pillRect(region.id).center()));
  actionNamed(menu.get(), "Remove Music")->trigger();
  EXPECT_TRUE(state().musicRegions().empty());
  // The package's copy stays while Undo can bring the region back.
  EXPECT_TRUE(std::filesystem::exists(region.fileURL));
  ASSERT_TRUE(state().undo());
  ASSERT_EQ(state().musicRegions().size(), 1u);
  EXPECT_DOUBLE_EQ(state().musicRegions()[0].volume, 0.75);
}

}  // namespace
}  // namespace korvane::ui::timeline
