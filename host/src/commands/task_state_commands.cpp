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

// The parent id is required and the occurrence date optional; both are read before the connection
// is opened, so argument errors come ahead of sign-in errors.
Result<std::string> list_user_task_children(const CommandCall& call) {
  auto parent_id = TRY(arg_text(call, "parentTaskId"));
  auto date = TRY(arg_optional_text(call, "occurrenceDate"));
  auto user = TRY(open_for_user(call));
  return write_list(TRY(store::list_task_children(user.conn, user.owner, parent_id, date)), &write_task_item);
}

// The reply lists the children the store returned, not the input, so the caller should take its
// new state from there. An empty result is answered as [].
Result<std::string> sync_user_task_children(const CommandCall& call) {
  auto input = TRY(arg_value(call, "input", &read_task_children_input));
  auto user = TRY(open_for_user(call));
  auto children = TRY(store::sync_task_children(user.conn, user.owner, input));
  return write_list(children, &write_task_item);
}

// Answers a bare JSON number, such as 3, rather than an object. It only reads, so its entry
// schedules nothing.
Result<std::string> count_unfinished_user_task_children(const CommandCall& call) {
  auto task_id = TRY(arg_text(call, "taskId"));
  auto user = TRY(open_for_user(call));
  return write_i64(TRY(store::count_unfinished_task_children(user.conn, user.owner, task_id)));
}

// The status is passed on as plain text: this handler checks that it is present, not which value
// it has. The failure reason may be absent whatever the status is, so any rule linking the two
// does not lie here.
Result<std::string> set_user_task_status(const CommandCall& call) {
  auto task_id = TRY(arg_text(call, "taskId"));
  auto status = TRY(arg_text(call, "status"));
  auto reason = TRY(arg_optional_text(call, "failureReason"));
  auto user = TRY(open_for_user(call));
  auto task = TRY(store::set_task_status(user.conn, user.owner, task_id, status, reason));
  return write_task_item(task);
}

// No range is checked here; the integer reaches the store as read, and an error from the store is
// returned unchanged. The reply is the task as the store returned it.
Result<std::string> set_user_task_progress(const CommandCall& call) {
  auto task_id = TRY(arg_text(call, "taskId"));
  auto progress = TRY(arg_i64(call, "progress"));
  auto user = TRY(open_for_user(call));
  auto task = TRY(store::set_task_progress(user.conn, user.owner, task_id, progress));
  return write_task_item(task);
}

// Only the one returned task is in the reply, not its children; a caller that shows them has to
// list them separately.
Result<std::string> complete_user_task_with_children(const CommandCall& call) {
  auto task_id = TRY(arg_text(call, "taskId"));
  auto user = TRY(open_for_user(call));
  auto task = TRY(store::complete_task_with_children(user.conn, user.owner, task_id));
  return write_task_item(task);
}

// An absent plannedDate is accepted and handed to the store as no date, so leaving the key out is
// not reported as a missing argument.
Result<std::string> reschedule_user_task(const CommandCall& call) {
  auto task_id = TRY(arg_text(call, "taskId"));
  auto date = TRY(arg_optional_text(call, "plannedDate"));
  auto user = TRY(open_for_user(call));
  auto task = TRY(store::reschedule_task(user.conn, user.owner, task_id, date));
  return write_task_item(task);
}

Result<std::string> remove_user_task(const CommandCall& call) {
  auto task_id = TRY(arg_text(call, "taskId"));
  auto user = TRY(open_for_user(call));
  // The store's result carries no value to reply with, so only its failure matters; success is
  // answered as null.
  TRY_VOID(store::remove_task(user.conn, user.owner, task_id));
  return std::string(kNullReply);
}

// Handler and Schedules value must be changed together: a handler that starts to write while
// marked nothing would change data without asking for a sync. The two marked so here are the
// listing and the count.
constexpr CommandEntry kEntries[] = {
    {"remove_user_task", Runs::on_caller, Schedules::sync, remove_user_task, "{taskId: text}"},
    {"list_user_task_children", Runs::on_caller, Schedules::nothing, list_user_task_children,
     "{parentTaskId: text, occurrenceDate?: text}"},
    {"sync_user_task_children", Runs::on_caller, Schedules::sync, sync_user_task_children,
     "{input: TaskChildrenInput}"},
    {"set_user_task_status", Runs::on_caller, Schedules::sync, set_user_task_status,
     "{taskId: text, status: text, failureReason?: text}"},
    {"set_user_task_progress", Runs::on_caller, Schedules::sync, set_user_task_progress,
     "{taskId: text, progress: integer}"},
    {"count_unfinished_user_task_children", Runs::on_caller, Schedules::nothing, count_unfinished_user_task_children,
     "{taskId: text}"},
    {"complete_user_task_with_children", Runs::on_caller, Schedules::sync, complete_user_task_with_children,
     "{taskId: text}"},
    {"reschedule_user_task", Runs::on_caller, Schedules::sync, reschedule_user_task,
     "{taskId: text, plannedDate?: text}"},
};

}  // namespace

// The entries have static storage, so the returned view does not expire.
std::span<const CommandEntry> task_state_command_entries() { return kEntries; }

}  // namespace tessoly::commands
