#pragma once
// The shared frame of the command handlers: the sync hook, the signed-in-user guard and connection opening.
#include <functional>
#include <string>

#include "commands/command_call.hpp"
#include "common/result.hpp"
#include "store/sqlite.hpp"

namespace tessoly::commands {

// The reply of a handler's result: the JSON text, or the message as a JSON string.
Reply to_reply(Result<std::string> result);

// Hands a successful change of synced data to the sync subsystem's debounce. The dispatcher calls
// it for the entries that schedule a sync; handlers call it only where the catalogue cannot say.
void schedule_sync(const CommandCall& call);

// Tests observe the calls; an empty function restores the sync subsystem's hook.
void set_sync_scheduler_for_testing(std::function<void(const AppHandlePtr&)> scheduler);

struct UserConnection {
  store::Connection conn;
  std::string owner;
};

// open_db followed by store::require_active_user; the connection is closed again on failure.
Result<UserConnection> open_for_user(const CommandCall& call);

}  // namespace tessoly::commands
