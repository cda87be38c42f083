#pragma once
// SYNC_RUN_LOCK: makes the sync operations run one at a time, network requests included, serving
// waiters in the order they asked.
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tessoly::sync {

class SyncRunLock {
 public:
  void lock();
  void unlock();
  // How many operations wait for their turn (tests watch the queue form).
  std::uint64_t waiting();

 private:
  std::mutex mutex_;
  std::condition_variable turn_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t serving_ = 0;
};

// The one lock of the process. A waiter blocks its worker thread until its turn.
SyncRunLock& sync_run_lock();

}  // namespace tessoly::sync
