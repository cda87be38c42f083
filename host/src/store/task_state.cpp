/*
 * Changes one aspect of a stored task at a time and carries the effect to its children or parent
 * where needed. The public writes check the current row, then update through the journal with one
 * timestamp shared by every row they touch. Those that return a task normally finish in
 * read_back_and_commit, while remove_task first brings the parent up to date.
 * soft_delete_task_subtree is the exception that opens no transaction and relies on its caller's.
 */
#include "store/task_state.hpp"

#include "common/clock.hpp"
#include "common/dates.hpp"
#include "common/text.hpp"
#include "store/database.hpp"
#include "store/journal.hpp"
#include "store/repeat_rule.hpp"
#include "store/task_children.hpp"
#include "store/task_save.hpp"
#include "store/tasks.hpp"

namespace tessoly::store {
namespace {

constexpr const char* kSetStatusSql =
    "UPDATE tasks SET status = ?1, failure_reason = ?2, completed_at = ?3, progress = CASE WHEN ?1 = 'done' THEN "
    "100 WHEN ?1 = 'todo' AND status = 'done' THEN 0 ELSE progress END, updated_at = ?4 WHERE id = ?5 AND "
    "owner_id = ?6 AND deleted_at IS NULL";

// Reaches the live direct children whatever their status; deeper levels are not touched.
constexpr const char* kResetChildrenSql =
    "UPDATE tasks SET status = 'todo', failure_reason = NULL, completed_at = NULL, progress = 0, updated_at = ?1 "
    "WHERE owner_id = ?2 AND parent_task_id = ?3 AND deleted_at IS NULL";

constexpr const char* kSetProgressSql =
    "UPDATE tasks SET progress = ?1, updated_at = ?2 WHERE id = ?3 AND owner_id = ?4 AND deleted_at IS NULL";

// Skipping children that are already done preserves their earlier completion times.
constexpr const char* kFinishChildrenSql =
    "UPDATE tasks SET status = 'done', failure_reason = NULL, completed_at = ?1, progress = 100, updated_at = ?1 "
    "WHERE owner_id = ?2 AND parent_task_id = ?3 AND status != 'done' AND deleted_at IS NULL";

// Needs no status guard, because complete_task_with_children has already returned for a done task.
constexpr const char* kFinishTaskSql =
    "UPDATE tasks SET status = 'done', failure_reason = NULL, completed_at = ?1, progress = 100, updated_at = ?1 "
    "WHERE id = ?2 AND owner_id = ?3 AND deleted_at IS NULL";

constexpr const char* kRescheduleSql =
    "UPDATE tasks SET planned_date = ?1, updated_at = ?2 WHERE id = ?3 AND owner_id = ?4 AND deleted_at IS NULL";

// The walk down also passes through deleted rows, so a live task below a deleted one is still
// found, and UNION ends it at a cycle. The last condition leaves rows deleted earlier with their
// original deletion time.
constexpr const char* kSoftDeleteSubtreeSql =
    "WITH RECURSIVE descendants(id) AS (\n"
    "SELECT id FROM tasks WHERE id = ?1 AND owner_id = ?2\n"
    "UNION SELECT t.id FROM tasks t JOIN descendants d ON t.parent_task_id = d.id WHERE t.owner_id = ?2\n"
    ") UPDATE tasks SET deleted_at = ?3, updated_at = ?3\n"
    "WHERE owner_id = ?2 AND id IN (SELECT id FROM descendants) AND deleted_at IS NULL";

// The reply is read before the commit, so a task gone meanwhile fails the whole change.
Result<TaskItem> read_back_and_commit(Connection& conn, Transaction& tx, std::string_view owner,
                                      std::string_view task_id) {
  auto task = TRY(get_user_task(conn, owner, task_id));
  if (!task) return fail(task_update_failed_error());
  TRY_VOID(tx.commit());
  return std::move(*task);
}

// Ignores the number of changed rows, since both callers have already found the task. It neither
// commits nor looks at the parent.
Status delete_subtree_rows(Connection& conn, std::string_view owner, std::string_view task_id, std::int64_t time) {
  TRY(update_tasks_journaled(conn, owner, kSoftDeleteSubtreeSql,
                             {SqlValue(task_id), SqlValue(owner), SqlValue(time)}, time));
  return {};
}

}  // namespace

Result<TaskItem> set_task_status(Connection& conn, std::string_view owner, std::string_view task_id,
                                 std::string_view status, const std::optional<std::string>& failure_reason) {
  if (status != "todo" && status != "done" && status != "failed") return fail("事项状态无效");
  auto tx = TRY(Transaction::begin(conn));
  const auto task = TRY(require_user_task(conn, owner, task_id));
  const bool failed = status == "failed";
  if (failed && task.parent_task_id) return fail("子事项不支持标记失败");
  std::optional<std::string> reason;  // kept only for a failed task
  // For the other statuses a supplied reason is dropped without even a length check, and the
  // update clears the stored one.
  if (failed) reason = TRY(normalize_failure_reason(failure_reason));

  const auto time = now_millis();
  const auto completed = status == "done" ? std::optional<std::int64_t>(time) : std::nullopt;
  TRY(update_tasks_journaled(conn, owner, kSetStatusSql,
                             {SqlValue(status), SqlValue(reason), SqlValue(completed), SqlValue(time),
                              SqlValue(task_id), SqlValue(owner)},
                             time));
  if (status == "todo" && task.status == "done") {
    TRY(update_tasks_journaled(conn, owner, kResetChildrenSql, {SqlValue(time), SqlValue(owner), SqlValue(task_id)},
                               time));
  }
  return read_back_and_commit(conn, tx, owner, task_id);
}

Result<TaskItem> set_task_progress(Connection& conn, std::string_view owner, std::string_view task_id,
                                   std::int64_t progress) {
  // 100 is excluded because it is written together with the done status, by finishing the task.
  if (progress < 0 || progress > 99) return fail("进度需为 0 至 99，完成事项请使用完成操作");
  auto tx = TRY(Transaction::begin(conn));
  const auto task = TRY(require_user_task(conn, owner, task_id));
  if (task.parent_task_id) return fail("子事项不支持设置进度");
  if (!is_non_repeating(task.repeat_rule)) return fail("重复事项请按单次出现设置进度");
  if (task.status != "todo") return fail("请在恢复为待完成后调整进度");
  // With live children the value belongs to recompute_parent_progress, which would overwrite a
  // manual one. Deleted children do not block the change.
  if (TRY(count_live_children(conn, owner, task_id)) > 0) return fail("有子事项时进度由子事项完成数自动计算");

  const auto time = now_millis();
  TRY(update_tasks_journaled(conn, owner, kSetProgressSql,
                             {SqlValue(progress), SqlValue(time), SqlValue(task_id), SqlValue(owner)}, time));
  return read_back_and_commit(conn, tx, owner, task_id);
}

Result<TaskItem> complete_task_with_children(Connection& conn, std::string_view owner, std::string_view task_id) {
  auto tx = TRY(Transaction::begin(conn));
  auto task = TRY(require_user_task(conn, owner, task_id));
  // A done task returns here before any update, so its children stay as they are, even unfinished
  // ones, and updated_at does not move.
  if (task.status == "done") {
    TRY_VOID(tx.commit());
    return task;
  }
  // Taken once, so the task and the children finished with it carry the same completion time.
  const auto time = now_millis();
  TRY(update_tasks_journaled(conn, owner, kFinishChildrenSql, {SqlValue(time), SqlValue(owner), SqlValue(task_id)},
                             time));
  TRY(update_tasks_journaled(conn, owner, kFinishTaskSql, {SqlValue(time), SqlValue(task_id), SqlValue(owner)}, time));
  return read_back_and_commit(conn, tx, owner, task_id);
}

Result<TaskItem> reschedule_task(Connection& conn, std::string_view owner, std::string_view task_id,
                                 const std::optional<std::string>& planned_date) {
  const bool dated = planned_date && !is_blank(*planned_date);
  if (dated && !parse_date(*planned_date)) return fail("计划日期格式无效");
  auto tx = TRY(Transaction::begin(conn));
  // A timed task without a date breaks the save rules and could not be saved unchanged again.
  const auto task = TRY(require_user_task(conn, owner, task_id));
  // An all-day task may lose its date; a "point" or "range" task may not.
  if (task.schedule_kind != "all_day" && !dated) return fail("定时事项需要设置日期和时间");

  const auto time = now_millis();
  const auto changed = TRY(update_tasks_journaled(
      conn, owner, kRescheduleSql, {SqlValue(planned_date), SqlValue(time), SqlValue(task_id), SqlValue(owner)}, time));
  if (changed == 0) return fail(kTaskNotFoundMessage);
  return read_back_and_commit(conn, tx, owner, task_id);
}

Status remove_task(Connection& conn, std::string_view owner, std::string_view task_id) {
  auto tx = TRY(Transaction::begin(conn));
  const auto time = now_millis();
  // Read before the delete, because afterwards get_user_task no longer sees the row and its parent
  // id would be out of reach.
  const auto task = TRY(get_user_task(conn, owner, task_id));
  if (!task) return fail(kTaskRemoveNotFoundMessage);
  TRY_VOID(delete_subtree_rows(conn, owner, task_id, time));
  // The parent's progress follows its remaining children, as when a child is deleted in the editor.
  if (task->parent_task_id) {
    // The recompute has to follow the delete, or the removed child would still count as live. A
    // parent that is itself gone is skipped without an error.
    if (auto parent = TRY(get_user_task(conn, owner, *task->parent_task_id))) {
      TRY_VOID(recompute_parent_progress(conn, owner, *parent, time));
    }
  }
  return tx.commit();
}

// Unlike remove_task, this does not recompute the parent's progress; a caller that removes a child
// has to do that itself.
Status soft_delete_task_subtree(Connection& conn, std::string_view owner, std::string_view task_id,
                                std::int64_t time) {
  if (!TRY(get_user_task(conn, owner, task_id))) return fail(kTaskRemoveNotFoundMessage);
  return delete_subtree_rows(conn, owner, task_id, time);
}

}  // namespace tessoly::store
