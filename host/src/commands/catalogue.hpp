#pragma once
// The fixed set of named commands, gathered from one list per group of commands.
#include <span>
#include <string_view>

#include "commands/command_call.hpp"

namespace tessoly::commands {

// A handler reads its own arguments and returns the reply; it never calls `respond` itself.
using Handler = Reply (*)(const CommandCall& call);

struct CommandEntry {
  std::string_view name;
  bool async;  // runs as a task on the runtime instead of on the caller's thread
  Handler handler;
};

std::span<const CommandEntry> account_command_entries();
std::span<const CommandEntry> preference_command_entries();
std::span<const CommandEntry> category_command_entries();
std::span<const CommandEntry> task_command_entries();
std::span<const CommandEntry> task_state_command_entries();
std::span<const CommandEntry> anniversary_command_entries();
std::span<const CommandEntry> backup_command_entries();
std::span<const CommandEntry> sync_command_entries();
std::span<const CommandEntry> reminder_command_entries();

// Every command of every group, in group order.
std::span<const CommandEntry> all_command_entries();

}  // namespace tessoly::commands
