#include "common/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

namespace tessoly {
namespace {

TEST(Runtime, RunsPostedTasksOnWorkerThreads) {
  Runtime pool(2);
  std::promise<std::thread::id> ran;
  pool.post([&] { ran.set_value(std::this_thread::get_id()); });
  auto future = ran.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(future.get() != std::this_thread::get_id());
}

TEST(Runtime, DelayedTaskWaitsItsDelay) {
  Runtime pool(1);
  std::promise<void> ran;
  const auto start = std::chrono::steady_clock::now();
  pool.post_after(std::chrono::milliseconds(120), [&] { ran.set_value(); });
  auto future = ran.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(120));
}

TEST(Runtime, StoppingDropsTimersThatHaveNotFired) {
  std::atomic<bool> fired{false};
  {
    Runtime pool(1);
    pool.post_after(std::chrono::seconds(30), [&] { fired = true; });
  }
  EXPECT_FALSE(fired);
}

// The program's end: queued tasks, and the tasks they post, run before finish() returns; a timer
// that has not fired keeps nothing waiting, and none is armed afterwards.
TEST(Runtime, FinishRunsWhatIsQueuedAndDropsWaitingTimers) {
  auto* owned = new Runtime(1);  // left alive if finish() never returns
  Runtime& pool = *owned;
  std::promise<void> started;
  std::promise<void> go;
  pool.post([&, ready = go.get_future().share()] {
    started.set_value();
    ready.wait();
  });
  started.get_future().wait();
  std::atomic<bool> chained{false};
  std::atomic<bool> saw_ending{false};
  pool.post([&] { pool.post([&] { saw_ending = pool.ending(), chained = true; }); });
  pool.post_after(std::chrono::hours(1), [] {});
  auto finished = std::make_shared<std::promise<void>>();
  std::thread([&pool, finished] {
    pool.finish();
    finished->set_value();
  }).detach();
  // The busy worker lets go once it sees the end begun, as a request in flight does.
  while (!pool.ending()) std::this_thread::yield();
  go.set_value();
  ASSERT_EQ(finished->get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_TRUE(chained);
  EXPECT_TRUE(saw_ending);
  delete owned;
}

}  // namespace
}  // namespace tessoly
