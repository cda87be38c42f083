#pragma once
// A virtual clock for background sync, installed for the life of the object: timers wait until a
// test moves the clock past them, and then run on the thread that moved it.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "sync/background.hpp"

namespace tessoly::testing {

class ScopedSyncTimers : public sync::SyncTimers {
 public:
  using ms = std::chrono::milliseconds;

  ScopedSyncTimers() { sync::set_sync_timers_for_testing(this); }
  ~ScopedSyncTimers() override { sync::set_sync_timers_for_testing(nullptr); }
  ScopedSyncTimers(const ScopedSyncTimers&) = delete;
  ScopedSyncTimers& operator=(const ScopedSyncTimers&) = delete;

  void after(ms delay, std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    pending_.emplace(std::make_pair(now_ + delay, next_++), std::move(task));
    changed_.notify_all();
  }

  // Moves the clock to `until`, running each timer due by then in the order they fall due.
  void advance_to(ms until) {
    while (true) {
      std::function<void()> task;
      {
        std::lock_guard lock(mutex_);
        const auto first = pending_.begin();
        if (first == pending_.end() || first->first.first > until) {
          if (now_ < until) now_ = until;
          return;
        }
        now_ = first->first.first;
        task = std::move(first->second);
        pending_.erase(first);
      }
      task();
    }
  }

  ms now() {
    std::lock_guard lock(mutex_);
    return now_;
  }

  // Waits (at most 10 s) until a timer is due at `due`.
  bool wait_for_timer_at(ms due) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] {
      for (const auto& entry : pending_) {
        if (entry.first.first == due) return true;
      }
      return false;
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  ms now_{0};
  std::uint64_t next_ = 0;
  std::map<std::pair<ms, std::uint64_t>, std::function<void()>> pending_;
};

}  // namespace tessoly::testing
