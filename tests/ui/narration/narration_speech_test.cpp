// A narration spoken by the real speech engine, on the tiny stand-in models: the sheet's run
// goes through the engine adapter, chunk by chunk, into one narration file on the music track.

#include <QPlainTextEdit>

#include "narration/narration_concatenator.h"
#include "narration/speech_engine_adapter.h"
#include "narration_fixture.h"
#include "tts/speech_generator.h"
#include "tts/speech_models.h"
#include "tts/voice_library.h"

namespace korvane::test {
namespace {

TEST(NarrationSpeech, TheStandInModelsSpeakAScriptOntoTheTimeline) {
  NarrationProject project;
  tts::VoiceLibrary library(project.dir / "Voices");
  tts::SpeechGenerator generator(tts::test_models::folderLookup(tts::test_models::standardFolder()), library);
  project.engine = std::make_shared<narration::GeneratorSpeechEngine>(generator);
  project.state().seek(1.0);
  auto dialog = project.open();
  bool closed = false;
  QObject::connect(dialog.get(), &QDialog::finished, [&] { closed = true; });
  part<QPlainTextEdit>(*dialog, "scriptEditor")->setPlainText("Hello there. Good night.");
  part<QPushButton>(*dialog, "generateButton")->click();
  ASSERT_TRUE(pumpUntil([&] { return closed || dialog->errorMessage(); }, 600000));
  ASSERT_FALSE(dialog->errorMessage()) << *dialog->errorMessage();
  EXPECT_TRUE(generator.hasEngine()) << "the model set is made once and kept";
  EXPECT_EQ(dialog->completedCount(), 2);

  const std::vector<std::string> narrations = project.filesStarting("narration-");
  ASSERT_EQ(narrations.size(), 1u) << "no chunk file is left";
  const auto narration = narration::NarrationConcatenator::readMono(project.package() / narrations[0]);
  EXPECT_GT(narration.sampleRate, 0);
  EXPECT_FALSE(narration.samples.empty());
  ASSERT_EQ(project.state().musicRegions().size(), 1u);
  EXPECT_DOUBLE_EQ(project.state().musicRegions()[0].startTime, 1.0);
}

}  // namespace
}  // namespace korvane::test
