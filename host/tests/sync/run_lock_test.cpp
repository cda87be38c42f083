// The sync run lock on a pool of its own: waiters park without a thread, run in the order they
// asked, and are dropped unrun when the lock closes at exit; the process lock outlives exit.
#include "sync/run_lock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "common/runtime.hpp"

namespace tessoly::sync {
namespace {

class RunLockTest : public ::testing::Test {
 protected:
  // One worker: a parked waiter that held it would leave none for the others.
  std::unique_ptr<Runtime> pool_ = std::make_unique<Runtime>(1);
  std::unique_ptr<SyncRunLock> lock_ =
      std::make_unique<SyncRunLock>([this](std::function<void()> task) { pool_->post(std::move(task)); });

  // Takes the lock on the pool's one worker and keeps it until `release` is set.
  void hold_on_worker(std::promise<void>& taken, std::shared_future<void> release) {
    pool_->post([this, &taken, release] {
      lock_->acquire([&taken, release](RunLockHold) {
        taken.set_value();
        release.wait();
      });
    });
  }
};

TEST_F(RunLockTest, ParkedWaitersRunInTheOrderTheyAskedOnTheOneWorker) {
  std::promise<void> taken, release;
  hold_on_worker(taken, release.get_future().share());
  taken.get_future().wait();
  std::mutex mutex;
  std::vector<int> order;
  std::promise<void> last_ran;
  for (int i = 0; i < 5; ++i) {
    // Parked while the holder keeps the pool's only worker; they can run there only after it.
    lock_->acquire([&, i](RunLockHold) {
      std::lock_guard hold(mutex);
      order.push_back(i);
      if (i == 4) last_ran.set_value();
    });
  }
  EXPECT_EQ(lock_->waiting(), 5U);
  release.set_value();
  ASSERT_EQ(last_ran.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  std::lock_guard hold(mutex);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST_F(RunLockTest, ClosingDropsParkedWaitersUnrunAndTheHolderStillReleases) {
  std::promise<void> taken, release;
  hold_on_worker(taken, release.get_future().share());
  taken.get_future().wait();
  std::atomic<int> ran{0};
  std::vector<std::weak_ptr<int>> captures;
  for (int i = 0; i < 3; ++i) {
    auto capture = std::make_shared<int>(i);
    captures.push_back(capture);
    lock_->acquire([&ran, capture](RunLockHold) { ++ran; });
  }
  lock_->close();  // as at exit: the lock closes before the runtime stops
  for (const auto& capture : captures) EXPECT_TRUE(capture.expired()) << "a dropped waiter frees what it held";
  release.set_value();
  pool_.reset();  // joins the holder, whose release finds the lock closed
  EXPECT_EQ(ran, 0);
}

// The process lock at exit, in a program of its own: a worker or a timer that reaches the lock
// after static destruction began finds it closed, not freed.
TEST(ProcessRunLockTest, ATakerDuringExitIsDroppedByTheClosedLock) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        (void)runtime();
        // Runs after the lock's exit steps and before the runtime stops, where a debounced run
        // firing during exit would take the lock.
        std::atexit([] {
          bool ran = false;
          sync_run_lock().acquire([&ran](RunLockHold) { ran = true; });
          if (ran || sync_run_lock().waiting() != 0) std::_Exit(3);
        });
        (void)sync_run_lock();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tessoly::sync
