// The narration sheet's speech model gate over a stand-in store that the tests drive: the
// decision at opening, the consent's size and source, the download's byte and percent texts,
// cancelling (reports and ends that come later change nothing), failure and retry, and closing
// during a download.

#include <QApplication>
#include <QKeyEvent>
#include <QProgressBar>

#include "narration_fixture.h"

namespace korvane::test {
namespace {

using Gate = NarrationDialog::GateState;
using Page = NarrationDialog::Page;

tts::Manifest manifest(std::int64_t totalBytes) {
  tts::Manifest m;
  m.schemaVersion = 1;
  m.repo = "velmora/speech-models";
  m.revision = "main";
  m.totalBytes = totalBytes;
  return m;
}

TEST(SpeechModelGate, DecidesWhenTheSheetOpens) {
  NarrationProject project;
  {
    auto dialog = project.open(false);
    EXPECT_EQ(dialog->page(), Page::checking);
    ASSERT_TRUE(pumpUntil([&] { return dialog->gateState() != Gate::checking; }));
    EXPECT_EQ(dialog->gateState(), Gate::ready);
    EXPECT_EQ(dialog->page(), Page::form);
  }
  project.models->installed = false;
  project.models->manifestValue = manifest(1'234'567'890);
  {
    auto dialog = project.open();
    EXPECT_EQ(dialog->page(), Page::consent);
    EXPECT_EQ(text(*dialog, "downloadSize"), "Download size: about 1.23 GB");
    EXPECT_EQ(text(*dialog, "downloadSource"),
              "Downloaded from Hugging Face (velmora/speech-models), each file checked against its SHA-256 "
              "checksum");
  }
  // Without a manifest the page says only what is true: what an installed set gives, that none is
  // included and where Help tells more, in the settings' own words; no download facts (nor their
  // symbols without them) and no download.
  project.models->manifestValue.reset();
  auto dialog = project.open();
  EXPECT_EQ(dialog->page(), Page::consent);
  EXPECT_EQ(text(*dialog, "modelsNotIncluded"),
            "Korvane does not include narration's speech models; Help \u25B8 Korvane Help tells, under "
            "\"What Korvane does not do\", what a model set holds and how one is installed.");
  EXPECT_TRUE(part(*dialog, "modelsNotIncluded")->isVisibleTo(dialog.get()));
  for (const char* name : {"consentHeadline", "consentText"})
    EXPECT_EQ(text(*dialog, name).find("download"), std::string::npos) << text(*dialog, name);
  EXPECT_FALSE(part(*dialog, "downloadFacts")->isVisibleTo(dialog.get()));
  QWidget* consent = part(*dialog, "consentView");
  QStringList symbols;
  for (auto* label : consent->findChildren<QLabel*>())
    if (label->property("iconName").isValid() && label->isVisibleTo(consent))
      symbols << label->property("iconName").toString();
  EXPECT_EQ(symbols, QStringList{"waveform.and.mic"}) << "the page's own symbol, and no download's";
  QPushButton* download = part<QPushButton>(*dialog, "downloadModelButton");
  EXPECT_FALSE(download->isEnabled());
  download->click();
  EXPECT_EQ(dialog->page(), Page::consent);
  EXPECT_TRUE(project.models->runs.empty());
}

TEST(SpeechModelGate, DownloadTexts) {
  NarrationProject project;
  project.models->installed = false;
  project.models->manifestValue = manifest(1'000'000);
  auto dialog = project.open();
  part<QPushButton>(*dialog, "downloadModelButton")->click();
  ASSERT_EQ(project.models->runs.size(), 1u);
  // It starts at 0 of the manifest's total, with no file yet.
  EXPECT_EQ(dialog->page(), Page::downloading);
  EXPECT_EQ(text(*dialog, "downloadBytes"), "0 bytes of 1 MB");
  EXPECT_EQ(text(*dialog, "downloadPercent"), "0%");
  EXPECT_EQ(text(*dialog, "downloadFile"), "");

  const struct {
    std::int64_t downloaded, total;
    const char* path;
    const char* bytes;
    const char* percent;
    int bar;  // of 1000
  } cases[] = {
      {0, 0, "t3_cond_enc.mlpackage/Manifest.json", "0 bytes of 0 bytes", "0%", 0},  // divided by 1
      {999, 1000, "tokenizer.json", "999 bytes of 1 KB", "99%", 999},                // cut, not rounded
      {734'003, 1'000'000, "s3gen.mlpackage/Data/weights.bin", "734 KB of 1 MB", "73%", 734},
      {1'000'000, 1'000'000, "Compiling t3_tfmr.mlpackage…", "1 MB of 1 MB", "100%", 1000},
      {1'500'000, 1'000'000, "extra.bin", "1.5 MB of 1 MB", "150%", 1000},  // not capped
  };
  for (const auto& c : cases) {
    project.models->runs[0]->progress({c.downloaded, c.total, c.path});
    EXPECT_EQ(text(*dialog, "downloadBytes"), c.bytes) << c.path;
    EXPECT_EQ(text(*dialog, "downloadPercent"), c.percent) << c.path;
    EXPECT_EQ(part<QProgressBar>(*dialog, "downloadProgress")->value(), c.bar) << c.path;
    EXPECT_EQ(text(*dialog, "downloadFile"), c.path);
  }
}

TEST(SpeechModelGate, CancelRetryAndSuccess) {
  NarrationProject project;
  project.models->installed = false;
  project.models->manifestValue = manifest(2'000);
  auto dialog = project.open();
  part<QPushButton>(*dialog, "downloadModelButton")->click();
  const auto first = project.models->runs.at(0);
  first->progress({500, 2'000, "a.bin"});
  EXPECT_EQ(dialog->downloadProgress().bytesDownloaded, 500);

  // "Cancel Download" returns to the consent at once; what the first run still sends is ignored.
  part<QPushButton>(*dialog, "cancelDownloadButton")->click();
  EXPECT_TRUE(first->cancelled);
  EXPECT_EQ(dialog->page(), Page::consent);
  first->progress({1'000, 2'000, "b.bin"});
  first->done({JobState::succeeded, {}});
  EXPECT_EQ(dialog->gateState(), Gate::needsDownload);

  // A new download right after: only its own reports count.
  part<QPushButton>(*dialog, "downloadModelButton")->click();
  const auto second = project.models->runs.at(1);
  EXPECT_EQ(dialog->downloadProgress(), (tts::InstallProgress{0, 2'000, ""}));
  first->progress({1'900, 2'000, "late.bin"});
  EXPECT_EQ(dialog->downloadProgress().bytesDownloaded, 0);
  second->done({JobState::failed, "HTTP 404 for https://models.example/a.bin (Not Found)"});
  EXPECT_EQ(dialog->page(), Page::failed);
  EXPECT_EQ(text(*dialog, "failureMessage"), "HTTP 404 for https://models.example/a.bin (Not Found)");

  // Retry starts from 0; a cancel reported by the store returns to the consent; success opens the form.
  part<QPushButton>(*dialog, "retryButton")->click();
  EXPECT_EQ(dialog->page(), Page::downloading);
  EXPECT_EQ(dialog->downloadProgress().bytesDownloaded, 0);
  project.models->runs.at(2)->done({JobState::cancelled, {}});
  EXPECT_EQ(dialog->page(), Page::consent);
  part<QPushButton>(*dialog, "downloadModelButton")->click();
  project.models->runs.at(3)->progress({2'000, 2'000, "Compiling s3gen.mlpackage…"});
  project.models->runs.at(3)->done({JobState::succeeded, {}});
  EXPECT_EQ(dialog->gateState(), Gate::ready);
  EXPECT_EQ(dialog->page(), Page::form) << "the form takes the gate's place in the same sheet";
}

TEST(SpeechModelGate, EscapeAndClosing) {
  NarrationProject project;
  project.models->installed = false;
  project.models->manifestValue = manifest(1'000);
  auto dialog = project.open();
  bool closed = false;
  QObject::connect(dialog.get(), &QDialog::finished, [&] { closed = true; });

  // Escape during a download cancels the download only.
  part<QPushButton>(*dialog, "downloadModelButton")->click();
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(dialog.get(), &escape);
  EXPECT_TRUE(project.models->runs.at(0)->cancelled);
  EXPECT_EQ(dialog->page(), Page::consent);
  EXPECT_FALSE(closed);

  // Closing during a download cancels it and closes.
  part<QPushButton>(*dialog, "downloadModelButton")->click();
  part<QPushButton>(*dialog, "closeButton")->click();
  EXPECT_TRUE(project.models->runs.at(1)->cancelled);
  EXPECT_TRUE(closed);
  project.models->runs.at(1)->done({JobState::failed, "late"});
  EXPECT_NE(dialog->page(), Page::failed);

  // The consent's Cancel closes the sheet.
  auto other = project.open();
  bool otherClosed = false;
  QObject::connect(other.get(), &QDialog::finished, [&] { otherClosed = true; });
  part<QPushButton>(*other, "consentCancelButton")->click();
  EXPECT_TRUE(otherClosed);
}

}  // namespace
}  // namespace korvane::test
