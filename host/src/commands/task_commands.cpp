// Listing and saving tasks; both need the signed-in user.
#include <algorithm>

#include "commands/arg_readers.hpp"
#include "commands/catalogue.hpp"
#include "commands/handler_frame.hpp"
#include "commands/reply_writers.hpp"
#include "commands/task_filter.hpp"
#include "common/clock.hpp"
#include "store/task_save.hpp"
#include "store/tasks.hpp"

namespace tessoly::commands {
namespace {

// Overdue one-off tasks move to today first; a sync follows only when some moved, and stays
// scheduled even when the listing then fails. The one handler that schedules its own sync: its
// catalogue entry cannot know whether anything moved.
Result<std::string> list_user_tasks(const CommandCall& call) {
  auto query = TRY(arg_value(call, "query", &read_task_query));
  auto user = TRY(open_for_user(call));
  const auto moved = TRY(store::roll_overdue_tasks(user.conn, user.owner, local_today()));
  if (moved > 0) schedule_sync(call);
  auto tasks = TRY(store::load_user_tasks(user.conn, user.owner));
  const auto prepared = prepare_task_query(query);
  std::erase_if(tasks, [&](const store::TaskItem& task) { return !task_matches_query(prepared, task); });
  return write_task_list(tasks);
}

Result<std::string> save_user_task(const CommandCall& call) {
  auto input = TRY(arg_value(call, "input", &read_task_input));
  auto user = TRY(open_for_user(call));
  auto saved = TRY(store::save_task(user.conn, user.owner, input));
  return write_task_item(saved);
}

constexpr CommandEntry kEntries[] = {
    {"list_user_tasks", Runs::on_caller, Schedules::nothing, list_user_tasks, "{query: TaskQuery}"},
    {"save_user_task", Runs::on_caller, Schedules::sync, save_user_task, "{input: TaskInput}"},
};

}  // namespace

std::span<const CommandEntry> task_command_entries() { return kEntries; }

}  // namespace tessoly::commands
