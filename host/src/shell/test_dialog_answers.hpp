#pragma once
// Test build only: the answers the end-to-end tests give for the next file dialogs, in order, so
// that a test can choose a path without a desktop file chooser. No other build has this queue.
#ifdef TESSOLY_SHELL_TEST_BUILD
#include <deque>
#include <mutex>
#include <optional>

#include "common/json.hpp"

namespace tessoly::shell {

class TestDialogAnswers {
 public:
  void push(Json answer) {
    const std::lock_guard lock(mutex_);
    answers_.push_back(std::move(answer));
  }
  std::optional<Json> take() {
    const std::lock_guard lock(mutex_);
    if (answers_.empty()) return std::nullopt;
    Json answer = std::move(answers_.front());
    answers_.pop_front();
    return answer;
  }

 private:
  std::mutex mutex_;
  std::deque<Json> answers_;
};

inline TestDialogAnswers& test_dialog_answers() {
  static TestDialogAnswers answers;
  return answers;
}

}  // namespace tessoly::shell
#endif
