/*
 * Lists, saves and counts the children of a task. Without an occurrence date, done marks live in
 * the child rows and the parent's progress is recomputed from them. With a date on a repeating
 * parent, the rows hold only title and order, while the done marks for that date are kept in the
 * parent's occurrence overrides. A save runs in one transaction: deletions, then inserts and
 * updates, then the parent, then a fresh read of the list. An error at any step undoes the whole
 * save.
 */
#include "store/task_children.hpp"

#include <unordered_set>

#include "common/clock.hpp"
#include "common/dates.hpp"
#include "common/text.hpp"
#include "common/uuid.hpp"
#include "store/child_progress.hpp"
#include "store/journal.hpp"
#include "store/repeat_rule.hpp"
#include "store/occurrence_overrides.hpp"
#include "store/task_state.hpp"
#include "store/tasks.hpp"

namespace tessoly::store {
namespace {

// Applies to the trimmed title: 120 passes, 121 is refused.
constexpr std::size_t kMaxChildTitleChars = 120;
constexpr const char* kChildNotFoundMessage = "子事项不存在或无权修改";
constexpr const char* kBadDateMessage = "计划日期格式无效";

// The id as last sort key keeps the order stable when two children share both sort order and
// creation time.
const std::string kChildrenSql =
    std::string(kTaskQuery) +
    "WHERE tasks.owner_id = ?1 AND tasks.deleted_at IS NULL AND tasks.parent_task_id = ?2\n"
    "ORDER BY tasks.sort_order, tasks.created_at, tasks.id";

constexpr const char* kCountLiveSql =
    "SELECT COUNT(*) FROM tasks WHERE owner_id = ?1 AND parent_task_id = ?2 AND deleted_at IS NULL";

constexpr const char* kCountUnfinishedSql =
    "SELECT COUNT(*) FROM tasks WHERE owner_id = ?1 AND parent_task_id = ?2 AND deleted_at IS NULL AND status != "
    "'done'";

constexpr const char* kCountBothSql =
    "SELECT COUNT(*), COUNT(CASE WHEN status != 'done' THEN 1 END)\n"
    "FROM tasks WHERE owner_id = ?1 AND parent_task_id = ?2 AND deleted_at IS NULL";

// Parameters are numbered, not positional: ?7 fills both created_at and updated_at, and ?9 to ?13
// take the default values. A change here must keep the value list in write_children in step.
constexpr const char* kInsertChildSql =
    "INSERT INTO tasks (id, owner_id, title, category_id, planned_date, planned_time, planned_end_time, "
    "schedule_kind, priority, repeat_rule, occurrence_overrides, reminder_offsets, sort_order, parent_task_id, "
    "status, failure_reason, notes, created_at, completed_at, updated_at)\n"
    "VALUES (?1, ?2, ?3, NULL, NULL, NULL, NULL, ?9, ?10, ?11, ?12, ?13, ?4, ?5, ?6, NULL, '', ?7, ?8, ?7)";

// The owner and parent conditions make an id that belongs elsewhere match no row, which
// write_children reports as not found.
constexpr const char* kUpdateChildSql =
    "UPDATE tasks SET title = ?1, status = ?2, failure_reason = NULL, completed_at = ?3, sort_order = ?4, "
    "updated_at = ?5 WHERE id = ?6 AND owner_id = ?7 AND parent_task_id = ?8 AND deleted_at IS NULL";

// Leaves status and completed_at alone, because a done mark for one date must not change the row
// shared by all dates.
constexpr const char* kUpdateOccurrenceChildSql =
    "UPDATE tasks SET title = ?1, sort_order = ?2, updated_at = ?3 WHERE id = ?4 AND owner_id = ?5 AND "
    "parent_task_id = ?6 AND deleted_at IS NULL";

constexpr const char* kRecomputeParentSql =
    "UPDATE tasks SET progress = ?1,\n"
    "status = CASE WHEN ?1 >= 100 THEN 'done' WHEN status = 'done' THEN 'todo' ELSE status END,\n"
    "failure_reason = CASE WHEN ?1 >= 100 OR status = 'done' THEN NULL ELSE failure_reason END,\n"
    "completed_at = CASE WHEN ?1 >= 100 THEN ?2 WHEN status = 'done' THEN NULL ELSE completed_at END,\n"
    "updated_at = ?2\n"
    "WHERE id = ?3 AND owner_id = ?4 AND deleted_at IS NULL";

// A given occurrence date must parse unless it is blank (a blank one is used as the key as given).
bool occurrence_date_ok(const std::optional<std::string>& date) {
  return !date || is_blank(*date) || parse_date(*date).has_value();
}

Result<std::int64_t> count_children(Connection& conn, const char* sql, std::string_view owner,
                                    std::string_view parent_id) {
  auto count = TRY(conn.prepare(sql));
  count.bind(1, owner).bind(2, parent_id);
  if (!TRY(count.step())) return fail(db_error_text(conn));
  return TRY(count.int64(0));
}

// Ids of the children sent as done, without deleted ones and repeats, in input order.
std::vector<std::string> done_ids_of(const TaskChildrenInput& input, const std::unordered_set<std::string>& deleted) {
  std::vector<std::string> done;
  std::unordered_set<std::string> seen;
  for (const auto& child : input.children) {
    // A new child is skipped because it has no id until write_children inserts it.
    if (child.status != "done" || !child.id || deleted.contains(*child.id)) continue;
    if (seen.insert(*child.id).second) done.push_back(*child.id);
  }
  return done;
}

Status delete_children(Connection& conn, std::string_view owner, const TaskItem& parent,
                       const std::vector<std::string>& ids, std::unordered_set<std::string>& deleted) {
  for (const auto& id : ids) {
    // Fills the set that the caller later uses to keep deleted children out of the done ids.
    if (!deleted.insert(id).second) return fail("子事项删除列表重复");
    auto child = TRY(get_user_task(conn, owner, id));
    // A task with no parent also differs from parent.id, so only direct children of this parent
    // can be deleted.
    if (!child || child->parent_task_id != parent.id) return fail(kChildNotFoundMessage);
    TRY_VOID(soft_delete_task_subtree(conn, owner, id, now_millis()));
  }
  return {};
}

// Checks and writes one child at a time, so a bad third child fails after two rows are already
// written. It must therefore run inside the caller's transaction, which undoes them.
Status write_children(Connection& conn, std::string_view owner, const TaskChildrenInput& input, std::int64_t time) {
  // A blank date still counts as given, so it selects the per-occurrence path too.
  const bool per_occurrence = input.occurrence_date.has_value();
  std::unordered_set<std::int64_t> orders;
  std::unordered_set<std::string> ids;
  for (const auto& child : input.children) {
    // Orders must be distinct but may have gaps: 0, 2, 5 passes, while 0, 0 fails.
    if (child.sort_order < 0 || !orders.insert(child.sort_order).second) return fail("子事项顺序无效");
    const auto title = trim_unicode(child.title);
    if (title.empty() || scalar_count(title) > kMaxChildTitleChars) return fail("子事项标题需为 1 至 120 个字符");
    if (child.status != "todo" && child.status != "done") return fail("子事项状态无效");
    // The sent status is validated above in both modes, but with a date it reaches only the
    // overrides, through the done ids.
    const std::string status = per_occurrence ? "todo" : child.status;
    const auto completed = status == "done" ? std::optional<std::int64_t>(time) : std::nullopt;

    if (!child.id) {
      TRY(update_tasks_journaled(conn, owner, kInsertChildSql,
                                 {SqlValue(new_uuid_text()), SqlValue(owner), SqlValue(title),
                                  SqlValue(child.sort_order), SqlValue(input.parent_task_id), SqlValue(status),
                                  SqlValue(time), SqlValue(completed), SqlValue(kDefaultScheduleKind),
                                  SqlValue(kDefaultPriority), SqlValue(kDefaultRepeatRule),
                                  SqlValue(kDefaultOccurrenceOverrides), SqlValue(kDefaultReminderOffsets)},
                                 time));
      continue;
    }
    if (!ids.insert(*child.id).second) return fail("子事项重复");
    std::int64_t changed = 0;
    if (per_occurrence) {
      changed = TRY(update_tasks_journaled(conn, owner, kUpdateOccurrenceChildSql,
                                           {SqlValue(title), SqlValue(child.sort_order), SqlValue(time),
                                            SqlValue(*child.id), SqlValue(owner), SqlValue(input.parent_task_id)},
                                           time));
    } else {
      changed = TRY(update_tasks_journaled(conn, owner, kUpdateChildSql,
                                           {SqlValue(title), SqlValue(status), SqlValue(completed),
                                            SqlValue(child.sort_order), SqlValue(time), SqlValue(*child.id),
                                            SqlValue(owner), SqlValue(input.parent_task_id)},
                                           time));
    }
    // No row changed means the id is unknown, deleted, or under another owner or parent.
    if (changed == 0) return fail(kChildNotFoundMessage);
  }
  return {};
}

}  // namespace

Result<std::vector<TaskItem>> list_task_children(Connection& conn, std::string_view owner,
                                                 std::string_view parent_id,
                                                 const std::optional<std::string>& occurrence_date) {
  const auto parent = TRY(require_user_task(conn, owner, parent_id));
  if (!occurrence_date_ok(occurrence_date)) return fail(kBadDateMessage);

  std::vector<TaskItem> children;
  {
    // The enclosing block ends the statement's life early, returning it to the connection's cache
    // before the overrides are read.
    auto query = TRY(conn.prepare(kChildrenSql));
    query.bind(1, owner).bind(2, parent_id);
    while (TRY(query.step())) children.push_back(TRY(task_item_from_row(query)));
  }
  // For a parent that does not repeat, a given date is ignored and the stored statuses stand.
  // Otherwise the row's status is replaced by the mark for that date, and its completion time is
  // dropped because it does not belong to one date.
  if (occurrence_date && !is_non_repeating(parent.repeat_rule)) {
    const auto done = child_done_ids(parent.occurrence_overrides, *occurrence_date);
    for (auto& child : children) {
      child.status = done.contains(child.id) ? "done" : "todo";
      child.completed_at.reset();
    }
  }
  return children;
}

Result<std::vector<TaskItem>> sync_task_children(Connection& conn, std::string_view owner,
                                                 const TaskChildrenInput& input) {
  // The write lock is taken before the parent is read, so no other writer can change its rule or
  // overrides between this read and the writes below.
  auto tx = TRY(Transaction::begin(conn));
  const auto parent = TRY(require_user_task(conn, owner, input.parent_task_id));
  if (input.occurrence_date) {
    if (!occurrence_date_ok(input.occurrence_date)) return fail(kBadDateMessage);
    // A rule with no readable kind, such as {}, is not counted as non-repeating and so passes
    // here.
    if (is_non_repeating(parent.repeat_rule)) return fail("非重复事项不支持按出现保存子事项");
  }

  std::unordered_set<std::string> deleted;
  TRY_VOID(delete_children(conn, owner, parent, input.deleted_ids, deleted));
  // One timestamp serves all child writes and the parent update, so they carry the same
  // updated_at.
  const auto time = now_millis();
  const auto done_ids = done_ids_of(input, deleted);
  TRY_VOID(write_children(conn, owner, input, time));

  if (input.occurrence_date) {
    TRY_VOID(save_occurrence_children(conn, owner, parent, *input.occurrence_date, done_ids, deleted, time));
  } else {
    TRY_VOID(recompute_parent_progress(conn, owner, parent, time));
  }
  // Read inside the transaction: a failing read then undoes the change instead of hiding it.
  auto children = TRY(list_task_children(conn, owner, input.parent_task_id, input.occurrence_date));
  TRY_VOID(tx.commit());
  return children;
}

Status recompute_parent_progress(Connection& conn, std::string_view owner, const TaskItem& parent,
                                 std::int64_t time) {
  // Left untouched are parents that are children themselves, failed ones, and those whose rule is
  // not exactly "none", since their done state is not derived from child rows.
  if (parent.parent_task_id || parent.status == "failed" || !is_non_repeating(parent.repeat_rule)) return {};
  std::int64_t total = 0;
  std::int64_t unfinished = 0;
  {
    auto count = TRY(conn.prepare(kCountBothSql));
    count.bind(1, owner).bind(2, parent.id);
    if (!TRY(count.step())) return fail(db_error_text(conn));
    total = TRY(count.int64(0));
    unfinished = TRY(count.int64(1));
  }
  // With no live children there is no share to compute; removing the last child keeps the parent's
  // current progress and status.
  if (total == 0) return {};
  const auto progress = child_progress_share(total - unfinished, total);
  TRY(update_tasks_journaled(conn, owner, kRecomputeParentSql,
                             {SqlValue(progress), SqlValue(time), SqlValue(parent.id), SqlValue(owner)}, time));
  return {};
}

// Does not check the parent: an unknown id simply counts 0.
Result<std::int64_t> count_live_children(Connection& conn, std::string_view owner, std::string_view parent_id) {
  return count_children(conn, kCountLiveSql, owner, parent_id);
}

Result<std::int64_t> count_unfinished_task_children(Connection& conn, std::string_view owner,
                                                    std::string_view task_id) {
  // Makes a missing task an error instead of a count of 0, which would read as nothing left to
  // finish.
  TRY(require_user_task(conn, owner, task_id));
  return count_children(conn, kCountUnfinishedSql, owner, task_id);
}

}  // namespace tessoly::store
