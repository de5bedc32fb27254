#include "tts/errors.h"

#include <gtest/gtest.h>

namespace korvane::tts {
namespace {

TEST(GeneratorError, DescriptionsNameWhatIsMissingOrWhatFailed) {
  const GeneratorError missing = GeneratorError::modelsNotInstalled({"t3_tfmr.mlpackage", "metadata.json"});
  EXPECT_EQ(missing.kind(), GeneratorError::Kind::modelsNotInstalled);
  EXPECT_EQ(missing.missing(), (std::vector<std::string>{"t3_tfmr.mlpackage", "metadata.json"}));
  const std::string text = missing.what();
  const std::string start =
      "The Chatterbox speech models are not installed. Missing: t3_tfmr.mlpackage, metadata.json. ";
  EXPECT_EQ(text.substr(0, start.size()), start) << text;
  EXPECT_GT(text.size(), start.size() + 10) << "the closing sentence tells the user what to do";

  const GeneratorError failed = GeneratorError::inferenceFailed("reference audio is empty");
  EXPECT_EQ(failed.kind(), GeneratorError::Kind::inferenceFailed);
  EXPECT_EQ(failed.message(), "reference audio is empty");
  EXPECT_STREQ(failed.what(), "TTS inference failed: reference audio is empty");
}

}  // namespace
}  // namespace korvane::tts
