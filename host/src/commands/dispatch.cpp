/*
 * Finds a command by name, runs its handler on the caller's thread or as a runtime task, and sends
 * the reply. Lookups go through an index of pointers into the flattened catalogue, both built once
 * on first use. Handlers that answer at once and those that answer later meet in reply_with, which
 * schedules a sync where the entry asks for one and then responds.
 */
#include "commands/dispatch.hpp"

#include <array>
#include <vector>

#include "commands/catalogue.hpp"
#include "commands/handler_frame.hpp"
#include "common/runtime.hpp"

namespace tessoly::commands {
namespace {

// by_length has slots 0 to 64 and is indexed by the length of each catalogue name, so a command
// with a longer name needs a higher limit first.
constexpr std::size_t kMaxNameLength = 64;

// Commands grouped by name length, so a lookup compares only names of the caller's length.
struct NameIndex {
  std::array<std::vector<const CommandEntry*>, kMaxNameLength + 1> by_length;

  NameIndex() {
    for (const auto& entry : all_command_entries()) by_length[entry.name.size()].push_back(&entry);
  }

  const CommandEntry* find(std::string_view name) const {
    if (name.size() > kMaxNameLength) return nullptr;
    for (const auto* entry : by_length[name.size()]) {
      if (entry->name == name) return entry;
    }
    return nullptr;
  }
};

const NameIndex& name_index() {
  static const NameIndex index;
  return index;
}

void reply_with(Schedules schedules, const CommandCall& call, Result<std::string> result) {
  // The result is tested before it is moved into the reply below.
  if (result && schedules == Schedules::sync) schedule_sync(call);
  call.respond(to_reply(std::move(result)));
}

// The entry is read before the handler runs: a reply that ends during exit comes after the
// catalogue is destroyed.
void run_handler(const CommandEntry& entry, const CommandCall& call) {
  const Schedules schedules = entry.schedules;
  // A later reply may come after this function has returned, so the lambda holds its own copy of
  // the call.
  if (const auto* later = std::get_if<LaterHandler>(&entry.handler)) {
    (*later)(call, [schedules, call](Result<std::string> result) { reply_with(schedules, call, std::move(result)); });
    return;
  }
  reply_with(schedules, call, std::get<Handler>(entry.handler)(call));
}

}  // namespace

std::span<const CommandEntry> all_command_entries() {
  // The index keeps pointers into this vector, so it must not change once built.
  static const std::vector<CommandEntry> all = [] {
    std::vector<CommandEntry> entries;
    for (auto group : {account_command_entries(), preference_command_entries(), category_command_entries(),
                       task_command_entries(), task_state_command_entries(), anniversary_command_entries(),
                       backup_command_entries(), sync_command_entries(), reminder_command_entries()}) {
      entries.insert(entries.end(), group.begin(), group.end());
    }
    return entries;
  }();
  return all;
}

bool dispatch_command(CommandCall call) {
  const CommandEntry* entry = name_index().find(call.name);
  if (entry == nullptr) return false;
  if (entry->runs == Runs::on_caller) {
    run_handler(*entry, call);
    return true;
  }
  // The call was taken by value so that it can move into the task and outlive this function.
  runtime().post([entry, call = std::move(call)] { run_handler(*entry, call); });
  return true;
}

std::string command_not_found_text(std::string_view name) { return "command " + std::string(name) + " not found"; }

bool is_async_command(std::string_view name) {
  const CommandEntry* entry = name_index().find(name);
  return entry != nullptr && entry->runs == Runs::on_runtime;
}

}  // namespace tessoly::commands
