// Sync commands: thin handlers over the sync subsystem. Every argument is read, and the binding
// strategy checked, before the sync run lock is taken.
#include "commands/arg_readers.hpp"
#include "commands/catalogue.hpp"
#include "commands/handler_frame.hpp"
#include "commands/reply_writers.hpp"
#include "sync/cancel_init.hpp"
#include "sync/run.hpp"
#include "sync/sign_in.hpp"
#include "sync/status.hpp"
#include "sync/unbind.hpp"

namespace tessoly::commands {
namespace {

Result<std::string> sync_get_status(const CommandCall& call) {
  return write_sync_status(TRY(sync::build_sync_status(*call.app, std::nullopt)));
}

Result<std::string> sign_in(const CommandCall& call, bool register_account) {
  // The argument is read before the lock: its error records no failure and emits nothing.
  auto input = TRY(arg_value(call, "input", &read_credentials));
  return write_sync_status(TRY(sync::sign_in_to_sync(*call.app, input, register_account)));
}

Result<std::string> sync_register(const CommandCall& call) { return sign_in(call, true); }
Result<std::string> sync_login(const CommandCall& call) { return sign_in(call, false); }

Result<std::string> sync_bind(const CommandCall& call) {
  // Checked before the lock: an invalid strategy never waits for a run, records nothing, emits nothing.
  auto strategy = TRY(arg_text(call, "strategy"));
  if (strategy == "merge") return write_sync_status(TRY(sync::bind_sync_account(*call.app, sync::BindStrategy::merge)));
  if (strategy == "remote") return write_sync_status(TRY(sync::bind_sync_account(*call.app, sync::BindStrategy::remote)));
  if (strategy == "upload") return write_sync_status(TRY(sync::bind_sync_account(*call.app, sync::BindStrategy::upload)));
  return fail("绑定方式无效");
}

Result<std::string> sync_now(const CommandCall& call) { return write_sync_status(TRY(sync::run_sync_once(*call.app))); }

Result<std::string> sync_cancel_initialization(const CommandCall& call) {
  return write_sync_status(TRY(sync::cancel_sync_initialization(*call.app)));
}

Result<std::string> sync_unbind(const CommandCall& call) {
  return write_sync_status(TRY(sync::unbind_sync_account(*call.app)));
}

constexpr CommandEntry kEntries[] = {
    {"sync_get_status", Runs::on_caller, Schedules::nothing, sync_get_status, "{}"},
    {"sync_register", Runs::on_runtime, Schedules::nothing, sync_register, "{input: Credentials}"},
    {"sync_login", Runs::on_runtime, Schedules::nothing, sync_login, "{input: Credentials}"},
    {"sync_bind", Runs::on_runtime, Schedules::nothing, sync_bind, "{strategy: text}"},
    {"sync_cancel_initialization", Runs::on_runtime, Schedules::nothing, sync_cancel_initialization, "{}"},
    {"sync_now", Runs::on_runtime, Schedules::nothing, sync_now, "{}"},
    {"sync_unbind", Runs::on_runtime, Schedules::nothing, sync_unbind, "{}"},
};

}  // namespace

std::span<const CommandEntry> sync_command_entries() { return kEntries; }

}  // namespace tessoly::commands
