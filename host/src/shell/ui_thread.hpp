#pragma once
// Hands work to the GTK main loop (the UI thread).
#include <functional>

namespace tessoly::shell {

// Queues `task` on the main loop, behind what is already queued; callable from any thread.
void post_to_ui(std::function<void()> task);

}  // namespace tessoly::shell
