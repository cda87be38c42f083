/*
 * Runs the operations that change a task's state (status, progress, completion with children,
 * rescheduling, removal) against a database and compares the rows they leave behind. Rows are
 * planted with raw SQL, so a case can start from a state the store's own checks might refuse; then
 * a store call runs with the clock held at kNow. Helpers turn the outcome into short strings: a
 * task's columns, the ids in sync_outbox, or a dump of three tables. Table-driven cases either
 * empty tasks and sync_outbox first or verify that nothing changed, so one case cannot influence
 * the next.
 */
#include "store/task_state.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "store/tasks.hpp"
#include "task_store_fixture.hpp"

namespace tessoly::store {
namespace {

using testing::exec_or_fail;
using testing::rows_of;
using testing::TaskStoreTest;

// Folds a result into one string, so a success and a refusal go through the same comparison: an
// operation that wrongly succeeds shows up as "ok" against the expected message.
template <typename T>
std::string outcome(const Result<T>& result) {
  return result ? "ok" : result.error();
}

// Planted rows are created and updated at 1 and completed at 5, far from kNow, so a stamp made by
// the operation can be told from one that was already there.
class TaskStateTest : public TaskStoreTest {
 protected:
  // A task of the owner with some columns set afterwards ("status = 'done', progress = 100").
  void add(const std::string& id, const std::string& assignments = "", const std::string& owner = kOwner) {
    insert_task(id, "", "", owner);
    if (!assignments.empty()) exec_or_fail(db(), "UPDATE tasks SET " + assignments + " WHERE id = '" + id + "'");
  }

  // status|progress|completed_at|failure_reason, with the fixed clock written as NOW.
  std::string state(const std::string& id) {
    // Both nullable columns need IFNULL: in SQLite, joining NULL with || would turn the whole text
    // into NULL.
    auto text = value("SELECT status || '|' || progress || '|' || IFNULL(completed_at, 'NULL') || '|' || "
                      "IFNULL(failure_reason, 'NULL') FROM tasks WHERE id = '" + id + "'");
    // A completion time from the setup stays as its number. A task finished by the call reads
    // "done|100|NOW|NULL", one that was left alone "done|100|5|NULL".
    const auto at = text.find(std::to_string(kNow));
    if (at != std::string::npos) text.replace(at, std::to_string(kNow).size(), "NOW");
    return text;
  }

  // The ids of the journaled tasks, each with the fixed clock as its time.
  std::vector<std::string> journaled() {
    std::vector<std::string> ids;
    for (const auto& row : outbox()) {
      EXPECT_EQ(row.substr(row.rfind('|') + 1), std::to_string(kNow)) << row;
      // In "task|c1|1773144000000" the id starts at 5, right after "task|", and the last bar is at
      // 7, so 7 - 5 = 2 characters give "c1". The outbox is read in id order, so expectations list
      // ids sorted, not in the order they were written.
      ids.push_back(row.substr(5, row.rfind('|') - 5));
    }
    return ids;
  }

