#pragma once

// The errors of the speech engine.
//
// DomainError: an error of one layer of the engine (tensors, tokenizer, model store, the
// inference runtime), with the layer's domain and a code beside the text the user sees.
//
// GeneratorError: the engine's own error, raised by every stage of a synthesis. Its what() is the
// description the user sees.

#include <stdexcept>
#include <string>
#include <vector>

namespace korvane::tts {

class DomainError : public std::runtime_error {
 public:
  DomainError(std::string domain, int code, const std::string& description)
      : std::runtime_error(description), domain_(std::move(domain)), code_(code) {}

  const std::string& domain() const { return domain_; }
  int code() const { return code_; }

 private:
  std::string domain_;
  int code_;
};

// The domains of the layers.
inline constexpr const char* kTensorErrorDomain = "ChatterboxMLArrayUtil";
inline constexpr const char* kTokenizerErrorDomain = "ChatterboxTokenizer";
inline constexpr const char* kModelStoreErrorDomain = "ModelStore";
// Errors of the inference runtime (loading, predicting, compiling a model).
inline constexpr const char* kInferenceErrorDomain = "TorchScript";

class GeneratorError : public std::runtime_error {
 public:
  enum class Kind { modelsNotInstalled, inferenceFailed };

  // "The Chatterbox speech models are not installed. Missing: a, b." and a sentence on how to get them.
  static GeneratorError modelsNotInstalled(std::vector<std::string> missing);
  // "TTS inference failed: " + message.
  static GeneratorError inferenceFailed(std::string message);

  Kind kind() const { return kind_; }
  // The missing items (modelsNotInstalled) in the order they were found missing.
  const std::vector<std::string>& missing() const { return missing_; }
  // What went wrong (inferenceFailed), without the prefix.
  const std::string& message() const { return message_; }

 private:
  GeneratorError(Kind kind, const std::string& description, std::vector<std::string> missing,
                 std::string message)
      : std::runtime_error(description),
        kind_(kind),
        missing_(std::move(missing)),
        message_(std::move(message)) {}

  Kind kind_;
  std::vector<std::string> missing_;
  std::string message_;
};

}  // namespace korvane::tts
