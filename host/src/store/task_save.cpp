#include "store/task_save.hpp"

#include <algorithm>
#include <array>

#include "common/clock.hpp"
#include "common/dates.hpp"
#include "common/json.hpp"
#include "common/json_writer.hpp"
#include "common/text.hpp"
#include "common/uuid.hpp"
#include "store/categories.hpp"
#include "store/database.hpp"
#include "store/journal.hpp"
#include "store/occurrence_overrides.hpp"
#include "store/preferences.hpp"
#include "store/repeat_rule.hpp"
#include "store/tasks.hpp"

namespace tessoly::store {
namespace {

// Titles and failure reasons are measured with scalar_count, the rule and the overrides with
// size(), which is bytes. The error texts spell out 120, 1000 and 3, so a changed limit needs its
// message changed too.
constexpr std::size_t kMaxTitleChars = 120;
constexpr std::size_t kMaxFailureReasonChars = 1000;
constexpr std::size_t kMaxRepeatRuleBytes = 4000;
constexpr std::size_t kMaxOverridesBytes = 20000;
constexpr std::size_t kMaxReminders = 3;
constexpr std::array<std::int64_t, 6> kReminderPresets = {0, 5, 15, 30, 60, 120};
constexpr std::array<std::string_view, 3> kScheduleKinds = {"all_day", "point", "range"};

// One text covers a parent that is missing, deleted, owned by someone else or the task itself, so
// the reply does not tell these cases apart.
constexpr const char* kParentUnusableMessage = "父事项不存在或无权使用";
constexpr const char* kParentIsDescendantMessage = "父事项不能是该事项的子事项";

// R (kSaveRepeatsSql): the newly saved rule may repeat, so the task starts afresh.
const std::string kRepeats = kSaveRepeatsSql;
// Inside the update, tasks.x is the stored value and excluded.x the submitted one. created_at,
// sort_order and the owner are not in the SET list, so an edit keeps them. The reason in ?16 is
// used only when the stored row is already failed; an insert stores NULL. The final WHERE makes an
// id that belongs to another owner or to a deleted row change nothing. kRepeats must stay defined
// above, because strings at this scope are initialized in order of definition.
const std::string kUpsertSql =
    "INSERT INTO tasks (id, owner_id, title, category_id, planned_date, planned_time, planned_end_time, "
    "schedule_kind, priority, repeat_rule, occurrence_overrides, reminder_offsets, parent_task_id, status, "
    "failure_reason, notes, created_at, completed_at, updated_at)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, 'todo', NULL, ?14, ?15, NULL, ?15)\n"
    "ON CONFLICT(id) DO UPDATE SET title = excluded.title, category_id = excluded.category_id, "
    "planned_date = excluded.planned_date, planned_time = excluded.planned_time, "
    "planned_end_time = excluded.planned_end_time, schedule_kind = excluded.schedule_kind, "
    "priority = excluded.priority, repeat_rule = excluded.repeat_rule, "
    "occurrence_overrides = excluded.occurrence_overrides, reminder_offsets = excluded.reminder_offsets, "
    "parent_task_id = excluded.parent_task_id, notes = excluded.notes, updated_at = excluded.updated_at, "
    "status = CASE WHEN " + kRepeats + " THEN 'todo' ELSE tasks.status END, "
    "failure_reason = CASE WHEN " + kRepeats + " THEN NULL WHEN tasks.status = 'failed' THEN ?16 ELSE NULL END, "
    "completed_at = CASE WHEN " + kRepeats + " THEN NULL ELSE tasks.completed_at END, "
    "progress = CASE WHEN " + kRepeats + " THEN 0 ELSE tasks.progress END "
    "WHERE tasks.owner_id = excluded.owner_id AND tasks.deleted_at IS NULL";

// Whether `candidate` is `task` or lies below it: walks up from the candidate through its parents
// (all rows of the owner, removed ones too; UNION stops at a cycle already stored).
constexpr const char* kIsSelfOrDescendantSql =
    "WITH RECURSIVE ancestors(id) AS (\n"
    "SELECT ?1\n"
    "UNION SELECT t.parent_task_id FROM tasks t JOIN ancestors a ON t.id = a.id\n"
    "WHERE t.owner_id = ?2 AND t.parent_task_id IS NOT NULL\n"
    ") SELECT EXISTS(SELECT 1 FROM ancestors WHERE id = ?3)";

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& allowed, std::string_view value) {
  return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

// A blank optional text means the same as an absent one.
std::optional<std::string> present(const std::optional<std::string>& text) {
  if (!text || is_blank(*text)) return std::nullopt;
  // The text is returned as typed, not trimmed, so surrounding spaces still reach the date and
  // time parsers.
  return text;
}

// Accepts at most three presets in strictly ascending order, which also rules out duplicates: {5,
// 30} passes, {30, 5} and {5, 5} fail. An empty list passes.
bool reminders_valid(const std::vector<std::int64_t>& offsets) {
  if (offsets.size() > kMaxReminders) return false;
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    if (std::find(kReminderPresets.begin(), kReminderPresets.end(), offsets[i]) == kReminderPresets.end()) return false;
    if (i > 0 && offsets[i - 1] >= offsets[i]) return false;
  }
  return true;
}

// The checks that need no database, in their fixed order.
Status check_fields(const TaskInput& input, const std::string& title, const std::optional<std::string>& date,
                    const std::optional<std::string>& time, const std::optional<std::string>& end_time) {
  if (title.empty() || scalar_count(title) > kMaxTitleChars) return fail("事项标题需为 1 至 120 个字符");
  if (date && !parse_date(*date)) return fail("计划日期格式无效");
  // Times are checked whenever present, even for an all-day task, because save_task stores them
  // for every schedule kind.
  if ((time && !parse_time(*time)) || (end_time && !parse_time(*end_time))) return fail("计划时间格式无效");
  if (!one_of(kScheduleKinds, input.schedule_kind)) return fail("时间类型无效");
  if (!is_priority(input.priority)) return fail("优先级无效");
  const bool timed = input.schedule_kind != "all_day";
  if (timed && (!date || !time)) return fail("定时事项需要设置日期和时间");
  // Reading *time is valid only because the check above has already required it for timed tasks.
  // The times are compared as text, so "09:00" to "10:30" passes, while equal times and "23:00" to
  // "01:00" fail.
  if (input.schedule_kind == "range" && (!end_time || !(*time < *end_time))) {
    return fail("时间段的结束时间必须晚于开始时间");
  }
  if (input.repeat_rule.size() > kMaxRepeatRuleBytes || input.occurrence_overrides.size() > kMaxOverridesBytes) {
    return fail("重复事项配置过长");
  }
  if (!reminders_valid(input.reminder_offsets)) return fail("提醒设置无效，最多可选 3 个预设提醒");
  // A child or an all-day task may not carry reminders, even when it has both a date and a time.
  if (!input.reminder_offsets.empty() && (input.parent_task_id || !date || !time || !timed)) {
    return fail("提醒需要设置主事项的具体日期和时间");
  }
  return {};
}

// The self check comes first so that a task named as its own parent gets the unusable message; the
// walk would report it as a descendant. For a real cycle, say B lies under A and A is saved with
// parent B: the walk from B yields B and A, finds A and refuses.
Status check_parent(Connection& conn, std::string_view owner, const std::string& id, const std::string& parent) {
  if (parent == id) return fail(kParentUnusableMessage);
  if (!TRY(get_user_task(conn, owner, parent))) return fail(kParentUnusableMessage);
  auto walk = TRY(conn.prepare(kIsSelfOrDescendantSql));
  walk.bind(1, parent).bind(2, owner).bind(3, id);
  // SELECT EXISTS yields exactly one row, so a step without a row is a database error, not a "no".
  if (!TRY(walk.step())) return fail(db_error_text(conn));
  if (TRY(walk.int64(0)) != 0) return fail(kParentIsDescendantMessage);
  return {};
}

}  // namespace