  // Takes all columns of the tasks, so even a touched updated_at makes two snapshots differ.
  // Journal and settings are included because a change that is undone must not leave traces there
  // either.
  std::vector<std::string> snapshot() {
    auto rows = rows_of(db(), "SELECT * FROM tasks ORDER BY id");
    for (const auto& row : rows_of(db(), "SELECT * FROM sync_outbox")) rows.push_back("outbox " + row);
    for (const auto& row : rows_of(db(), "SELECT * FROM app_settings")) rows.push_back("setting " + row);
    return rows;
  }
};

TEST_F(TaskStateTest, StatusTransitions) {
  struct Case {
    const char* name;
    const char* from;  // assignments of the task before the change
    const char* to;
    std::optional<std::string> reason;
    const char* task_after;
    bool children_reset;
  };
  const Case cases[] = {
      {"todo to done finishes without touching children", "status = 'todo', progress = 40", "done", std::nullopt,
       "done|100|NOW|NULL", false},
      {"done keeps no reason", "status = 'todo', progress = 40", "done", "说明", "done|100|NOW|NULL", false},
      {"todo to failed keeps progress and trims the reason", "status = 'todo', progress = 40", "failed",
       "  太忙了  ", "failed|40|NULL|太忙了", false},
      {"a blank reason is none", "status = 'todo', progress = 40", "failed", "   ", "failed|40|NULL|NULL", false},
      {"failed to todo keeps progress and children", "status = 'failed', progress = 40, failure_reason = 'x'",
       "todo", std::nullopt, "todo|40|NULL|NULL", false},
      {"done to todo resets progress and children", "status = 'done', progress = 100, completed_at = 5", "todo",
       std::nullopt, "todo|0|NULL|NULL", true},
      {"failed to done", "status = 'failed', progress = 40, failure_reason = 'x'", "done", std::nullopt,
       "done|100|NOW|NULL", false},
      {"done to failed keeps progress", "status = 'done', progress = 100, completed_at = 5", "failed", "晚了",
       "failed|100|NULL|晚了", false},
      {"done again restamps the completion", "status = 'done', progress = 100, completed_at = 5", "done",
       std::nullopt, "done|100|NOW|NULL", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The journal is emptied together with the tasks, or ids written by the previous case would
    // still turn up in journaled().
    exec_or_fail(db(), "DELETE FROM tasks; DELETE FROM sync_outbox");
    add("t", c.from);
    add("c1", "parent_task_id = 't', status = 'done', progress = 100, completed_at = 5");
    add("c2", "parent_task_id = 't', progress = 30");
    // Differs from c1 just in being removed, so a reset that ignored deleted_at would show up
    // here. It has to keep its 5 in all cases.
    add("removed", "parent_task_id = 't', status = 'done', progress = 100, completed_at = 5, deleted_at = 3");

    auto task = set_task_status(db(), kOwner, "t", c.to, c.reason);
    ASSERT_TRUE(task) << task.error();
    EXPECT_EQ(task->status, c.to);
    EXPECT_EQ(state("t"), c.task_after);
    // Compares the reply with the stored row, so an operation that answered with the values from
    // before its change would fail here.
    EXPECT_EQ(task->progress, std::stoll(value("SELECT progress FROM tasks WHERE id = 't'")));
    // The expected text doubles as the answer for the reply: NOW in it means a completion time
    // must be present, its absence means there must be none.
    EXPECT_EQ(task->completed_at.has_value(), std::string(c.task_after).find("NOW") != std::string::npos);
    if (c.children_reset) {
      EXPECT_EQ(state("c1"), "todo|0|NULL|NULL");
      EXPECT_EQ(state("c2"), "todo|0|NULL|NULL");
      EXPECT_EQ(journaled(), (std::vector<std::string>{"c1", "c2", "t"}));
    } else {
      EXPECT_EQ(state("c1"), "done|100|5|NULL");
      EXPECT_EQ(state("c2"), "todo|30|NULL|NULL");
      EXPECT_EQ(journaled(), (std::vector<std::string>{"t"}));
    }
    EXPECT_EQ(state("removed"), "done|100|5|NULL");
  }
}

TEST_F(TaskStateTest, ChildrenMayBeTodoOrDoneButNotFailed) {
  add("p");
  add("c", "parent_task_id = 'p'");
  auto done = set_task_status(db(), kOwner, "c", "done", std::nullopt);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(state("c"), "done|100|NOW|NULL");
  EXPECT_EQ(outcome(set_task_status(db(), kOwner, "c", "todo", std::nullopt)), "ok");
  EXPECT_EQ(state("c"), "todo|0|NULL|NULL");
}

// Every refusal leaves tasks, journal and settings exactly as they were; a foreign owner's id is
// never found, whatever the operation.
TEST_F(TaskStateTest, RefusalsInOrderChangeNothing) {
  // Some of these rows break several rules at once, and the message then tells which check came
  // first. child-rep-done is a child, repeating and done, yet setting its progress must report the
  // child rule; rep-done-parent is repeating, done and has a live child, and must report the
  // repetition.
  add("plain");
  add("parent");
  add("child", "parent_task_id = 'parent'");
  add("child-rep-done", "parent_task_id = 'parent', repeat_rule = '{\"kind\":\"daily\"}', status = 'done'");
  add("rep-done-parent", "repeat_rule = '{\"kind\":\"daily\"}', status = 'done'");
  add("rep-kid", "parent_task_id = 'rep-done-parent'");
  add("done-parent", "status = 'done', progress = 100");
  add("done-kid", "parent_task_id = 'done-parent', status = 'done'");
  add("failed", "status = 'failed'");
  add("gone", "deleted_at = 2");
  add("point", "schedule_kind = 'point', planned_date = '2026-03-02', planned_time = '09:00'");
  add("range",
      "schedule_kind = 'range', planned_date = '2026-03-02', planned_time = '09:00', planned_end_time = '10:00'");
  add("foreign", "", kOtherOwner);
  // One character over the limit of 1000 that the expected message names.
  const std::string too_long(1001, 'x');

  using Op = std::function<std::string(Connection&)>;
  // These builders return an operation that runs later, so they capture by value: the parameters
  // are gone by then. The ids are copied as bare pointers, which holds because the table passes
  // string literals. Nothing touches the database until the loop hands in the connection.
  auto status = [](const char* id, const char* to, std::optional<std::string> reason = std::nullopt) -> Op {
    return [=](Connection& c) { return outcome(set_task_status(c, kOwner, id, to, reason)); };
  };
  auto progress = [](const char* id, std::int64_t value) -> Op {
    return [=](Connection& c) { return outcome(set_task_progress(c, kOwner, id, value)); };
  };
  auto complete = [](const char* id) -> Op {
    return [=](Connection& c) { return outcome(complete_task_with_children(c, kOwner, id)); };
  };
  auto reschedule = [](const char* id, std::optional<std::string> date) -> Op {
    return [=](Connection& c) { return outcome(reschedule_task(c, kOwner, id, date)); };
  };
  auto remove = [](const char* id) -> Op { return [=](Connection& c) { return outcome(remove_task(c, kOwner, id)); }; };

  // No row has the id "missing", so a complaint about the status word, the range or the date
  // proves that the argument is checked before the lookup. The blank date for the range task
  // counts as no date: it gets the message for a missing date, not the one for a bad format.
  const struct {
    const char* name;
    Op op;
    const char* message;
  } cases[] = {
      {"status word checked before the lookup", status("missing", "Done"), "事项状态无效"},
      {"status of a foreign task", status("foreign", "done"), "事项不存在或无权修改"},
      {"status of a removed task", status("gone", "done"), "事项不存在或无权修改"},
      {"a child cannot fail", status("child", "failed", "r"), "子事项不支持标记失败"},
      {"a reason of 1001 characters", status("plain", "failed", too_long), "失败理由不能超过 1000 个字符"},
      {"progress 100 before the lookup", progress("missing", 100), "进度需为 0 至 99，完成事项请使用完成操作"},
      {"progress -1", progress("plain", -1), "进度需为 0 至 99，完成事项请使用完成操作"},
      {"progress of a foreign task", progress("foreign", 50), "事项不存在或无权修改"},
      {"a child before repeating and done", progress("child-rep-done", 50), "子事项不支持设置进度"},
      {"repeating before done and children", progress("rep-done-parent", 50), "重复事项请按单次出现设置进度"},
      {"done before children", progress("done-parent", 50), "请在恢复为待完成后调整进度"},
      {"failed is not todo", progress("failed", 50), "请在恢复为待完成后调整进度"},
      {"a task with a live child", progress("parent", 50), "有子事项时进度由子事项完成数自动计算"},
      {"completing a foreign task", complete("foreign"), "事项不存在或无权修改"},
      {"a date that does not exist, before the lookup", reschedule("missing", "2026-02-30"), "计划日期格式无效"},
      {"rescheduling a foreign task", reschedule("foreign", "2026-03-05"), "事项不存在或无权修改"},
      {"a point task keeps its date", reschedule("point", std::nullopt), "定时事项需要设置日期和时间"},
      {"a range task keeps its date", reschedule("range", "  "), "定时事项需要设置日期和时间"},
      {"removing a foreign task", remove("foreign"), "事项不存在或无权删除"},
      {"removing a removed task", remove("gone"), "事项不存在或无权删除"},
  };
  // Taken once, after the setup, and compared after each refusal, so the first operation that
  // writes anything fails under its own name.
  const auto before = snapshot();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.op(db()), c.message);
    EXPECT_EQ(snapshot(), before);
  }
}

// A task gone by the time the reply is read fails the change as a whole instead of reporting a
// saved change as an error.
TEST_F(TaskStateTest, AFailedReadBackUndoesTheChange) {
  add("t", "progress = 10");
  const struct {
    const char* name;
    // The trigger below is tied to this column, so it must be one that the operation's UPDATE
    // sets; otherwise the trigger would not fire and the operation would succeed.
    const char* column;
    std::function<Result<TaskItem>()> op;
  } cases[] = {
      {"status", "status", [&] { return set_task_status(db(), kOwner, "t", "failed", std::nullopt); }},
      {"progress", "progress", [&] { return set_task_progress(db(), kOwner, "t", 20); }},
      {"complete", "status", [&] { return complete_task_with_children(db(), kOwner, "t"); }},
      {"reschedule", "planned_date", [&] { return reschedule_task(db(), kOwner, "t", "2026-03-12"); }},
  };
  const auto before = snapshot();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Soft-deletes the row right after the operation has updated it, so the write works but the
    // read that follows no longer finds the task. The trigger's own UPDATE sets deleted_at, which
    // is not a watched column, so it does not set itself off. A TEMP trigger exists for this
    // connection alone, the one the operation uses.
    exec_or_fail(db(), std::string("CREATE TEMP TRIGGER vanish AFTER UPDATE OF ") + c.column +
                           " ON tasks BEGIN UPDATE tasks SET deleted_at = 1 WHERE id = NEW.id; END");
    EXPECT_EQ(outcome(c.op()), "事项修改失败");
    // Has to go before the next case creates a trigger of the same name. The comparison after it
    // also covers the trigger's own write: deleted_at must be NULL again, so both updates were
    // undone together.
    exec_or_fail(db(), "DROP TRIGGER vanish");
    EXPECT_EQ(snapshot(), before);
  }
}

