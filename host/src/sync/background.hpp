#pragma once
// Background and debounced sync: a periodic pass from start-up, and a run shortly after the last of
// a burst of changes. Both sync only when the active user's account is bound.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "common/app_handle.hpp"
#include "common/result.hpp"

namespace tessoly::sync {

inline constexpr std::chrono::milliseconds kPeriodicPause = std::chrono::seconds(300);
inline constexpr std::chrono::milliseconds kChangeDebounce = std::chrono::seconds(2);

// What background sync waits on: the runtime's timers, or a test's virtual clock.
class SyncTimers {
 public:
  virtual ~SyncTimers() = default;
  // Runs `task` once `delay` has passed, on some thread other than the caller's.
  virtual void after(std::chrono::milliseconds delay, std::function<void()> task) = 0;
};

// nullptr puts the runtime's timers back (tests use ScopedSyncTimers).
void set_sync_timers_for_testing(SyncTimers* timers);

// Starts the periodic background sync when the origin passes its check; otherwise does nothing.
// A pass at once, then one 300 s after each pass has ended.
void start_background_sync(AppHandlePtr app);

// debounce_change with the build setting's origin, the 2-second delay and a run when bound.
void schedule_sync_after_change(const AppHandlePtr& app);

// What a debounced change does once its delay has passed with no later change.
using DebouncedRun = std::function<void(const AppHandlePtr& app, const std::string& origin)>;

// Counts a change and starts its delay; `run` follows unless another change was counted
// meanwhile. Does nothing when the origin failed its check. Returns at once.
void debounce_change(const AppHandlePtr& app, const Result<std::string>& origin, std::chrono::milliseconds delay,
                     DebouncedRun run);

// The process-wide change counter of the debounced sync.
std::uint64_t sync_generation();

}  // namespace tessoly::sync
