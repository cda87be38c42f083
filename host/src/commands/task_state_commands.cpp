// Child tasks and the narrow task changes: every command needs the signed-in user, and each change
// schedules a sync once its store operation succeeded.
#include "commands/arg_readers.hpp"
#include "commands/catalogue.hpp"
#include "commands/handler_frame.hpp"
#include "commands/reply_writers.hpp"
#include "store/task_children.hpp"
#include "store/task_state.hpp"

namespace tessoly::commands {
namespace {

Reply list_user_task_children(const CommandCall& call) {
  return to_reply([&]() -> Result<std::string> {
    auto parent_id = TRY(arg_text(call, "parentTaskId"));
    auto date = TRY(arg_optional_text(call, "occurrenceDate"));
    auto user = TRY(open_for_user(call));
    return write_list(TRY(store::list_task_children(user.conn, user.owner, parent_id, date)), &write_task_item);
  }());
}

Reply sync_user_task_children(const CommandCall& call) {
  return to_reply([&]() -> Result<std::string> {
    auto input = TRY(arg_value(call, "input", &read_task_children_input));
    auto user = TRY(open_for_user(call));
    auto children = TRY(store::sync_task_children(user.conn, user.owner, input));
    schedule_sync(call);
    return write_list(children, &write_task_item);
  }());
}

Reply count_unfinished_user_task_children(const CommandCall& call) {
  return to_reply([&]() -> Result<std::string> {
    auto task_id = TRY(arg_text(call, "taskId"));
    auto user = TRY(open_for_user(call));
    return write_i64(TRY(store::count_unfinished_task_children(user.conn, user.owner, task_id)));
  }());
}

Reply set_user_task_status(const CommandCall& call) {
  return to_reply([&]() -> Result<std::string> {
    auto task_id = TRY(arg_text(call, "taskId"));
    auto status = TRY(arg_text(call, "status"));
    auto reason = TRY(arg_optional_text(call, "failureReason"));
    auto user = TRY(open_for_user(call));
    auto task = TRY(store::set_task_status(user.conn, user.owner, task_id, status, reason));
    schedule_sync(call);
    return write_task_item(task);
  }());
}

Reply set_user_task_progress(const CommandCall& call) {
  return to_reply([&]() -> Result<std::string> {
    auto task_id = TRY(arg_text(call, "taskId"));
    auto progress = TRY(arg_i64(call, "progress"));
    auto user = TRY(open_for_user(call));
    auto task = TRY(store::set_task_progress(user.conn, user.owner, task_id, progress));
    schedule_sync(call);
    return write_task_item(task);
  }());
}

Reply complete_user_task_with_children(const CommandCall& call) {
  return to_reply([&]() -> Result<std::string> {
    auto task_id = TRY(arg_text(call, "taskId"));
    auto user = TRY(open_for_user(call));
    auto task = TRY(store::complete_task_with_children(user.conn, user.owner, task_id));
    schedule_sync(call);
    return write_task_item(task);
  }());
}

Reply reschedule_user_task(const CommandCall& call) {
  return to_reply([&]() -> Result<std::string> {
    auto task_id = TRY(arg_text(call, "taskId"));
    auto date = TRY(arg_optional_text(call, "plannedDate"));
    auto user = TRY(open_for_user(call));
    auto task = TRY(store::reschedule_task(user.conn, user.owner, task_id, date));
    schedule_sync(call);
    return write_task_item(task);
  }());
}

Reply remove_user_task(const CommandCall& call) {
  return to_reply([&]() -> Result<std::string> {
    auto task_id = TRY(arg_text(call, "taskId"));
    auto user = TRY(open_for_user(call));
    TRY_VOID(store::remove_task(user.conn, user.owner, task_id));
    schedule_sync(call);
    return std::string(kNullReply);
  }());
}

constexpr CommandEntry kEntries[] = {
    {"remove_user_task", false, remove_user_task},
    {"list_user_task_children", false, list_user_task_children},
    {"sync_user_task_children", false, sync_user_task_children},
    {"set_user_task_status", false, set_user_task_status},
    {"set_user_task_progress", false, set_user_task_progress},
    {"count_unfinished_user_task_children", false, count_unfinished_user_task_children},
    {"complete_user_task_with_children", false, complete_user_task_with_children},
    {"reschedule_user_task", false, reschedule_user_task},
};

}  // namespace

std::span<const CommandEntry> task_state_command_entries() { return kEntries; }

}  // namespace tessoly::commands
