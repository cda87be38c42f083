#pragma once
// Replaces the command handlers' sync hook for the life of the object, so a test sees the syncs
// the commands ask for; the sync subsystem's debounce is back afterwards.
#include <functional>

#include "commands/handler_frame.hpp"

namespace tessoly::testing {

class ScopedSyncScheduler {
 public:
  explicit ScopedSyncScheduler(std::function<void(const AppHandlePtr&)> scheduler) {
    commands::set_sync_scheduler_for_testing(std::move(scheduler));
  }
  ~ScopedSyncScheduler() { commands::set_sync_scheduler_for_testing({}); }
  ScopedSyncScheduler(const ScopedSyncScheduler&) = delete;
  ScopedSyncScheduler& operator=(const ScopedSyncScheduler&) = delete;
};

}  // namespace tessoly::testing