TEST_F(TaskStateTest, ProgressIsStoredForAPlainTodoTask) {
  add("t", "progress = 10");
  add("gone-kid", "parent_task_id = 't', deleted_at = 2");  // removed children do not count
  auto task = set_task_progress(db(), kOwner, "t", 99);
  ASSERT_TRUE(task) << task.error();
  EXPECT_EQ(task->progress, 99);
  EXPECT_EQ(task->updated_at, kNow);
  EXPECT_EQ(state("t"), "todo|99|NULL|NULL");
  EXPECT_EQ(journaled(), (std::vector<std::string>{"t"}));
}

TEST_F(TaskStateTest, CompletingFinishesUnfinishedChildrenOnce) {
  add("t", "status = 'failed', failure_reason = 'x', progress = 20");
  add("c1", "parent_task_id = 't'");
  add("c2", "parent_task_id = 't', progress = 50");
  add("c3", "parent_task_id = 't', status = 'done', progress = 100, completed_at = 5");
  add("g", "parent_task_id = 'c1'");
  add("gone", "parent_task_id = 't', deleted_at = 2");

  auto task = complete_task_with_children(db(), kOwner, "t");
  ASSERT_TRUE(task) << task.error();
  EXPECT_EQ(task->status, "done");
  EXPECT_EQ(task->completed_at, kNow);
  EXPECT_EQ(state("t"), "done|100|NOW|NULL");
  EXPECT_EQ(state("c1"), "done|100|NOW|NULL");
  EXPECT_EQ(state("c2"), "done|100|NOW|NULL");
  EXPECT_EQ(state("c3"), "done|100|5|NULL");
  EXPECT_EQ(state("g"), "todo|0|NULL|NULL");
  EXPECT_EQ(state("gone"), "todo|0|NULL|NULL");
  EXPECT_EQ(journaled(), (std::vector<std::string>{"c1", "c2", "t"}));

  exec_or_fail(db(), "DELETE FROM sync_outbox");
  // With the clock one second further on, a second completion that stamped anything would leave
  // kNow + 1000 behind. The unchanged snapshot, including the emptied journal, shows that
  // completing a finished task writes nothing, and the reply carries the first completion time.
  now = kNow + 1000;
  const auto before = snapshot();
  auto again = complete_task_with_children(db(), kOwner, "t");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->completed_at, kNow);
  EXPECT_EQ(snapshot(), before);
}

