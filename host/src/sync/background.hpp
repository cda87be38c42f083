#pragma once
// Background and debounced sync: started at start-up and after every successful change.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "common/app_handle.hpp"
#include "common/result.hpp"

namespace tessoly::sync {

// Starts the periodic background sync when the origin passes its check; otherwise does nothing.
void start_background_sync(AppHandlePtr app);

// debounce_change with the build setting's origin, the 2-second delay and the sync run.
void schedule_sync_after_change(const AppHandlePtr& app);

// What a debounced change does once its delay has passed with no later change.
using DebouncedRun = std::function<void(const AppHandlePtr& app, const std::string& origin)>;

// Counts a change and starts its delay on the runtime; `run` follows unless another change was
// counted meanwhile. Does nothing when the origin failed its check. Returns at once.
void debounce_change(const AppHandlePtr& app, const Result<std::string>& origin, std::chrono::milliseconds delay,
                     DebouncedRun run);

// The process-wide change counter of the debounced sync.
std::uint64_t sync_generation();

}  // namespace tessoly::sync
