#include "commands/dispatch.hpp"

#include <array>
#include <vector>

#include "commands/catalogue.hpp"
#include "common/runtime.hpp"

namespace tessoly::commands {
namespace {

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

}  // namespace

std::span<const CommandEntry> all_command_entries() {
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
  if (!entry->async) {
    Reply reply = entry->handler(call);
    call.respond(std::move(reply));
    return true;
  }
  const Handler handler = entry->handler;
  runtime().post([handler, call = std::move(call)] { call.respond(handler(call)); });
  return true;
}

std::string command_not_found_text(std::string_view name) { return "command " + std::string(name) + " not found"; }

bool is_async_command(std::string_view name) {
  const CommandEntry* entry = name_index().find(name);
  return entry != nullptr && entry->async;
}

}  // namespace tessoly::commands
