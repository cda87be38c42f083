// Boot state and the local account: no signed-in user needed, nothing journaled, no sync.
#include "commands/arg_readers.hpp"
#include "commands/catalogue.hpp"
#include "commands/handler_frame.hpp"
#include "commands/reply_writers.hpp"
#include "store/accounts.hpp"
#include "store/database.hpp"

namespace tessoly::commands {
namespace {

Reply get_boot_state(const CommandCall& call) {
  return to_reply([&]() -> Result<std::string> {
    auto conn = TRY(store::open_db(*call.app));
    store::BootState state;
    state.needs_setup = TRY(store::needs_account_setup(conn));
    state.session = TRY(store::load_active_session(conn));
    return write_boot_state(state);
  }());
}

Reply create_account(const CommandCall& call) {
  return to_reply([&]() -> Result<std::string> {
    auto input = TRY(arg_value(call, "input", &read_account_input));
    auto conn = TRY(store::open_db(*call.app));
    return write_user_session(TRY(store::create_local_account(conn, input)));
  }());
}

Reply login_user(const CommandCall& call) {
  return to_reply([&]() -> Result<std::string> {
    auto input = TRY(arg_value(call, "input", &read_account_input));
    auto conn = TRY(store::open_db(*call.app));
    return write_user_session(TRY(store::login_local_account(conn, input)));
  }());
}

Reply logout_user(const CommandCall& call) {
  return to_reply([&]() -> Result<std::string> {
    auto conn = TRY(store::open_db(*call.app));
    TRY_VOID(store::logout_local_account(conn));
    return std::string(kNullReply);
  }());
}

constexpr CommandEntry kEntries[] = {
    {"get_boot_state", false, get_boot_state},
    {"create_account", false, create_account},
    {"login_user", false, login_user},
    {"logout_user", false, logout_user},
};

}  // namespace

std::span<const CommandEntry> account_command_entries() { return kEntries; }

}  // namespace tessoly::commands
