#include "store/tasks.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "common/clock.hpp"
#include "common/dates.hpp"
#include "common/json.hpp"
#include "common/text.hpp"
#include "store/journal.hpp"
#include "store/repeat_rule.hpp"

namespace tessoly::store {
namespace {

const std::string kGetUserTaskSql =
    std::string(kTaskQuery) + "WHERE tasks.id = ?1 AND tasks.owner_id = ?2 AND tasks.deleted_at IS NULL";

// ?1 is both the limit and the new date. The comparison is strict, so a task already on that day
// is left alone and a second run for the same day moves nothing. Children are never moved.
const std::string kRollOverdueSql = std::string(
    "UPDATE tasks\n"
    "SET planned_date = ?1, updated_at = ?2\n"
    "WHERE owner_id = ?3 AND deleted_at IS NULL\n"
    "AND status = 'todo'\n"
    "AND planned_date IS NOT NULL\n"
    "AND planned_date < ?1\n"
    "AND parent_task_id IS NULL\n"
    "AND ") + kRollForwardOneOffSql;

}  // namespace

std::vector<std::int64_t> parse_reminder_offsets(std::string_view text) {
  if (text == "[]") return {};  // the common case, without a parse
  auto value = parse_json(text);
  if (!value || !value->is_array()) return {};
  std::vector<std::int64_t> offsets;
  offsets.reserve(value->size());
  for (const auto& element : *value) {
    const auto offset = json_int64(element);
    if (!offset) return {};
    offsets.push_back(*offset);
  }
  return offsets;
}

Result<TaskItem> task_item_from_row(const Statement& row) {
  using namespace task_query;
  TaskItem item;
  item.id = TRY(row.text(id));
  item.title = TRY(row.text(title));
  item.category_id = TRY(row.optional_text(category_id));
  item.category_name = TRY(row.optional_text(category_name));
  item.category_color = TRY(row.optional_text(category_color));
  item.category_icon = TRY(row.optional_text(category_icon));
  item.planned_date = TRY(row.optional_text(planned_date));
  item.planned_time = TRY(row.optional_text(planned_time));
  item.planned_end_time = TRY(row.optional_text(planned_end_time));
  item.schedule_kind = TRY(row.text(schedule_kind));
  item.priority = TRY(row.text(priority));
  item.repeat_rule = TRY(row.text(repeat_rule));
  item.occurrence_overrides = TRY(row.text(occurrence_overrides));
  item.reminder_offsets = parse_reminder_offsets(TRY(row.text(reminder_offsets)));
  item.sort_order = TRY(row.int64(sort_order));
  item.parent_task_id = TRY(row.optional_text(parent_task_id));
  item.status = TRY(row.text(status));
  item.notes = TRY(row.text(notes));
  item.created_at = TRY(row.int64(created_at));
  item.completed_at = TRY(row.optional_int64(completed_at));
  item.updated_at = TRY(row.int64(updated_at));
  item.failure_reason = TRY(row.optional_text(failure_reason));
  item.progress = TRY(row.int64(progress));
  return item;
}

Result<std::vector<TaskItem>> load_user_tasks(Connection& conn, std::string_view owner) {
  // Counted first (from the owner's index), so the list is allocated once.
  auto count = TRY(conn.prepare("SELECT count(*) FROM tasks WHERE owner_id = ?1 AND deleted_at IS NULL"));
  count.bind(1, owner);
  TRY(count.step());
  std::vector<TaskItem> tasks;
  tasks.reserve(static_cast<std::size_t>(std::max<std::int64_t>(0, TRY(count.int64(0)))));
  auto query = TRY(conn.prepare(kLoadUserTasksSql));
  query.bind(1, owner);
  while (TRY(query.step())) tasks.push_back(TRY(task_item_from_row(query)));
  return tasks;
}

// Has three outcomes: a database error, an empty optional or the task. A deleted task and another
// owner's task both come back empty, just like an unknown id.
Result<std::optional<TaskItem>> get_user_task(Connection& conn, std::string_view owner, std::string_view id) {
  auto query = TRY(conn.prepare(kGetUserTaskSql));
  query.bind(1, id).bind(2, owner);
  if (!TRY(query.step())) return std::optional<TaskItem>();
  return TRY(task_item_from_row(query));
}

Result<TaskItem> require_user_task(Connection& conn, std::string_view owner, std::string_view id) {
  auto task = TRY(get_user_task(conn, owner, id));
  if (!task) return fail(kTaskNotFoundMessage);
  return std::move(*task);
}

Result<std::int64_t> roll_overdue_tasks(Connection& conn, std::string_view owner, std::string_view today) {
  // The date must parse because it is written into the moved rows, not only compared with them.
  if (!is_blank(today) && !parse_date(today)) return fail("计划日期格式无效");
  auto tx = TRY(Transaction::begin(conn));
  const auto now = now_millis();
  const auto moved = TRY(update_tasks_journaled(
      conn, owner, kRollOverdueSql, {SqlValue(today), SqlValue(now), SqlValue(owner)}, now));
  TRY_VOID(tx.commit());
  // The count covers the rows this call moved; zero is a normal result.
  return static_cast<std::int64_t>(moved);
}

}  // namespace tessoly::store
