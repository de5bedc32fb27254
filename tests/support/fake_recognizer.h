#pragma once

// A speech recogniser driven by the test: each recognize() call reports a quarter done, then
// waits until the test answers it (words, no speech or a failure) or the run is stopped.

#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "platform/recognition/speech_recognizer.h"

namespace korvane::test {

class FakeRecognizer final : public recognition::SpeechRecognizer {
 public:
  struct Call {
    std::filesystem::path file;
    std::string locale;
  };
  using Answer = std::variant<recognition::Recognition, std::string /* failure */>;

  std::string engineName() const override { return "fake"; }
  std::string modelName() const override { return "fake-model"; }
  bool isAvailable(const std::string& locale) const override { return locale == "en-US"; }

  recognition::Recognition recognize(const std::filesystem::path& file, const std::string& locale,
                                     const std::function<void(double)>& progress,
                                     std::stop_token stop) override {
    std::size_t index;
    {
      std::lock_guard lock(mutex_);
      index = calls_.size();
      calls_.push_back({file, locale});
    }
    if (progress) progress(0.25);
    std::unique_lock lock(mutex_);
    changed_.wait(lock, stop, [&] { return answers_.count(index) > 0; });
    // A stopped run still returns what it has (the engine must drop it).
    Answer answer = answers_.count(index) ? answers_[index] : Answer(words({"late"}));
    returned_.insert(index);
    lock.unlock();
    if (auto* failure = std::get_if<std::string>(&answer)) throw recognition::RecognitionError(*failure);
    return std::get<recognition::Recognition>(answer);
  }

  // Answers call `index` (counted from 0), now or when it comes.
  void answer(std::size_t index, Answer answer) {
    std::lock_guard lock(mutex_);
    answers_[index] = std::move(answer);
    changed_.notify_all();
  }
  std::size_t callCount() const {
    std::lock_guard lock(mutex_);
    return calls_.size();
  }
  Call call(std::size_t index) const {
    std::lock_guard lock(mutex_);
    return calls_.at(index);
  }
  // Whether call `index` has returned to its job.
  bool returned(std::size_t index) const {
    std::lock_guard lock(mutex_);
    return returned_.count(index) > 0;
  }

  // Words of 400 ms each, 100 ms apart.
  static recognition::Recognition words(const std::vector<std::string>& texts) {
    recognition::Recognition r;
    double t = 0;
    for (const std::string& text : texts) {
      r.words.push_back({text, t, t + 400, 0.5});
      t += 500;
    }
    return r;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  std::vector<Call> calls_;
  std::map<std::size_t, Answer> answers_;
  std::set<std::size_t> returned_;
};

}  // namespace korvane::test
