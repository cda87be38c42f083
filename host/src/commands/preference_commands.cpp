// Preferences of the signed-in user. The getters schedule no sync even when they clear a value
// that is no longer valid: that journal row goes out with the next sync.
#include "commands/arg_readers.hpp"
#include "commands/catalogue.hpp"
#include "commands/handler_frame.hpp"
#include "commands/reply_writers.hpp"
#include "store/preferences.hpp"

namespace tessoly::commands {
namespace {

Reply save_user_show_completed(const CommandCall& call) {
  return to_reply([&]() -> Result<std::string> {
    auto view = TRY(arg_value(call, "view", &read_task_view));
    auto show = TRY(arg_flag(call, "showCompleted"));
    auto user = TRY(open_for_user(call));
    auto stored = TRY(store::save_show_completed(user.conn, user.owner, view, show));
    schedule_sync(call);
    return write_flag(stored);
  }());
}

Reply get_user_last_task_category(const CommandCall& call) {
  return to_reply([&]() -> Result<std::string> {
    auto user = TRY(open_for_user(call));
    return write_optional_text(TRY(store::get_last_task_category(user.conn, user.owner)));
  }());
}

Reply save_user_last_task_category(const CommandCall& call) {
  return to_reply([&]() -> Result<std::string> {
    auto category_id = TRY(arg_optional_text(call, "categoryId"));
    auto user = TRY(open_for_user(call));
    auto stored = TRY(store::save_last_task_category(user.conn, user.owner, category_id));
    schedule_sync(call);
    return write_optional_text(stored);
  }());
}

Reply get_user_last_task_priority(const CommandCall& call) {
  return to_reply([&]() -> Result<std::string> {
    auto user = TRY(open_for_user(call));
    return write_optional_text(TRY(store::get_last_task_priority(user.conn, user.owner)));
  }());
}

Reply save_user_last_task_priority(const CommandCall& call) {
  return to_reply([&]() -> Result<std::string> {
    auto priority = TRY(arg_text(call, "priority"));
    auto user = TRY(open_for_user(call));
    auto stored = TRY(store::save_last_task_priority(user.conn, user.owner, priority));
    schedule_sync(call);
    return write_text(stored);
  }());
}

constexpr CommandEntry kEntries[] = {
    {"save_user_show_completed", false, save_user_show_completed},
    {"get_user_last_task_category", false, get_user_last_task_category},
    {"save_user_last_task_category", false, save_user_last_task_category},
    {"get_user_last_task_priority", false, get_user_last_task_priority},
    {"save_user_last_task_priority", false, save_user_last_task_priority},
};

}  // namespace

std::span<const CommandEntry> preference_command_entries() { return kEntries; }

}  // namespace tessoly::commands
