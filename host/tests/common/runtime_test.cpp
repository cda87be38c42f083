#include "common/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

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

}  // namespace
}  // namespace tessoly
