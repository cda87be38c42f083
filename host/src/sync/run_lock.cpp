#include "sync/run_lock.hpp"

#include <cstdlib>

#include "common/runtime.hpp"

namespace tessoly::sync {
namespace detail {

// Shared with every hold, so a holder that outlives the lock object still releases safely.
struct RunLockState {
  explicit RunLockState(SyncRunLock::Resume resume) : resume(std::move(resume)) {}
  std::mutex mutex;
  bool held = false;
  bool closed = false;
  std::deque<LockedTask> parked;
  SyncRunLock::Resume resume;
};

void pass_on(const std::shared_ptr<RunLockState>& state) {
  LockedTask next;
  {
    std::lock_guard hold(state->mutex);
    if (state->closed || state->parked.empty()) {
      state->held = false;
      return;
    }
    next = std::move(state->parked.front());
    state->parked.pop_front();
  }
  // The lock stays held on the waiter's behalf until it runs. A runtime that has stopped drops
  // the task unrun.
  state->resume([state, next = std::move(next)] { next(RunLockHold(state)); });
}

}  // namespace detail

RunLockHold& RunLockHold::operator=(RunLockHold&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}

RunLockHold::~RunLockHold() { release(); }

void RunLockHold::release() {
  if (auto state = std::move(state_)) detail::pass_on(state);
}

SyncRunLock::SyncRunLock(Resume resume) : state_(std::make_shared<detail::RunLockState>(std::move(resume))) {}

void SyncRunLock::close() {
  std::deque<LockedTask> dropped;
  std::lock_guard hold(state_->mutex);
  state_->closed = true;
  dropped.swap(state_->parked);
  // `dropped` goes after the mutex is unlocked (declared first): a waiter's captures never run
  // their destructors under it.
}

void SyncRunLock::acquire(LockedTask task) {
  {
    std::lock_guard hold(state_->mutex);
    if (state_->closed) return;  // the program is ending; `task` is dropped below, unrun
    if (state_->held) {
      state_->parked.push_back(std::move(task));
      return;
    }
    state_->held = true;
  }
  task(RunLockHold(state_));
}

std::uint64_t SyncRunLock::waiting() {
  std::lock_guard hold(state_->mutex);
  return state_->parked.size();
}

SyncRunLock& sync_run_lock() {
  // Never destroyed (a deliberate leak): a worker, or a timer firing during exit, may still take
  // it after static destruction began. The runtime is made first, so the close registered after
  // it runs before the runtime stops and joins whatever still holds the lock.
  static SyncRunLock& lock = [] () -> SyncRunLock& {
    auto* made = new SyncRunLock((runtime(), [](std::function<void()> task) { runtime().post(std::move(task)); }));
    std::atexit([] { sync_run_lock().close(); });
    return *made;
  }();
  return lock;
}

}  // namespace tessoly::sync
