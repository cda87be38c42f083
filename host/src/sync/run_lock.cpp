#include "sync/run_lock.hpp"

namespace tessoly::sync {

void SyncRunLock::lock() {
  std::unique_lock hold(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  turn_.wait(hold, [&] { return serving_ == ticket; });
}

void SyncRunLock::unlock() {
  {
    std::lock_guard hold(mutex_);
    ++serving_;
  }
  turn_.notify_all();
}

std::uint64_t SyncRunLock::waiting() {
  std::lock_guard hold(mutex_);
  return next_ticket_ - serving_ - (next_ticket_ > serving_ ? 1 : 0);
}

SyncRunLock& sync_run_lock() {
  static SyncRunLock lock;
  return lock;
}

}  // namespace tessoly::sync
