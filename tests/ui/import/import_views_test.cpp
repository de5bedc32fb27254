// The import's windows: the report's sections, counts, notes and header, its two keys; the
// progress window's bar and cancel.

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "ui/import/import_progress_view.h"
#include "ui/import/import_report_view.h"

namespace korvane::ui {
namespace {

QStringList texts(QWidget* parent, const char* name) {
  QStringList out;
  if (!parent) return out;
  for (QLabel* label : parent->findChildren<QLabel*>(name)) out << label->text();
  return out;
}

ImportReport eightLines(const std::string& package) {
  ImportReport report;
  report.sessionURL = "/home/someone/.local/share/Velmora/Recordings/InProgress/" + package;
  for (int i = 1; i <= 8; ++i) report.unsupported.push_back("Feature " + std::to_string(i));
  return report;
}

TEST(ImportReportView, ShowsOnlyTheSectionsThatHaveRows) {
  ImportReportView view(eightLines("recording-2025-03-04_15-07-30"), {}, {});
  view.show();
  EXPECT_EQ(view.windowTitle(), "Import from Screen Studio");
  EXPECT_EQ(texts(&view, "title"), QStringList{"Imported from Screen Studio"});
  EXPECT_EQ(view.findChild<QLabel*>("packageName")->text(), "recording-2025-03-04_15-07-30");
  EXPECT_EQ(view.findChild<QWidget*>("section:Imported"), nullptr);
  EXPECT_EQ(view.findChild<QWidget*>("section:Partial"), nullptr);
  EXPECT_EQ(view.findChild<QWidget*>("section:Not copied"), nullptr);
  QWidget* unsupported = view.findChild<QWidget*>("section:Not supported");
  ASSERT_NE(unsupported, nullptr);
  EXPECT_EQ(texts(unsupported, "heading"), QStringList{"Not supported"});
  EXPECT_EQ(texts(unsupported, "count"), QStringList{"(8)"});
  EXPECT_EQ(texts(unsupported, "row").size(), 8);
  EXPECT_EQ(texts(unsupported, "row").front(), QString::fromUtf8("\u2022 Feature 1"));
  EXPECT_TRUE(texts(unsupported, "note").isEmpty());
}

TEST(ImportReportView, PartialRowsCarryTheirNoteAndFileNamesStayPlainText) {
  ImportReport report = eightLines("recording-1");
  report.imported = {"Shadow"};
  report.partial = {{"Multiple scenes", "Merged into one timeline."}};
  report.skipped = {{"<b>bold</b>.mp4", "A symbolic link; links in a bundle are not followed."}};
  ImportReportView view(report, {}, {});
  view.show();
  QWidget* partial = view.findChild<QWidget*>("section:Partial");
  ASSERT_NE(partial, nullptr);
  EXPECT_EQ(texts(partial, "row"), QStringList{QString::fromUtf8("\u2022 Multiple scenes")});
  auto* note = partial->findChild<QLabel*>("note");
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->text(), "Merged into one timeline.");
  EXPECT_EQ(note->contentsMargins().left(), 12);
  auto* row = partial->findChild<QLabel*>("row");
  EXPECT_GT(note->mapTo(&view, QPoint(0, 0)).y(), row->mapTo(&view, QPoint(0, 0)).y());
  EXPECT_EQ(texts(view.findChild<QWidget*>("section:Imported"), "count"), QStringList{"(1)"});
  QWidget* skipped = view.findChild<QWidget*>("section:Not copied");
  ASSERT_NE(skipped, nullptr);
  auto* file = skipped->findChild<QLabel*>("row");
  EXPECT_EQ(file->textFormat(), Qt::PlainText);
  EXPECT_EQ(file->text(), QString::fromUtf8("\u2022 <b>bold</b>.mp4"));
}

TEST(ImportReportView, ALongPackageNameStaysOnOneLineShortenedInTheMiddle) {
  const std::string name = "recording-" + std::string(200, 'x') + "-the-end";
  ImportReportView view(eightLines(name), {}, {});
  view.show();
  auto* label = view.findChild<MiddleElidedLabel*>("packageName");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->fullText().toStdString(), name);
  EXPECT_TRUE(label->text().startsWith("recording-"));
  EXPECT_TRUE(label->text().endsWith("the-end"));
  EXPECT_TRUE(label->text().contains(QChar(0x2026)));
  EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
  EXPECT_LE(label->height(), 2 * label->fontMetrics().height());
  EXPECT_EQ(view.width(), 600);
}

TEST(ImportReportView, EscapeClosesAndReturnOpens) {
  int opened = 0;
  int closed = 0;
  ImportReportView view(
      eightLines("recording-1"), [&] { ++opened; }, [&] { ++closed; });
  view.show();
  QTest::keyClick(&view, Qt::Key_Escape);
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(opened, 0);
  QTest::keyClick(&view, Qt::Key_Return);
  EXPECT_EQ(opened, 1);
  view.findChild<QPushButton*>("closeButton")->click();
  EXPECT_EQ(closed, 2);
  view.findChild<QPushButton*>("openInEditorButton")->click();
  EXPECT_EQ(opened, 2);
}

TEST(ImportProgressView, ShowsHowFarAndCancels) {
  int cancels = 0;
  ImportProgressView view("Demo.screenstudio", [&] { ++cancels; });
  view.show();
  for (const auto& [given, shown] :
       std::vector<std::pair<double, double>>{{0.25, 0.25}, {1.5, 1.0}, {-1, 0.0}}) {
    view.setProgress(given);
    EXPECT_EQ(view.progress(), shown) << given;
  }
  QTest::keyClick(&view, Qt::Key_Escape);
  EXPECT_EQ(cancels, 1);
  EXPECT_TRUE(view.isVisible()) << "it stays until the import has stopped";
  EXPECT_FALSE(view.findChild<QPushButton*>("cancelButton")->isEnabled());
}

}  // namespace
}  // namespace korvane::ui
