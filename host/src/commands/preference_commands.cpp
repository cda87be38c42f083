// Preferences of the signed-in user. The getters schedule no sync even when they clear a value
// that is no longer valid: that journal row goes out with the next sync.
#include "commands/arg_readers.hpp"
#include "commands/catalogue.hpp"
#include "commands/handler_frame.hpp"
#include "commands/reply_writers.hpp"
#include "store/preferences.hpp"

namespace tessoly::commands {
namespace {

// Both arguments are read before the connection is opened, so a bad view or flag fails without
// touching the database. The reply is the flag the store handed back, not the argument itself.
Result<std::string> save_user_show_completed(const CommandCall& call) {
  auto view = TRY(arg_value(call, "view", &read_task_view));
  auto show = TRY(arg_flag(call, "showCompleted"));
  auto user = TRY(open_for_user(call));
  auto stored = TRY(store::save_show_completed(user.conn, user.owner, view, show));
  return write_flag(stored);
}

// A missing category is a successful reply of null; only a failed guard or store call becomes an
// error.
Result<std::string> get_user_last_task_category(const CommandCall& call) {
  auto user = TRY(open_for_user(call));
  return write_optional_text(TRY(store::get_last_task_category(user.conn, user.owner)));
}

// An absent categoryId is not an error: it goes on to the store as it was read, and the reply is
// null when the store returns no value.
Result<std::string> save_user_last_task_category(const CommandCall& call) {
  auto category_id = TRY(arg_optional_text(call, "categoryId"));
  auto user = TRY(open_for_user(call));
  auto stored = TRY(store::save_last_task_category(user.conn, user.owner, category_id));
  return write_optional_text(stored);
}

Result<std::string> get_user_last_task_priority(const CommandCall& call) {
  auto user = TRY(open_for_user(call));
  return write_optional_text(TRY(store::get_last_task_priority(user.conn, user.owner)));
}

// Unlike the category, the priority is required, so leaving it out fails before the database is
// opened. The reply is always a JSON string, while the getter can still answer null.
Result<std::string> save_user_last_task_priority(const CommandCall& call) {
  auto priority = TRY(arg_text(call, "priority"));
  auto user = TRY(open_for_user(call));
  auto stored = TRY(store::save_last_task_priority(user.conn, user.owner, priority));
  return write_text(stored);
}

// The three saves leave syncing to the dispatcher through Schedules::sync; a handler that also
// called schedule_sync would ask for it twice.
constexpr CommandEntry kEntries[] = {
    {"save_user_show_completed", Runs::on_caller, Schedules::sync, save_user_show_completed,
     "{view: TaskView, showCompleted: flag}"},
    {"get_user_last_task_category", Runs::on_caller, Schedules::nothing, get_user_last_task_category, "{}"},
    {"save_user_last_task_category", Runs::on_caller, Schedules::sync, save_user_last_task_category,
     "{categoryId?: text}"},
    {"get_user_last_task_priority", Runs::on_caller, Schedules::nothing, get_user_last_task_priority, "{}"},
    {"save_user_last_task_priority", Runs::on_caller, Schedules::sync, save_user_last_task_priority,
     "{priority: text}"},
};

}  // namespace

// The span points into a static array, so it stays valid for the whole run.
std::span<const CommandEntry> preference_command_entries() { return kEntries; }

}  // namespace tessoly::commands
