/*
 * Checks how tasks are read and how overdue ones are moved to a given day, on rows planted
 * straight into the database so that damaged, foreign and removed data can be set up. The reading
 * tests cover the list and the single lookup: which rows an owner gets, in what order, how columns
 * map to fields and what a column of the wrong type does. Reminder offsets are parsed by a plain
 * function, tested without a database. Rolling over is judged by the returned count, the changed
 * rows and the journal.
 */
#include "store/tasks.hpp"

#include <gtest/gtest.h>

#include "task_store_fixture.hpp"

namespace tessoly::store {
namespace {

using testing::exec_or_fail;
using testing::TaskStoreTest;

// Keeps the order of the list, so one comparison checks both the sorting and which tasks were left
// out.
std::vector<std::string> ids_of(const std::vector<TaskItem>& tasks) {
  std::vector<std::string> ids;
  for (const auto& task : tasks) ids.push_back(task.id);
  return ids;
}

using TaskReadTest = TaskStoreTest;

// The other owner's task makes the table non-empty, so the empty list proves the filter by owner.
// Having no tasks is a success, not an error.
TEST_F(TaskReadTest, UserWithoutTasksGetsAnEmptyList) {
  insert_task("foreign", "", "", kOtherOwner);
  auto tasks = load_user_tasks(db(), kOwner);
  ASSERT_TRUE(tasks) << tasks.error();
  EXPECT_TRUE(tasks->empty());
}

// Rows go in out of order, so insertion order cannot pass for sorting. On 2026-03-02 the task
// without a time comes before the one at 09:00. The undated ones follow all dated ones, created_at
// 9 before 5. A child is listed by its own date, not under its parent.
TEST_F(TaskReadTest, ListsDatedByDateAndTimeThenUndatedNewestFirst) {
  insert_task("timed", ", planned_date, planned_time", ", '2026-03-02', '09:00'");
  insert_task("untimed", ", planned_date", ", '2026-03-02'");
  insert_task("undated-old", "", "");
  insert_task("earlier", ", planned_date, planned_time", ", '2026-03-01', '23:00'");
  exec_or_fail(db(), "UPDATE tasks SET created_at = 5 WHERE id = 'undated-old'");
  insert_task("undated-new", "", "");
  exec_or_fail(db(), "UPDATE tasks SET created_at = 9 WHERE id = 'undated-new'");
  insert_task("removed", ", deleted_at", ", 3");
  insert_task("child", ", parent_task_id, planned_date", ", 'timed', '2026-03-03'");
  auto tasks = load_user_tasks(db(), kOwner);
  ASSERT_TRUE(tasks) << tasks.error();
  EXPECT_EQ(ids_of(*tasks),
            (std::vector<std::string>{"earlier", "untimed", "timed", "child", "undated-new", "undated-old"}));
}

TEST_F(TaskReadTest, MapsEveryColumn) {
  insert_category("cat", "Work");
  insert_task("t",
              ", category_id, planned_date, planned_time, planned_end_time, schedule_kind, priority, repeat_rule, "
              "occurrence_overrides, reminder_offsets, sort_order, notes, completed_at, failure_reason, "
              "progress",
              ", 'cat', '2026-03-02', '09:00', '10:00', 'range', 'urgent_important', '{\"kind\":\"x\"}', "
              "'{\"a\":1}', ' [5, 15] ', -4, 'n', 7, 'why', 100");
  exec_or_fail(db(), "UPDATE tasks SET status = 'done' WHERE id = 't'");
  auto task = get_user_task(db(), kOwner, "t");
  ASSERT_TRUE(task) << task.error();
  // Two layers are checked: the result holds no error, and the optional inside it holds a task.
  // Both must pass before the double dereference below.
  ASSERT_TRUE(*task);
  const TaskItem& t = **task;
  EXPECT_EQ(t.title, "T t");
  EXPECT_EQ(t.category_id, "cat");
  EXPECT_EQ(t.category_name, "Work");
  EXPECT_EQ(t.category_color, "#112233");
  // The category was inserted without an icon, so this is the default one.
  EXPECT_EQ(t.category_icon, "tags");
  EXPECT_EQ(t.planned_date, "2026-03-02");
  EXPECT_EQ(t.planned_time, "09:00");
  EXPECT_EQ(t.planned_end_time, "10:00");
  EXPECT_EQ(t.schedule_kind, "range");
  EXPECT_EQ(t.priority, "urgent_important");
  EXPECT_EQ(t.repeat_rule, R"({"kind":"x"})");
  EXPECT_EQ(t.occurrence_overrides, R"({"a":1})");
  // Stored as ' [5, 15] ' and returned as numbers, whereas the rule and the overrides come back as
  // the JSON text that was stored.
  EXPECT_EQ(t.reminder_offsets, (std::vector<std::int64_t>{5, 15}));
  EXPECT_EQ(t.sort_order, -4);
  EXPECT_EQ(t.parent_task_id, std::nullopt);
  EXPECT_EQ(t.status, "done");
  EXPECT_EQ(t.progress, 100);
  EXPECT_EQ(t.failure_reason, "why");
  EXPECT_EQ(t.notes, "n");
  EXPECT_EQ(t.created_at, 1);
  EXPECT_EQ(t.completed_at, 7);
  EXPECT_EQ(t.updated_at, 1);
}

// The task keeps its category_id in both cases; just the name, color and icon are withheld. A
// caller can therefore meet an id without a name and must not take the id as proof of a usable
// category.
TEST_F(TaskReadTest, RemovedOrForeignCategoryGivesNullCategoryFields) {
  insert_category("gone", "Gone");
  exec_or_fail(db(), "UPDATE categories SET deleted_at = 1 WHERE id = 'gone'");
  insert_category("theirs", "Theirs", kOtherOwner);
  insert_task("a", ", category_id", ", 'gone'");
  insert_task("b", ", category_id", ", 'theirs'");
  for (const char* id : {"a", "b"}) {
    auto task = get_user_task(db(), kOwner, id);
    ASSERT_TRUE(task && *task);
    EXPECT_TRUE((*task)->category_id.has_value()) << id;
    EXPECT_EQ((*task)->category_name, std::nullopt) << id;
    EXPECT_EQ((*task)->category_color, std::nullopt) << id;
    EXPECT_EQ((*task)->category_icon, std::nullopt) << id;
  }
}

// A task that cannot be seen is an empty optional in a successful result, the same for a foreign,
// a removed and an unknown id. Errors are left for reads that fail.
TEST_F(TaskReadTest, GetUserTaskSeesNeitherForeignNorRemovedTasks) {
  insert_task("theirs", "", "", kOtherOwner);
  insert_task("removed", ", deleted_at", ", 1");
  for (const char* id : {"theirs", "removed", "missing"}) {
    auto task = get_user_task(db(), kOwner, id);
    ASSERT_TRUE(task) << task.error();
    EXPECT_FALSE(task->has_value()) << id;
  }
}

TEST_F(TaskReadTest, ColumnOfTheWrongStorageClassFailsTheWholeRead) {
  struct Case {
    const char* name;
    const char* change;
  };
  const Case cases[] = {
      {"blob title", "UPDATE tasks SET title = x'41' WHERE id = 'bad'"},
      {"text where an integer is kept", "UPDATE tasks SET sort_order = 'first' WHERE id = 'bad'"},
      {"real completion time", "UPDATE tasks SET completed_at = 1.5 WHERE id = 'bad'"},
      {"blob notes", "UPDATE tasks SET notes = x'00' WHERE id = 'bad'"},
  };
  for (const auto& c : cases) {
    exec_or_fail(db(), "DELETE FROM tasks");
    insert_task("good");
    insert_task("bad");
    exec_or_fail(db(), c.change);
    auto tasks = load_user_tasks(db(), kOwner);
    EXPECT_FALSE(tasks) << c.name;
    // EXPECT_FALSE does not end the test, so this guard keeps error() from being called on a
    // result that holds a list.
    if (!tasks) {
      EXPECT_NE(tasks.error().find("Invalid column type"), std::string::npos) << tasks.error();
    }
  }
}

// Damage anywhere discards the whole text: "[5," gives no offsets, not 5 alone.
// 9223372036854775807 is the largest 64-bit value and is kept, while one more makes the list empty
// instead of wrapping or being clamped.
TEST(ParseReminderOffsets, DamagedTextsReadAsEmpty) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<std::int64_t> offsets;
  };
  const Case cases[] = {
      {"plain array", "[5,15]", {5, 15}},
      {"white space around", " \n[0, 120]\t", {0, 120}},
      {"negative and large", "[-5,9223372036854775807]", {-5, INT64_MAX}},
      {"cut off", "[5,", {}},
      {"fraction", "[1.5]", {}},
      {"string element", "[\"5\"]", {}},
      {"beyond 64 bits", "[9223372036854775808]", {}},
      {"null", "null", {}},
      {"object", "{}", {}},
      {"trailing characters", "[5] x", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_reminder_offsets(c.text), c.offsets) << c.name;
}

using RollOverdueTest = TaskStoreTest;

// Each row but the first misses one condition for being moved. The task dated 2026-03-10 is not
// overdue, because the date must lie before the given day. The rule 'none' is not valid JSON, and
// such a task stays where it is, like a repeating one.
TEST_F(RollOverdueTest, MovesOnlyOverdueOneOffTopLevelTodoTasks) {
  insert_task("overdue", ", planned_date, planned_time", ", '2026-03-09', '08:00'");
  insert_task("today", ", planned_date", ", '2026-03-10'");
  insert_task("done", ", planned_date", ", '2026-03-01'");
  exec_or_fail(db(), "UPDATE tasks SET status = 'done' WHERE id = 'done'");
  insert_task("failed", ", planned_date", ", '2026-03-01'");
  exec_or_fail(db(), "UPDATE tasks SET status = 'failed' WHERE id = 'failed'");
  insert_task("repeating", ", planned_date, repeat_rule", ", '2026-03-01', '{\"kind\":\"daily\"}'");
  insert_task("broken-rule", ", planned_date, repeat_rule", ", '2026-03-01', 'none'");
  insert_task("child", ", planned_date, parent_task_id", ", '2026-03-01', 'today'");
  insert_task("undated");
  insert_task("removed", ", planned_date, deleted_at", ", '2026-03-01', 1");
  insert_task("foreign", ", planned_date", ", '2026-03-01'", kOtherOwner);

  auto moved = roll_overdue_tasks(db(), kOwner, "2026-03-10");
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(*moved, 1);
  // Planted rows have updated_at 1, so this query finds whatever the call touched, not just the
  // expected task. The move changes the date and keeps the time 08:00.
  EXPECT_EQ(testing::rows_of(db(), "SELECT id, planned_date, planned_time, updated_at FROM tasks WHERE updated_at <> 1"),
            (std::vector<std::string>{"overdue|2026-03-10|08:00|" + std::to_string(kNow)}));
  EXPECT_EQ(outbox(), (std::vector<std::string>{"task|overdue|" + std::to_string(kNow)}));

  // The moved task now lies on the given day and is no longer before it, so a second run finds
  // nothing to do.
  auto again = roll_overdue_tasks(db(), kOwner, "2026-03-10");
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, 0);
}

// The day is well formed but does not exist, as February 2026 has 28 days. It is refused as an
// error rather than a count of 0, and although an overdue task is waiting, nothing is journaled.
TEST_F(RollOverdueTest, RefusesATodayThatIsNotADate) {
  insert_task("overdue", ", planned_date", ", '2026-03-09'");
  auto moved = roll_overdue_tasks(db(), kOwner, "2026-02-30");
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(), "计划日期格式无效");
  EXPECT_TRUE(outbox().empty());
}

}  // namespace
}  // namespace tessoly::store
