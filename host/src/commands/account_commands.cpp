// Boot state and the local account: no signed-in user needed, nothing journaled, no sync.
#include "commands/arg_readers.hpp"
#include "commands/catalogue.hpp"
#include "commands/handler_frame.hpp"
#include "commands/reply_writers.hpp"
#include "store/accounts.hpp"
#include "store/database.hpp"

namespace tessoly::commands {
namespace {

Result<std::string> read_boot_state(const CommandCall& call) {
  auto conn = TRY(store::open_db(*call.app));
  store::BootState state;
  state.needs_setup = TRY(store::needs_account_setup(conn));
  state.session = TRY(store::load_active_session(conn));
  return write_boot_state(state);
}

// The first command of every start: when it fails, the data file cannot be used at all, and the
// message says which file it is beside the host's own text.
Result<std::string> get_boot_state(const CommandCall& call) {
  auto reply = read_boot_state(call);
  if (reply) return reply;
  const auto folder = call.app->app_data_dir();
  if (!folder) return reply;
  return fail("无法打开数据文件 " + (*folder / store::kDatabaseFileName).string() + "：" + reply.error());
}

Result<std::string> create_account(const CommandCall& call) {
  auto input = TRY(arg_value(call, "input", &read_account_input));
  auto conn = TRY(store::open_db(*call.app));
  return write_user_session(TRY(store::create_local_account(conn, input)));
}

Result<std::string> login_user(const CommandCall& call) {
  auto input = TRY(arg_value(call, "input", &read_account_input));
  auto conn = TRY(store::open_db(*call.app));
  return write_user_session(TRY(store::login_local_account(conn, input)));
}

Result<std::string> logout_user(const CommandCall& call) {
  auto conn = TRY(store::open_db(*call.app));
  TRY_VOID(store::logout_local_account(conn));
  return std::string(kNullReply);
}

constexpr CommandEntry kEntries[] = {
    {"get_boot_state", Runs::on_caller, Schedules::nothing, get_boot_state, "{}"},
    {"create_account", Runs::on_caller, Schedules::nothing, create_account, "{input: AccountInput}"},
    {"login_user", Runs::on_caller, Schedules::nothing, login_user, "{input: AccountInput}"},
    {"logout_user", Runs::on_caller, Schedules::nothing, logout_user, "{}"},
};

}  // namespace

std::span<const CommandEntry> account_command_entries() { return kEntries; }

}  // namespace tessoly::commands
