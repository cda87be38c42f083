#include "sync/background.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace tessoly::sync {
namespace {

using std::chrono::milliseconds;

// The runs that came due: the origin each was handed and the change counter when it ran.
class RunLog {
 public:
  DebouncedRun recorder() {
    return [this](const AppHandlePtr&, const std::string& origin) {
      std::lock_guard lock(mutex_);
      runs_.push_back(origin + "#" + std::to_string(sync_generation()));
      changed_.notify_all();
    };
  }
  // Waits for the n-th run (at most 10 s), then yields every run so far.
  std::vector<std::string> wait_for(std::size_t n) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return runs_.size() >= n; });
    return runs_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> runs_;
};

const Result<std::string> kOrigin = std::string("https://sync.example.com");
const milliseconds kDelay{300};

TEST(DebounceChange, ABurstRunsOnceAfterItsLastChange) {
  RunLog log;
  const auto start = sync_generation();
  for (int i = 0; i < 3; ++i) debounce_change(nullptr, kOrigin, kDelay, log.recorder());
  EXPECT_EQ(sync_generation(), start + 3);
  const auto burst = log.wait_for(1);
  ASSERT_EQ(burst.size(), 1u);
  EXPECT_EQ(burst[0], "https://sync.example.com#" + std::to_string(start + 3));

  // A later change is the marker: once its run is in, no stale run of the burst can follow.
  debounce_change(nullptr, kOrigin, kDelay, log.recorder());
  EXPECT_EQ(log.wait_for(2), (std::vector<std::string>{burst[0], "https://sync.example.com#" + std::to_string(start + 4)}));
}

TEST(DebounceChange, AnOriginThatFailedItsCheckCountsNothing) {
  RunLog log;
  const auto start = sync_generation();
  debounce_change(nullptr, std::unexpected(std::string("未配置同步服务")), kDelay, log.recorder());
  EXPECT_EQ(sync_generation(), start);
  debounce_change(nullptr, kOrigin, kDelay, log.recorder());
  // The next change is the first counted one, and its run the only one.
  EXPECT_EQ(log.wait_for(1), (std::vector<std::string>{"https://sync.example.com#" + std::to_string(start + 1)}));
}

}  // namespace
}  // namespace tessoly::sync
