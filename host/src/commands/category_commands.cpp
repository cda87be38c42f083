// Categories of the signed-in user; saving and removing schedule a sync.
#include "commands/arg_readers.hpp"
#include "commands/catalogue.hpp"
#include "commands/handler_frame.hpp"
#include "commands/reply_writers.hpp"
#include "store/categories.hpp"

namespace tessoly::commands {
namespace {

Result<std::string> list_user_categories(const CommandCall& call) {
  auto user = TRY(open_for_user(call));
  return write_list(TRY(store::list_categories(user.conn, user.owner)), &write_category_view);
}

// The input is read before the database is opened, so malformed arguments are refused without a
// connection or a user lookup. The reply is built from what save_category returned, not from the
// input.
Result<std::string> save_user_category(const CommandCall& call) {
  auto input = TRY(arg_value(call, "input", &read_category_input));
  auto user = TRY(open_for_user(call));
  auto saved = TRY(store::save_category(user.conn, user.owner, input));
  return write_category_view(saved);
}

Result<std::string> remove_user_category(const CommandCall& call) {
  auto id = TRY(arg_text(call, "categoryId"));
  auto user = TRY(open_for_user(call));
  // A failure here returns before the null reply, so the dispatcher sees an error and schedules no
  // sync.
  TRY_VOID(store::remove_category(user.conn, user.owner, id));
  return std::string(kNullReply);
}

// The sync comes from the Schedules column: the dispatcher acts on it after a successful handler,
// so the handlers here do not call schedule_sync themselves.
constexpr CommandEntry kEntries[] = {
    {"list_user_categories", Runs::on_caller, Schedules::nothing, list_user_categories, "{}"},
    {"save_user_category", Runs::on_caller, Schedules::sync, save_user_category, "{input: CategoryInput}"},
    {"remove_user_category", Runs::on_caller, Schedules::sync, remove_user_category, "{categoryId: text}"},
};

}  // namespace

std::span<const CommandEntry> category_command_entries() { return kEntries; }

}  // namespace tessoly::commands
