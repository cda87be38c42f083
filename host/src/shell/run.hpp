#pragma once
// Process start-up: builds the configuration, the window and its facilities, runs the event loop.

namespace tessoly::shell {

// Never returns: the process ends with the event loop (or with exit code 101 when start-up fails).
[[noreturn]] void run(int argc, char** argv);

}  // namespace tessoly::shell
