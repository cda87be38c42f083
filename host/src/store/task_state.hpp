#pragma once
// The narrow task writes: status, manual progress, finishing with children, moving to another date,
// and removal of a task with everything below it. Each runs in one transaction of its own and
// reads its reply inside it, so a saved change is never reported as a failure.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "store/records.hpp"
#include "store/sqlite.hpp"

namespace tessoly::store {

inline constexpr const char* kTaskRemoveNotFoundMessage = "事项不存在或无权删除";

// "todo", "done" or "failed"; a done task set back to todo takes its children back to todo too.
Result<TaskItem> set_task_status(Connection& conn, std::string_view owner, std::string_view task_id,
                                 std::string_view status, const std::optional<std::string>& failure_reason);

// A manual progress of 0 to 99 for a plain top-level todo task without children.
Result<TaskItem> set_task_progress(Connection& conn, std::string_view owner, std::string_view task_id,
                                   std::int64_t progress);

// Finishes the unfinished live direct children, then the task; a done task is returned unchanged.
Result<TaskItem> complete_task_with_children(Connection& conn, std::string_view owner, std::string_view task_id);

// Moves the task to the date, or makes it undated when the date is absent; a timed task keeps a date.
Result<TaskItem> reschedule_task(Connection& conn, std::string_view owner, std::string_view task_id,
                                 const std::optional<std::string>& planned_date);

// Soft-deletes the task and its subtree; a removed child's parent follows its remaining children.
Status remove_task(Connection& conn, std::string_view owner, std::string_view task_id);

// Soft-deletes the task and all its live descendants inside the caller's transaction.
Status soft_delete_task_subtree(Connection& conn, std::string_view owner, std::string_view task_id,
                                std::int64_t time);

}  // namespace tessoly::store