Result<std::optional<std::string>> normalize_failure_reason(const std::optional<std::string>& text) {
  if (!text) return std::optional<std::string>();
  auto trimmed = trim_unicode(*text);
  if (trimmed.empty()) return std::optional<std::string>();
  // The limit applies after trimming, so surrounding whitespace never makes a reason too long.
  if (scalar_count(trimmed) > kMaxFailureReasonChars) return fail(kFailureReasonTooLongMessage);
  return std::optional<std::string>(std::move(trimmed));
}

Result<TaskItem> save_task(Connection& conn, std::string_view owner, const TaskInput& input) {
  // Begun before the reads, so that the checks and the write they justify belong to the same
  // transaction.
  auto tx = TRY(Transaction::begin(conn));
  const auto title = trim_unicode(input.title);
  const auto date = present(input.planned_date);
  const auto time = present(input.planned_time);
  const auto end_time = present(input.planned_end_time);
  TRY_VOID(check_fields(input, title, date, time, end_time));
  // Checked whatever the stored status is, so an overlong reason refuses the save even for a task
  // that would not keep it.
  const auto failure_reason = TRY(normalize_failure_reason(input.failure_reason));
  const auto category_id = TRY(category_usable(conn, owner, input.category_id));

  const auto now = now_millis();
  // A supplied id that matches no row is not an error: the upsert inserts a task under that id.
  const auto id = input.id ? *input.id : new_uuid_text();
  const auto existing = TRY(get_user_task(conn, owner, id));
  auto overrides = TRY(normalize_occurrence_overrides(input.occurrence_overrides));
  // Needs the row as it stood before the upsert replaces its rule and overrides; for a new task
  // existing is empty.
  overrides = TRY(fill_finished_overrides(existing, overrides));
  if (input.parent_task_id) TRY_VOID(check_parent(conn, owner, id, *input.parent_task_id));
  const auto reminders = dump_compact(Json(input.reminder_offsets));

  // The values stand in the order of ?1 to ?16; a new column must be added at the same position
  // here and in kUpsertSql.
  const auto changed = TRY(update_tasks_journaled(
      conn, owner, kUpsertSql,
      {SqlValue(id), SqlValue(owner), SqlValue(title), SqlValue(category_id), SqlValue(date),
       SqlValue(time), SqlValue(end_time), SqlValue(input.schedule_kind), SqlValue(input.priority),
       SqlValue(input.repeat_rule), SqlValue(overrides), SqlValue(reminders), SqlValue(input.parent_task_id),
       SqlValue(trim_unicode(input.notes)), SqlValue(now), SqlValue(failure_reason)},
      now));
  // The conflict clause refused the row: the id exists, but it is deleted or has another owner.
  if (changed == 0) return fail(kTaskNotFoundMessage);

  // Read back rather than built from the input, since the SQL decides the status, progress and
  // completion.
  auto saved = TRY(get_user_task(conn, owner, id));
  if (!saved) return fail(task_save_failed_error());
  TRY_VOID(tx.commit());
  return std::move(*saved);
}

}  // namespace tessoly::store
