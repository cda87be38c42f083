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

// The operations under the sync run lock answer once they have run, which may be after a wait.
sync::SyncDone reply_status(LaterReply reply) {
  return [reply = std::move(reply)](Result<sync::SyncStatus> status) {
    reply(status ? Result<std::string>(write_sync_status(*status)) : std::unexpected(std::move(status).error()));
  };
}

void sign_in(const CommandCall& call, const LaterReply& reply, bool register_account) {
  // The argument is read before the lock: its error records no failure and emits nothing.
  auto input = arg_value(call, "input", &read_credentials);
  if (!input) return reply(std::unexpected(std::move(input).error()));
  sync::sign_in_to_sync(call.app, std::move(*input), register_account, reply_status(reply));
}

void sync_register(const CommandCall& call, LaterReply reply) { sign_in(call, reply, true); }
void sync_login(const CommandCall& call, LaterReply reply) { sign_in(call, reply, false); }

void sync_bind(const CommandCall& call, LaterReply reply) {
  // Checked before the lock: an invalid strategy never waits for a run, records nothing, emits nothing.
  auto strategy = arg_text(call, "strategy");
  if (!strategy) return reply(std::unexpected(std::move(strategy).error()));
  std::optional<sync::BindStrategy> chosen;
  if (*strategy == "merge") chosen = sync::BindStrategy::merge;
  if (*strategy == "remote") chosen = sync::BindStrategy::remote;
  if (*strategy == "upload") chosen = sync::BindStrategy::upload;
  if (!chosen) return reply(fail("绑定方式无效"));
  sync::bind_sync_account(call.app, *chosen, reply_status(std::move(reply)));
}

void sync_now(const CommandCall& call, LaterReply reply) { sync::run_sync_once(call.app, reply_status(std::move(reply))); }

void sync_cancel_initialization(const CommandCall& call, LaterReply reply) {
  sync::cancel_sync_initialization(call.app, reply_status(std::move(reply)));
}

void sync_unbind(const CommandCall& call, LaterReply reply) {
  sync::unbind_sync_account(call.app, reply_status(std::move(reply)));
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
