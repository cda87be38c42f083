#pragma once
// SYNC_RUN_LOCK: makes the sync operations run one at a time, network requests included, serving
// waiters in the order they asked. A waiter holds no thread: its continuation is parked and, when
// its turn comes, posted to the worker pool.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "sync/run_abandon.hpp"

namespace tessoly::sync {

namespace detail {
struct RunLockState;
// Hands the lock to the first parked waiter, or frees it.
void pass_on(const std::shared_ptr<RunLockState>& state);
}  // namespace detail

// The lock while its holder runs; released when dropped or by release(), on any thread.
class RunLockHold {
 public:
  RunLockHold(RunLockHold&& other) noexcept = default;
  RunLockHold& operator=(RunLockHold&& other) noexcept;
  RunLockHold(const RunLockHold&) = delete;
  RunLockHold& operator=(const RunLockHold&) = delete;
  ~RunLockHold();

  void release();

 private:
  friend class SyncRunLock;
  friend void detail::pass_on(const std::shared_ptr<detail::RunLockState>& state);
  explicit RunLockHold(std::shared_ptr<detail::RunLockState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::RunLockState> state_;
};

// What runs once the lock is taken.
using LockedTask = std::function<void(RunLockHold hold)>;

class SyncRunLock {
 public:
  // Where a parked waiter runs when its turn comes.
  using Resume = std::function<void(std::function<void()> task)>;

  explicit SyncRunLock(Resume resume);
  SyncRunLock(const SyncRunLock&) = delete;
  SyncRunLock& operator=(const SyncRunLock&) = delete;

  // Runs `task` on the caller's thread when the lock is free, else parks it behind the others.
  void acquire(LockedTask task);

  // How many operations are parked (tests watch the queue form).
  std::uint64_t waiting();

  // Parked waiters are dropped unrun and later takers are dropped at once; a holder that is still
  // running may release afterwards.
  void close();

 private:
  std::shared_ptr<detail::RunLockState> state_;
};

// The one lock of the process; its waiters resume on the runtime. It lives until the process ends,
// since workers may still take it during exit; it is closed at exit before the runtime stops, so a
// parked waiter is dropped without an answer: the page that asked is gone, and nothing could
// deliver it.
SyncRunLock& sync_run_lock();

// Runs `operation` under the process lock and hands its outcome to `done` once the lock is released.
template <typename Operation, typename Done>
void run_under_sync_lock(Operation operation, Done done) {
  sync_run_lock().acquire([operation = std::move(operation), done = std::move(done)](RunLockHold hold) mutable {
    auto outcome = operation();
    hold.release();
    done(std::move(outcome));
  });
}

// The same for sign-in and unbinding: while they wait for the lock, sync runs give way to them
// (run_abandon.hpp).
template <typename Operation, typename Done>
void run_under_sync_lock_before_runs(Operation operation, Done done) {
  auto give_way = std::make_shared<RunsGiveWay>();
  run_under_sync_lock(
      [operation = std::move(operation), give_way = std::move(give_way)]() mutable {
        give_way->end();
        return operation();
      },
      std::move(done));
}

}  // namespace tessoly::sync
