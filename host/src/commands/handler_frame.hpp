#pragma once
// The shared frame of the command handlers: replies, the signed-in-user guard and connection opening.
#include <functional>
#include <string>

#include "commands/command_call.hpp"
#include "common/result.hpp"
#include "store/sqlite.hpp"

namespace tessoly::commands {

Reply ok_reply(std::string json);
Reply error_reply(const std::string& message);

// A handler body yields the reply's JSON text or the message.
Reply to_reply(Result<std::string> result);

// Hands a successful change of synced data to the sync subsystem's debounce.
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