// Kind, time and rule are compared along with the date, so a reschedule that cleared one of them
// would show. An all-day task can lose its date, while the same request for a point or range task
// is among the refusals above. The rule {"kind":"none"} of the point task is the column default,
// as the setup gives none.
TEST_F(TaskStateTest, ReschedulingChangesOnlyTheDate) {
  struct Case {
    const char* name;
    const char* task;
    std::optional<std::string> date;
    const char* stored;  // date|kind|time|rule
  };
  const Case cases[] = {
      {"to another date", "day", "2026-03-12", "2026-03-12|all_day|NULL|{\"kind\":\"daily\"}"},
      {"an all-day task may become undated", "day", std::nullopt, "NULL|all_day|NULL|{\"kind\":\"daily\"}"},
      {"a point task moves with its time", "point", "2026-03-12", "2026-03-12|point|09:00|{\"kind\":\"none\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec_or_fail(db(), "DELETE FROM tasks; DELETE FROM sync_outbox");
    add("day", "planned_date = '2026-03-02', repeat_rule = '{\"kind\":\"daily\"}'");
    add("point", "schedule_kind = 'point', planned_date = '2026-03-02', planned_time = '09:00'");
    auto task = reschedule_task(db(), kOwner, c.task, c.date);
    ASSERT_TRUE(task) << task.error();
    EXPECT_EQ(task->planned_date, c.date);
    EXPECT_EQ(task->updated_at, kNow);
    EXPECT_EQ(value(std::string("SELECT IFNULL(planned_date, 'NULL') || '|' || schedule_kind || '|' || "
                                "IFNULL(planned_time, 'NULL') || '|' || repeat_rule FROM tasks WHERE id = '") +
                    c.task + "'"),
              c.stored);
    EXPECT_EQ(journaled(), (std::vector<std::string>{c.task}));
  }
}

// The walk goes below the direct children: g is reached through c, and e through d. A row removed
// earlier keeps its time, here 2 for d, and is not journaled again.
TEST_F(TaskStateTest, RemovalSoftDeletesTheWholeSubtree) {
  add("t");
  add("c", "parent_task_id = 't'");
  add("g", "parent_task_id = 'c'");
  add("d", "parent_task_id = 't', deleted_at = 2");  // already removed: its live child is reached all the same
  add("e", "parent_task_id = 'd'");
  add("other");
  ASSERT_TRUE(remove_task(db(), kOwner, "t"));
  EXPECT_EQ(rows_of(db(), "SELECT id, IFNULL(deleted_at, 'NULL') FROM tasks ORDER BY id"),
            (std::vector<std::string>{"c|" + std::to_string(kNow), "d|2", "e|" + std::to_string(kNow),
                                      "g|" + std::to_string(kNow), "other|NULL", "t|" + std::to_string(kNow)}));
  EXPECT_EQ(journaled(), (std::vector<std::string>{"c", "e", "g", "t"}));
  EXPECT_EQ(outcome(remove_task(db(), kOwner, "t")), "事项不存在或无权删除");
}

// Removing a child brings a plain parent up to date, as deleting it in the editor does.
TEST_F(TaskStateTest, RemovingAChildRecomputesItsParent) {
  struct Case {
    const char* name;
    const char* parent;
    std::vector<const char*> children;  // statuses of c0, c1, ...; c0 is removed
    const char* parent_after;
    // True when the parent row is rewritten, even if its status and progress stay the same: the
    // done parent remains at 100, but its completion moves from 5 to NOW.
    bool parent_journaled;
  };
  const Case cases[] = {
      {"the one unfinished child of three", "progress = 67", {"todo", "done", "done"}, "done|100|NOW|NULL", true},
      {"a done child of three with one done", "progress = 33", {"done", "todo", "todo"}, "todo|0|NULL|NULL", true},
      {"a done parent loses a done child", "status = 'done', progress = 100, completed_at = 5",
       {"done", "done"}, "done|100|NOW|NULL", true},
      {"the only child leaves the parent as it was", "status = 'done', progress = 100, completed_at = 5", {"done"},
       "done|100|5|NULL", false},
      {"a failed parent keeps its progress", "status = 'failed', progress = 33", {"todo", "done", "todo"},
       "failed|33|NULL|NULL", false},
      {"a repeating parent keeps its progress", "progress = 33, repeat_rule = '{\"kind\":\"daily\"}'",
       {"todo", "done", "todo"}, "todo|33|NULL|NULL", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec_or_fail(db(), "DELETE FROM tasks; DELETE FROM sync_outbox");
    add("p", c.parent);
    for (std::size_t i = 0; i < c.children.size(); ++i) {
      // Children get a status but no progress, so a done child still has progress 0 here. A parent
      // reaching 100 therefore shows that statuses are counted, not progress averaged.
      add("c" + std::to_string(i), std::string("parent_task_id = 'p', status = '") + c.children[i] + "'");
    }
    ASSERT_TRUE(remove_task(db(), kOwner, "c0"));
    EXPECT_EQ(state("p"), c.parent_after);
    const std::vector<std::string> expected =
        c.parent_journaled ? std::vector<std::string>{"c0", "p"} : std::vector<std::string>{"c0"};
    EXPECT_EQ(journaled(), expected);
  }
}

}  // namespace
}  // namespace tessoly::store
