#pragma once
// Background and debounced sync: started at start-up and after every successful change.
#include <cstdint>

#include "common/app_handle.hpp"

namespace tessoly::sync {

// Starts the periodic background sync when the origin passes its check; otherwise does nothing.
void start_background_sync(AppHandlePtr app);

// Counts a change and starts the 2-second debounce; does nothing without a valid origin.
void schedule_sync_after_change(const AppHandlePtr& app);

// The process-wide change counter of the debounced sync.
std::uint64_t sync_generation();

}  // namespace tessoly::sync
