#include "commands/handler_frame.hpp"

#include "common/json_writer.hpp"
#include "store/accounts.hpp"
#include "store/database.hpp"
#include "sync/background.hpp"

namespace tessoly::commands {

namespace {
std::function<void(const AppHandlePtr&)>& scheduler_override() {
  static std::function<void(const AppHandlePtr&)> scheduler;
  return scheduler;
}
}  // namespace

void schedule_sync(const CommandCall& call) {
  // An empty function counts as unset, so passing one to the setter brings back the real
  // scheduler.
  if (auto& scheduler = scheduler_override()) {
    scheduler(call.app);
    return;
  }
  sync::schedule_sync_after_change(call.app);
}

void set_sync_scheduler_for_testing(std::function<void(const AppHandlePtr&)> scheduler) {
  scheduler_override() = std::move(scheduler);
}

Reply to_reply(Result<std::string> result) {
  if (result) return Reply{true, std::move(*result)};
  return Reply{false, dump_compact(Json(result.error()))};
}

Result<UserConnection> open_for_user(const CommandCall& call) {
  auto conn = TRY(store::open_db(*call.app));
  auto owner = TRY(store::require_active_user(conn));
  // conn is moved only here, after the user lookup has used it.
  return UserConnection{std::move(conn), std::move(owner)};
}

}  // namespace tessoly::commands
