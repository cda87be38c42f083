#pragma once
// The one way a page command reaches its handler: the catalogue entry of exactly that name. The
// dispatcher writes the reply and, after a success of an entry that says `Schedules::sync`,
// schedules the debounced sync, so handlers do not (but `list_user_tasks`, which alone knows
// whether its roll-forward moved a task).
#include <string>
#include <string_view>

#include "commands/command_call.hpp"

namespace tessoly::commands {

// Runs one of the named commands: synchronous ones before returning, asynchronous ones on the
// runtime. Returns false, without replying, for any other name; the shell then answers "not found".
bool dispatch_command(CommandCall call);

// The answer to a name that no handler takes: "command NAME not found".
std::string command_not_found_text(std::string_view name);

// Whether the name is one of the asynchronous commands (the shell may route those off the UI thread).
bool is_async_command(std::string_view name);

}  // namespace tessoly::commands
