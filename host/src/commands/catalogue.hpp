#pragma once
// The fixed set of named commands, gathered from one list per group of commands.
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "commands/command_call.hpp"
#include "common/result.hpp"

namespace tessoly::commands {

// A handler reads its own arguments and yields the reply's JSON text or the message; the
// dispatcher writes the reply and schedules the sync.
using Handler = Result<std::string> (*)(const CommandCall& call);

// Completes a reply later, once, from any thread; the dispatcher writes it then. Left uncalled
// (dropped at exit), nothing is sent.
using LaterReply = std::function<void(Result<std::string>)>;

// A handler that answers later: the sync operations, which may park on the sync run lock instead
// of holding a worker thread. It may also answer before it returns (an argument error).
using LaterHandler = void (*)(const CommandCall& call, LaterReply reply);

// Where the handler runs: at once on the caller's thread, or as a task on the runtime.
enum class Runs { on_caller, on_runtime };

// What the dispatcher does after a successful handler: nothing, or schedule a sync of the change.
// A handler whose sync depends on what it found (`list_user_tasks`) says nothing here and calls
// `schedule_sync` itself.
enum class Schedules { nothing, sync };

struct CommandEntry {
  std::string_view name;
  Runs runs;
  Schedules schedules;
  std::variant<Handler, LaterHandler> handler;
  // The argument object's shape, for people (`scripts/invoke --help`): "{key: kind, key?: kind}",
  // a "?" marking a key that may be absent or null; records by their type name.
  std::string_view arguments;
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
