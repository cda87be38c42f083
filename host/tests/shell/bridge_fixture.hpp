#pragma once
// A bridge whose UI thread is a queue the test drains, and whose page records the scripts it gets.
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "common/json_writer.hpp"
#include "shell/bridge.hpp"

namespace tessoly::shell::testing {

class FakeUi {
 public:
  UiPoster poster() {
    return [this](std::function<void()> task) {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    };
  }
  // Runs what is queued, including what the queued tasks queue.
  void drain() {
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(mutex_);
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
};

class RecordingPage final : public PageSink {
 public:
  void run_script(std::string script) override { scripts.push_back(std::move(script)); }
  std::vector<std::string> scripts;
};

inline constexpr const char* kToken = "test-token";

struct BridgeFixture {
  FakeUi ui;
  RecordingPage page;
  std::shared_ptr<Bridge> bridge = Bridge::create(ui.poster(), kToken);

  BridgeFixture() { bridge->set_page(&page); }
  ~BridgeFixture() { bridge->set_page(nullptr); }

  // Posts one call as the page script would, then lets the UI thread run.
  void call(std::uint64_t id, const std::string& cmd, Json args = Json::object()) {
    bridge->handle_message(dump_compact(Json{{"token", kToken}, {"id", id}, {"cmd", cmd}, {"args", std::move(args)}}));
    ui.drain();
  }
  static std::string rejected(std::uint64_t id, const std::string& message) {
    return "window.__TESSOLY_BRIDGE__.__reply(" + std::to_string(id) + ",false," + dump_compact(Json(message)) + ");";
  }
  static std::string resolved(std::uint64_t id, const Json& value) {
    return "window.__TESSOLY_BRIDGE__.__reply(" + std::to_string(id) + ",true," + dump_compact(value) + ");";
  }
};

}  // namespace tessoly::shell::testing
