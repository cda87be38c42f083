#pragma once
// Process start-up: builds the configuration, the window and its facilities, runs the event loop.
// Three places run code: the UI thread (GTK, the window, the facilities), the command lane (one
// thread for the synchronous commands, in the order the page sent them, so the window paints while
// one runs) and the process-wide runtime (asynchronous commands, sync, the updater). At the end the
// lane finishes before the runtime, since a command may post to it, and both before exit(), since
// nothing may run while static destruction frees what the commands use.

namespace tessoly::shell {

// Never returns: the process ends with the event loop (or with exit code 101 when start-up fails).
[[noreturn]] void run(int argc, char** argv);

}  // namespace tessoly::shell
