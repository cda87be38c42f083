#pragma once
// Reading tasks: the one task query, its row mapping, and the reads built on it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "store/records.hpp"
#include "store/sqlite.hpp"

namespace tessoly::store {

// The 23 task columns joined with the task's live category; a read appends its filter and order.
inline constexpr std::string_view kTaskQuery =
    "SELECT tasks.id, tasks.title, tasks.category_id, categories.name, categories.color, categories.icon, "
    "tasks.planned_date, tasks.planned_time, tasks.planned_end_time, tasks.schedule_kind, tasks.priority, "
    "tasks.repeat_rule, tasks.occurrence_overrides, tasks.reminder_offsets, tasks.sort_order, "
    "tasks.parent_task_id, tasks.status, tasks.notes, tasks.created_at, tasks.completed_at, tasks.updated_at, "
    "tasks.failure_reason, tasks.progress\n"
    "FROM tasks LEFT JOIN categories ON categories.id = tasks.category_id AND categories.owner_id = tasks.owner_id "
    "AND categories.deleted_at IS NULL\n";

// The positions of kTaskQuery's columns, in its order.
namespace task_query {
enum Column : int {
  id, title, category_id, category_name, category_color, category_icon, planned_date, planned_time,
  planned_end_time, schedule_kind, priority, repeat_rule, occurrence_overrides, reminder_offsets, sort_order,
  parent_task_id, status, notes, created_at, completed_at, updated_at, failure_reason, progress,
  column_count
};
}  // namespace task_query

// The listing of load_user_tasks (?1 = the owner).
inline const std::string kLoadUserTasksSql =
    std::string(kTaskQuery) +
    "WHERE tasks.owner_id = ?1 AND tasks.deleted_at IS NULL\n"
    "ORDER BY CASE WHEN tasks.planned_date IS NULL THEN 1 ELSE 0 END, tasks.planned_date, tasks.planned_time, "
    "tasks.created_at DESC";

inline constexpr const char* kTaskNotFoundMessage = "事项不存在或无权修改";

// Maps one row of the task query; every column's storage class is checked.
Result<TaskItem> task_item_from_row(const Statement& row);

// A stored reminder-offsets text as a list; anything but a JSON array of 64-bit integers is empty.
std::vector<std::int64_t> parse_reminder_offsets(std::string_view text);

// Every live task of the owner: dated first by date and time, undated last, newest first among equals.
Result<std::vector<TaskItem>> load_user_tasks(Connection& conn, std::string_view owner);

// The live task of the owner with that id, or none (also for another owner's or a removed task).
Result<std::optional<TaskItem>> get_user_task(Connection& conn, std::string_view owner, std::string_view id);

// get_user_task, with none refused as "事项不存在或无权修改".
Result<TaskItem> require_user_task(Connection& conn, std::string_view owner, std::string_view id);

// Moves the owner's overdue one-off top-level todo tasks to `today`; returns how many moved.
Result<std::int64_t> roll_overdue_tasks(Connection& conn, std::string_view owner, std::string_view today);

}  // namespace tessoly::store
