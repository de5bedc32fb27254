// The narration sheet's voices (picker, upload and recording through the save-voice sheet,
// re-encode, delete and their failure texts) and its sampling controls (ranges, value texts,
// integer fields, the Advanced group and its reset).

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QSlider>
#include <QTimer>
#include <QToolButton>

#include <thread>

#include "narration_fixture.h"

namespace korvane::test {
namespace {

std::vector<std::string> pickerItems(NarrationDialog& dialog) {
  std::vector<std::string> items;
  auto* picker = part<QComboBox>(dialog, "voicePicker");
  for (int i = 0; i < picker->count(); ++i) items.push_back(picker->itemText(i).toStdString());
  return items;
}

std::string pickerText(NarrationDialog& dialog) {
  return part<QComboBox>(dialog, "voicePicker")->currentText().toStdString();
}

bool shown(NarrationDialog& dialog, const char* name) {
  return part<QWidget>(dialog, name)->isVisible();
}

TEST(NarrationVoices, PickerAndEncodingNote) {
  NarrationProject project;
  project.voices->make("A1", "Studio", true);
  project.voices->make("B2", "Kitchen take", false);
  auto dialog = project.open();
  EXPECT_EQ(pickerItems(*dialog),
            (std::vector<std::string>{"Default", "Studio", "Kitchen take (encoding pending)"}));
  EXPECT_EQ(pickerText(*dialog), "Default");
  EXPECT_FALSE(shown(*dialog, "reencodeVoiceButton"));
  EXPECT_FALSE(shown(*dialog, "deleteVoiceButton"));
  EXPECT_TRUE(shown(*dialog, "voiceGuidance")) << "the guidance shows for the default voice too";
  EXPECT_FALSE(shown(*dialog, "encodingNote"));

  dialog->selectVoice("B2");
  EXPECT_TRUE(shown(*dialog, "encodingNote"));
  EXPECT_TRUE(shown(*dialog, "reencodeVoiceButton") && shown(*dialog, "deleteVoiceButton"));
  EXPECT_EQ(dialog->job().voiceID, std::optional<std::string>("B2"));
  dialog->selectVoice("A1");
  EXPECT_FALSE(shown(*dialog, "encodingNote"));

  // Re-encoding keeps the selection and brings the note back.
  part<QToolButton>(*dialog, "reencodeVoiceButton")->click();
  EXPECT_EQ(project.voices->invalidated, std::vector<std::string>{"A1"});
  EXPECT_EQ(dialog->libraryRevision(), 1);
  EXPECT_EQ(pickerText(*dialog), "Studio (encoding pending)");
  EXPECT_TRUE(shown(*dialog, "encodingNote"));

  // Deleting the selected voice returns to the default.
  part<QToolButton>(*dialog, "deleteVoiceButton")->click();
  EXPECT_EQ(pickerItems(*dialog), (std::vector<std::string>{"Default", "Kitchen take (encoding pending)"}));
  EXPECT_EQ(pickerText(*dialog), "Default");
  EXPECT_FALSE(dialog->selectedVoiceID());
  EXPECT_FALSE(shown(*dialog, "deleteVoiceButton"));
  EXPECT_EQ(dialog->libraryRevision(), 2);
}

// The voice library opens on a thread of its own: the sheet is built and the main thread keeps
// turning while a damaged list is rebuilt, and the voices show once it is open.
TEST(NarrationVoices, TheSheetOpensWhileTheLibraryIsStillBeingRead) {
  NarrationProject project;
  const fs::path root = project.dir / "Voices";
  writeText(project.dir / "v.wav", "v");
  std::string id;
  {
    tts::VoiceLibrary library(root);
    id = library.add("Studio", project.dir / "v.wav").id;
  }
  writeText(root / "index.json", std::string(1 << 20, '['));
  std::function<void()> open;
  tts::VoiceLibrary library(root, [&](std::function<void()> opening) { open = std::move(opening); });
  ui::NarrationServices services = project.services();
  services.voices = std::make_shared<ui::LibraryVoiceShelf>(library);
  NarrationDialog dialog(project.state(), services);
  dialog.show();
  bool turned = false;
  QTimer::singleShot(0, &dialog, [&] { turned = true; });
  EXPECT_TRUE(pumpUntil([&] { return turned; }));
  EXPECT_EQ(pickerItems(dialog), std::vector<std::string>{"Default"}) << "nothing listed yet";

  ASSERT_TRUE(open);
  std::thread opener(open);
  EXPECT_TRUE(pumpUntil([&] { return pickerItems(dialog).size() == 2; }));
  opener.join();
  EXPECT_EQ(pickerItems(dialog),
            (std::vector<std::string>{"Default", "Voice " + id.substr(0, 8) + " (encoding pending)"}));
}

TEST(NarrationVoices, UploadNamesAndSavesAVoice) {
  NarrationProject project;
  auto dialog = project.open();

  // A cancelled file dialog changes nothing.
  part<QPushButton>(*dialog, "uploadVoiceButton")->click();
  EXPECT_EQ(project.chooserCalls, 1);
  EXPECT_EQ(dialog->saveVoiceSheet(), nullptr);

  project.chosenFile = project.dir / "take.final.wav";
  part<QPushButton>(*dialog, "uploadVoiceButton")->click();
  QDialog* sheet = dialog->saveVoiceSheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(sheet->isVisible());
  auto* name = part<QLineEdit>(*sheet, "voiceNameField");
  auto* save = part<QPushButton>(*sheet, "saveVoiceButton");
  EXPECT_EQ(name->text(), "take.final") << "only the last extension goes";
  EXPECT_TRUE(save->isEnabled());
  name->setText(" \t  ");
  EXPECT_FALSE(save->isEnabled());
  name->setText("  My voice ");
  save->click();
  ASSERT_EQ(project.voices->added.size(), 1u);
  EXPECT_EQ(project.voices->added[0].name, "  My voice ") << "stored as typed";
  EXPECT_EQ(project.voices->added[0].source, project.dir / "take.final.wav");
  EXPECT_EQ(dialog->saveVoiceSheet(), nullptr);
  EXPECT_FALSE(dialog->pendingVoiceFile());
  EXPECT_EQ(dialog->selectedVoiceID(), std::optional<std::string>("VOICE-1"));
  EXPECT_EQ(pickerText(*dialog), "  My voice  (encoding pending)");
  EXPECT_TRUE(shown(*dialog, "encodingNote"));

  // "Don't save" adds nothing and forgets the file.
  part<QPushButton>(*dialog, "uploadVoiceButton")->click();
  part<QPushButton>(*dialog->saveVoiceSheet(), "dontSaveVoiceButton")->click();
  EXPECT_EQ(project.voices->added.size(), 1u);
  EXPECT_FALSE(dialog->pendingVoiceFile());
  EXPECT_EQ(dialog->saveVoiceSheet(), nullptr);
}

TEST(NarrationVoices, FailuresShowInTheBanner) {
  NarrationProject project;
  project.voices->make("A1", "Studio", true);
  auto dialog = project.open();
  dialog->selectVoice("A1");

  project.voices->addFailure = "No space left on device";
  project.chosenFile = project.dir / "voice.wav";
  part<QPushButton>(*dialog, "uploadVoiceButton")->click();
  part<QPushButton>(*dialog->saveVoiceSheet(), "saveVoiceButton")->click();
  EXPECT_EQ(dialog->errorMessage(),
            std::optional<std::string>("Couldn't save voice: No space left on device"));
  EXPECT_EQ(text(*dialog, "errorBanner"), "Couldn't save voice: No space left on device");
  EXPECT_EQ(dialog->saveVoiceSheet(), nullptr) << "the sheet closes; the file must be picked again";
  EXPECT_FALSE(dialog->pendingVoiceFile());
  EXPECT_EQ(dialog->selectedVoiceID(), std::optional<std::string>("A1"));
  EXPECT_EQ(dialog->libraryRevision(), 0);

  project.voices->removeFailure = "The voice index could not be written";
  part<QToolButton>(*dialog, "deleteVoiceButton")->click();
  EXPECT_EQ(text(*dialog, "errorBanner"), "Couldn't delete voice: The voice index could not be written");
  EXPECT_EQ(dialog->selectedVoiceID(), std::optional<std::string>("A1"));
  EXPECT_EQ(dialog->libraryRevision(), 0);

  // Later successes leave the message.
  part<QToolButton>(*dialog, "reencodeVoiceButton")->click();
  EXPECT_EQ(text(*dialog, "errorBanner"), "Couldn't delete voice: The voice index could not be written");
}

TEST(NarrationVoices, UploadOffersAudioFiles) {
  QWidget parent;
  std::unique_ptr<QFileDialog> chooser(ui::makeVoiceFileDialog(&parent));
  EXPECT_EQ(chooser->fileMode(), QFileDialog::ExistingFile);
  const QString filters = chooser->nameFilters().join(" ");
  for (const char* pattern : {"*.wav", "*.mp3", "*.m4a", "*.aiff"})
    EXPECT_TRUE(filters.contains(pattern)) << pattern;
}

TEST(NarrationVoices, ARecordedSampleBecomesAVoice) {
  NarrationProject project;
  auto dialog = project.open();
  part<QPushButton>(*dialog, "recordVoiceButton")->click();
  auto* sheet = dialog->findChild<QDialog*>("recordVoiceSheet");
  ASSERT_NE(sheet, nullptr);
  auto* microphones = part<QComboBox>(*sheet, "microphonePicker");
  EXPECT_EQ(microphones->count(), 2);
  EXPECT_EQ(microphones->currentText(), "Headset") << "the system's default input comes first";
  microphones->setCurrentIndex(0);
  auto* use = part<QPushButton>(*sheet, "useRecordingButton");
  EXPECT_FALSE(use->isEnabled());
  part<QPushButton>(*sheet, "recordButton")->click();
  EXPECT_EQ(project.recorder->startedWith, std::optional<std::string>("alsa_input.desk"));
  part<QPushButton>(*sheet, "recordButton")->click();
  EXPECT_FALSE(project.recorder->recording);
  EXPECT_EQ(text(*sheet, "recordedSeconds"), "12.5 s");
  ASSERT_TRUE(use->isEnabled());
  use->click();

  ASSERT_NE(dialog->saveVoiceSheet(), nullptr);
  ASSERT_TRUE(dialog->pendingVoiceFile());
  const fs::path sample = *dialog->pendingVoiceFile();
  EXPECT_TRUE(fs::exists(sample));
  EXPECT_EQ(part<QLineEdit>(*dialog->saveVoiceSheet(), "voiceNameField")->text(), "Voice sample");
  part<QPushButton>(*dialog->saveVoiceSheet(), "saveVoiceButton")->click();
  ASSERT_EQ(project.voices->added.size(), 1u);
  EXPECT_EQ(project.voices->added[0].source, sample);
  EXPECT_TRUE(project.voices->added[0].sourceExisted);
  EXPECT_FALSE(fs::exists(sample)) << "the library keeps its own copy; ours goes";
}

TEST(NarrationSampling, SlidersReachTheirBounds) {
  NarrationProject project;
  auto dialog = project.open();
  const struct {
    const char* name;
    double tts::Job::*field;
    double minimum, maximum;
    const char *minimumText, *maximumText;
  } knobs[] = {
      {"exaggeration", &tts::Job::exaggeration, 0.25, 2.0, "0.25", "2.00"},
      {"cfg", &tts::Job::cfg, 0.2, 2.0, "0.20", "2.00"},
      {"temperature", &tts::Job::temperature, 0.05, 5.0, "0.05", "5.00"},
      {"topP", &tts::Job::topP, 0.0, 1.0, "0.00", "1.00"},
      {"minP", &tts::Job::minP, 0.0, 0.5, "0.00", "0.50"},
      {"repetition", &tts::Job::repetitionPenalty, 1.0, 2.0, "1.00", "2.00"},
  };
  for (const auto& k : knobs) {
    SCOPED_TRACE(k.name);
    auto* slider = part<QSlider>(*dialog, (std::string(k.name) + "Slider").c_str());
    const std::string value = std::string(k.name) + "Value";
    slider->setValue(slider->minimum());
    EXPECT_EQ(dialog->job().*k.field, k.minimum);
    EXPECT_EQ(text(*dialog, value.c_str()), k.minimumText);
    slider->setValue(slider->maximum());
    EXPECT_EQ(dialog->job().*k.field, k.maximum);
    EXPECT_EQ(text(*dialog, value.c_str()), k.maximumText);
    // In between, the job gets the slider's value unrounded.
    slider->setValue(slider->maximum() / 3);
    const double between = dialog->job().*k.field;
    EXPECT_EQ(text(*dialog, value.c_str()), QString::number(between, 'f', 2).toStdString());
  }
}

TEST(NarrationSampling, IntegerFieldsAndReset) {
  NarrationProject project;
  auto dialog = project.open();
  auto* seed = part<QLineEdit>(*dialog, "seedField");
  auto* topK = part<QLineEdit>(*dialog, "topKField");
  const struct {
    const char* typed;
    std::int64_t seed;
  } cases[] = {{"42", 42}, {"abc", 42}, {"", 42}, {"-7", -7}, {"9223372036854775807", INT64_MAX}};
  for (const auto& c : cases) {
    seed->setText("");
    seed->insert(c.typed);  // as typed, so the field's edit signal runs
    EXPECT_EQ(dialog->job().seed, c.seed) << c.typed;
  }
  topK->setText("");
  topK->insert("50");

  // The Advanced group opens; reset restores only its own values and stays open.
  auto* toggle = part<QToolButton>(*dialog, "advancedToggle");
  toggle->click();
  EXPECT_TRUE(shown(*dialog, "advancedContent"));
  for (const char* name : {"exaggerationSlider", "cfgSlider", "temperatureSlider", "topPSlider", "minPSlider",
                           "repetitionSlider"})
    part<QSlider>(*dialog, name)->setValue(1234);
  part<QCheckBox>(*dialog, "normalizeLoudness")->setChecked(false);
  const tts::Job changed = dialog->job();
  EXPECT_FALSE(changed.normalizeLoudness);
  EXPECT_EQ(changed.topK, 50);
  part<QPushButton>(*dialog, "resetDefaultsButton")->click();
  const tts::Job reset = dialog->job();
  EXPECT_EQ(reset.topP, 1.0);
  EXPECT_EQ(reset.topK, 0);
  EXPECT_EQ(reset.minP, 0.05);
  EXPECT_EQ(reset.repetitionPenalty, 1.2);
  EXPECT_TRUE(reset.normalizeLoudness);
  EXPECT_EQ(topK->text(), "0");
  EXPECT_EQ(text(*dialog, "topPValue"), "1.00");
  EXPECT_TRUE(part<QCheckBox>(*dialog, "normalizeLoudness")->isChecked());
  EXPECT_EQ(reset.exaggeration, changed.exaggeration);
  EXPECT_EQ(reset.cfg, changed.cfg);
  EXPECT_EQ(reset.temperature, changed.temperature);
  EXPECT_EQ(reset.seed, INT64_MAX);
  EXPECT_TRUE(shown(*dialog, "advancedContent"));
}

}  // namespace
}  // namespace korvane::test
