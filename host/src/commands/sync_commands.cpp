// Sync commands. This build carries no sync engine: the status reads `configured` false and every
// command that would talk to the service fails with the origin check's message.
#include "commands/arg_readers.hpp"
#include "commands/catalogue.hpp"
#include "commands/handler_frame.hpp"
#include "commands/reply_writers.hpp"
#include "sync/origin.hpp"
#include "sync/status.hpp"

namespace tessoly::commands {
namespace {

Reply sync_get_status(const CommandCall& call) {
  return to_reply([&]() -> Result<std::string> {
    return write_sync_status(TRY(sync::build_sync_status(*call.app, std::nullopt)));
  }());
}

// What a request to the service would answer first: the origin check's message.
Reply service_unavailable() {
  auto origin = sync::sync_service_origin();
  return error_reply(origin ? "同步服务暂不可用" : origin.error());
}

Reply with_credentials(const CommandCall& call) {
  auto input = arg_value(call, "input", &read_credentials);
  if (!input) return error_reply(input.error());
  return service_unavailable();
}

Reply sync_bind(const CommandCall& call) {
  auto strategy = arg_text(call, "strategy");
  if (!strategy) return error_reply(strategy.error());
  if (*strategy != "merge" && *strategy != "upload" && *strategy != "remote") return error_reply("绑定方式无效");
  return service_unavailable();
}

Reply without_arguments(const CommandCall&) { return service_unavailable(); }

constexpr CommandEntry kEntries[] = {
    {"sync_get_status", false, sync_get_status},
    {"sync_register", true, with_credentials},
    {"sync_login", true, with_credentials},
    {"sync_bind", true, sync_bind},
    {"sync_cancel_initialization", true, without_arguments},
    {"sync_now", true, without_arguments},
    {"sync_unbind", true, without_arguments},
};

}  // namespace

std::span<const CommandEntry> sync_command_entries() { return kEntries; }

}  // namespace tessoly::commands
