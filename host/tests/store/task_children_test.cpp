/*
 * Checks how a task's children are synced, listed and counted by running the store functions
 * against a database seeded with SQL. Tests build a small family of rows, call one function, then
 * compare both its reply and the stored columns with expected text. Sync has two modes: without a
 * date it changes the children's own status and may move the parent, with a date it records ticks
 * inside the parent's occurrence_overrides. Seeding leaves no journal entries, so sync_outbox
 * shows just what the tested call wrote.
 */
#include "store/task_children.hpp"

#include <gtest/gtest.h>

#include "store/tasks.hpp"
#include "task_store_fixture.hpp"

namespace tessoly::store {
namespace {

using testing::exec_or_fail;
using testing::rows_of;
using testing::TaskStoreTest;

// This is pasted between single quotes in SQL, so it must not contain a single quote itself.
constexpr const char* kDaily = R"({"kind":"daily"})";

// An id of nullopt asks for a new child row, while a given id must name a live child of the same
// parent.
TaskChildInput child(std::optional<std::string> id, std::string title, std::string status, std::int64_t order) {
  return TaskChildInput{std::move(id), std::move(title), std::move(status), order};
}

// Leaving out the last two arguments means no deletions and no date, which selects the mode that
// changes the children's own status. Passing a date selects occurrence mode.
TaskChildrenInput children_of(std::string parent, std::vector<TaskChildInput> children,
                              std::vector<std::string> deleted = {},
                              std::optional<std::string> date = std::nullopt) {
  return TaskChildrenInput{std::move(parent), std::move(children), std::move(deleted), std::move(date)};
}

// id:status in list order.
std::vector<std::string> listed(const std::vector<TaskItem>& tasks) {
  std::vector<std::string> out;
  for (const auto& task : tasks) out.push_back(task.id + ":" + task.status);
  return out;
}

class TaskChildrenTest : public TaskStoreTest {
 protected:
  // The assignments go unescaped into the SET clause, so callers quote their own string values.
  // This lets a test start from states directly, such as a failed or already deleted task.
  void add(const std::string& id, const std::string& assignments = "", const std::string& owner = kOwner) {
    insert_task(id, "", "", owner);
    if (!assignments.empty()) exec_or_fail(db(), "UPDATE tasks SET " + assignments + " WHERE id = '" + id + "'");
  }
  // Only joins text for add: a child of p with "status = 'done'" runs SET parent_task_id = 'p',
  // status = 'done'. The owner stays kOwner.
  void add_child(const std::string& id, const std::string& parent, const std::string& more = "") {
    add(id, "parent_task_id = '" + parent + "'" + (more.empty() ? "" : ", " + more));
  }

  // status|progress|completed_at, with the fixed clock written as NOW.
  std::string state(const std::string& id) {
    // In SQL, joining text with a NULL makes the whole result NULL, hence the IFNULL around
    // completed_at.
    auto text = value("SELECT status || '|' || progress || '|' || IFNULL(completed_at, 'NULL') FROM tasks WHERE id = '" +
                      id + "'");
    const auto at = text.find(std::to_string(kNow));
    if (at != std::string::npos) text.replace(at, std::to_string(kNow).size(), "NOW");
    return text;
  }

  // Holds every column of every task plus the journal, so two equal snapshots mean that no row was
  // added, changed, hidden or journaled in between. Deleted tasks are included because the query
  // does not filter on deleted_at.
  std::vector<std::string> snapshot() {
    auto rows = rows_of(db(), "SELECT * FROM tasks ORDER BY id");
    for (const auto& row : rows_of(db(), "SELECT * FROM sync_outbox")) rows.push_back("outbox " + row);
    return rows;
  }

  std::vector<std::string> journaled() {
    return rows_of(db(), "SELECT entity_id FROM sync_outbox WHERE entity = 'task' ORDER BY entity_id");
  }
};

// The checks run in a fixed order and any failure undoes every deletion, update and insert.
TEST_F(TaskChildrenTest, SyncRefusalsInOrderChangeNothing) {
  // p is a plain parent with a grandchild under b, rep repeats daily, q owns a child that p must
  // not touch, and foreign belongs to another owner.
  add("p");
  add_child("a", "p");
  add_child("b", "p");
  add_child("b-kid", "b");
  add("rep", std::string("repeat_rule = '") + kDaily + "'");
  add("q");
  add_child("q1", "q");
  add("foreign", "", kOtherOwner);
  // add_child cannot set another owner, so the foreign child needs its own INSERT.
  exec_or_fail(db(), "INSERT INTO tasks (id, owner_id, title, status, created_at, updated_at, parent_task_id) VALUES "
                     "('foreign-kid', 'user-2', 'x', 'todo', 1, 1, 'foreign')");
  const std::string long_title(121, 'x');

  // Cases named "before" carry two faults, and the message shows which check came first. For
  // example, parent "missing" with month 13 is answered with the parent message, so the date was
  // not judged yet. The negative sort order case also asks to delete b, which has a child of its
  // own, so a refusal there must leave both rows live.
  const struct {
    const char* name;
    TaskChildrenInput input;
    const char* message;
  } cases[] = {
      {"unknown parent before a bad date", children_of("missing", {}, {}, "2026-13-01"), "事项不存在或无权修改"},
      {"a foreign parent", children_of("foreign", {}), "事项不存在或无权修改"},
      {"a bad occurrence date", children_of("rep", {}, {}, "2026-13-01"), "计划日期格式无效"},
      {"an occurrence of a one-off parent", children_of("p", {}, {}, "2026-03-10"),
       "非重复事项不支持按出现保存子事项"},
      {"an id deleted twice", children_of("p", {}, {"a", "a"}), "子事项删除列表重复"},
      {"deleting another parent's child", children_of("p", {}, {"b", "q1"}), "子事项不存在或无权修改"},
      {"deleting a foreign child", children_of("p", {}, {"foreign-kid"}), "子事项不存在或无权修改"},
      {"a negative sort order before a bad title", children_of("p", {child("a", " ", "x", -1)}, {"b"}),
       "子事项顺序无效"},
      {"a repeated sort order before a bad title",
       children_of("p", {child("a", "A", "todo", 2), child(std::nullopt, "", "x", 2)}), "子事项顺序无效"},
      {"a blank title before a bad status", children_of("p", {child("a", " \u3000", "x", 0)}),
       "子事项标题需为 1 至 120 个字符"},
      {"a title of 121 characters", children_of("p", {child(std::nullopt, long_title, "todo", 0)}),
       "子事项标题需为 1 至 120 个字符"},
      {"a failed child", children_of("p", {child(std::nullopt, "new", "failed", 0)}), "子事项状态无效"},
      {"the same child twice", children_of("p", {child("a", "A", "done", 0), child("a", "A", "done", 1)}),
       "子事项重复"},
      {"an id both deleted and listed", children_of("p", {child("a", "A", "done", 0)}, {"a"}),
       "子事项不存在或无权修改"},
      {"another parent's child listed", children_of("p", {child("q1", "Q", "done", 0)}), "子事项不存在或无权修改"},
      {"a foreign child listed", children_of("p", {child("foreign-kid", "F", "done", 0)}), "子事项不存在或无权修改"},
  };
  // Taken once for all cases, so a change left behind by one refusal also shows up in the cases
  // after it.
  const auto before = snapshot();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = sync_task_children(db(), kOwner, c.input);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.message);
    EXPECT_EQ(snapshot(), before);
  }
}

// A plain parent's progress is the share of its children that are done, and its status turns done
// only when all of them are. Reopening one child reopens the parent and clears its completion
// time.
TEST_F(TaskChildrenTest, PlainParentFollowsItsChildren) {
  add("p");
  add_child("a", "p");
  add_child("b", "p");
  add_child("c", "p");
  auto sync = [&](const char* a, const char* b, const char* c) {
    return sync_task_children(db(), kOwner,
                              children_of("p", {child("a", "A", a, 0), child("b", "B", b, 1), child("c", "C", c, 2)}));
  };

  auto two = sync("done", "done", "todo");
  ASSERT_TRUE(two) << two.error();
  EXPECT_EQ(listed(*two), (std::vector<std::string>{"a:done", "b:done", "c:todo"}));
  // Two of three is 66.67 percent, stored as 67, so the value is rounded and not cut off.
  EXPECT_EQ(state("p"), "todo|67|NULL");
  // A finished child gets a completion time, but its own progress stays 0.
  EXPECT_EQ(state("a"), "done|0|NOW");
  // The parent is journaled with its children because its progress changed as well.
  EXPECT_EQ(journaled(), (std::vector<std::string>{"a", "b", "c", "p"}));

  ASSERT_TRUE(sync("done", "done", "done"));
  EXPECT_EQ(state("p"), "done|100|NOW");

  // With the clock moved on, a completion time written by the third sync would no longer read as
  // NOW.
  now = kNow + 1;
  ASSERT_TRUE(sync("done", "todo", "done"));
  EXPECT_EQ(state("p"), "todo|67|NULL");
  EXPECT_EQ(state("b"), "todo|0|NULL");
}

TEST_F(TaskChildrenTest, NewChildrenGetTheFixedDefaults) {
  add("p", "category_id = NULL");
  auto result = sync_task_children(
      db(), kOwner, children_of("p", {child(std::nullopt, "  买牛奶  ", "done", 5), child(std::nullopt, "x", "todo", 1)}));
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(result->size(), 2u);
  // The reply follows sort_order and not input order: x has 1 and the milk child has 5.
  EXPECT_EQ((*result)[0].title, "x");
  const auto& milk = (*result)[1];
  EXPECT_EQ(milk.id.size(), 36u);
  // Only the last two columns are wrapped in IFNULL. A NULL in one of the others would turn the
  // whole text NULL and fail the comparison, so this also proves that they are filled. The empty
  // notes show up as two bars in a row after the reminder list.
  EXPECT_EQ(value("SELECT title || '|' || status || '|' || progress || '|' || completed_at || '|' || sort_order || '|' "
                  "|| schedule_kind || '|' || priority || '|' || repeat_rule || '|' || occurrence_overrides || '|' || "
                  "reminder_offsets || '|' || notes || '|' || created_at || '|' || updated_at || '|' || "
                  "IFNULL(planned_date, 'NULL') || '|' || IFNULL(failure_reason, 'NULL') FROM tasks WHERE id = '" +
                  milk.id + "'"),
            "买牛奶|done|0|" + std::to_string(kNow) + "|5|all_day|not_urgent_not_important|{\"kind\":\"none\"}|{}|[]||" +
                std::to_string(kNow) + "|" + std::to_string(kNow) + "|NULL|NULL");
  EXPECT_EQ(state("p"), "todo|50|NULL");
}

// Failed parents, repeating parents and parents that are children themselves are left alone. One
// done child out of one would otherwise turn them into done with 100.
TEST_F(TaskChildrenTest, SomeParentsKeepTheirProgress) {
  const struct {
    const char* name;
    const char* parent;
  } cases[] = {
      {"failed", "status = 'failed', progress = 10"},
      {"repeating", "progress = 10, repeat_rule = '{\"kind\":\"daily\"}'"},
      {"itself a child", "progress = 10, parent_task_id = 'top'"},
  };
  add("top");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only top survives between cases, since the last case hangs p under it.
    exec_or_fail(db(), "DELETE FROM tasks WHERE id != 'top'");
    add("p", c.parent);
    add_child("a", "p");
    const auto before = value("SELECT status || progress FROM tasks WHERE id = 'p'");
    ASSERT_TRUE(sync_task_children(db(), kOwner, children_of("p", {child("a", "A", "done", 0)})));
    EXPECT_EQ(value("SELECT status || progress FROM tasks WHERE id = 'p'"), before);
  }
}

TEST_F(TaskChildrenTest, DeletingChildrenTakesTheirSubtreeAndLeavesAnEmptyDoneParent) {
  add("p", "status = 'done', progress = 100, completed_at = 5");
  add_child("a", "p", "status = 'done'");
  // g is never named in the deletion list. It must go because its parent a goes.
  add_child("g", "a");
  add_child("b", "p", "status = 'done'");
  auto result = sync_task_children(db(), kOwner, children_of("p", {}, {"a", "b"}));
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->empty());
  EXPECT_EQ(rows_of(db(), "SELECT id FROM tasks WHERE deleted_at IS NOT NULL ORDER BY id"),
            (std::vector<std::string>{"a", "b", "g"}));
  // With no children left there is no share to compute, so the parent keeps its status, progress
  // and completion time. It is not journaled either, as the next check shows.
  EXPECT_EQ(state("p"), "done|100|5");
  EXPECT_EQ(journaled(), (std::vector<std::string>{"a", "b", "g"}));
}

TEST_F(TaskChildrenTest, OccurrenceModeWritesTicksIntoTheParentOnly) {
  add("p", std::string("repeat_rule = '") + kDaily +
               "', occurrence_overrides = '{\"2026-03-09\":{\"childDoneIds\":[\"a\",\"b\"],\"status\":\"done\"}}'");
  add_child("a", "p", "sort_order = 0");
  add_child("b", "p", "sort_order = 1");
  auto result = sync_task_children(
      db(), kOwner,
      children_of("p",
                  {child("a", "A2", "done", 1), child("b", "B", "todo", 0), child(std::nullopt, "C", "done", 2)},
                  {}, "2026-03-10"));
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(result->size(), 3u);
  EXPECT_EQ(listed(*result), (std::vector<std::string>{"b:todo", "a:done", (*result)[2].id + ":todo"}));
  for (const auto& item : *result) EXPECT_FALSE(item.completed_at) << item.id;
  // Title and order are written to the child rows in this mode too, while status and completion
  // time stay untouched.
  EXPECT_EQ(rows_of(db(), "SELECT title, status, sort_order, IFNULL(completed_at, 'NULL') FROM tasks WHERE "
                          "parent_task_id = 'p' ORDER BY title"),
            (std::vector<std::string>{"A2|todo|1|NULL", "B|todo|0|NULL", "C|todo|2|NULL"}));
  // One tick among three children gives 33. The entry for 2026-03-09 is carried over unchanged.
  EXPECT_EQ(value("SELECT occurrence_overrides FROM tasks WHERE id = 'p'"),
            R"({"2026-03-09":{"childDoneIds":["a","b"],"status":"done"},)"
            R"("2026-03-10":{"childDoneIds":["a"],"failureReason":null,"progress":33,"status":"todo"}})");
  EXPECT_EQ(state("p"), "todo|0|NULL");

  // Deleting a child in one occurrence removes its tick from every occurrence.
  ASSERT_TRUE(sync_task_children(db(), kOwner, children_of("p", {}, {"b"}, "2026-03-10")));
  // The empty child list also drops a's tick for 2026-03-10, although a is not being deleted. On
  // 2026-03-09 only b's tick goes, and that entry's status stays done.
  EXPECT_EQ(value("SELECT occurrence_overrides FROM tasks WHERE id = 'p'"),
            R"({"2026-03-09":{"childDoneIds":["a"],"status":"done"},)"
            R"("2026-03-10":{"childDoneIds":[],"failureReason":null,"progress":0,"status":"todo"}})");
}

TEST_F(TaskChildrenTest, ListingOrderAndOccurrenceView) {
  add("p", std::string("repeat_rule = '") + kDaily +
               "', occurrence_overrides = '{\"2026-03-10\":{\"childDoneIds\":[\"y\"]}}'");
  // The rows are added in reverse so that insertion order cannot pass for the right one. Children
  // sort by sort_order, then created_at, then id: x and y tie on both 0 and 7, w was created later
  // at 9, and z has order 2.
  add_child("z", "p", "sort_order = 2, status = 'done', completed_at = 5");
  add_child("y", "p", "sort_order = 0, created_at = 7");
  add_child("x", "p", "sort_order = 0, created_at = 7");
  add_child("w", "p", "sort_order = 0, created_at = 9");
  add_child("gone", "p", "deleted_at = 3");
  add("one-off");
  add_child("k", "one-off", "status = 'done'");

  const struct {
    const char* name;
    const char* parent;
    std::optional<std::string> date;
    std::vector<std::string> expected;
  } cases[] = {
      {"stored order and statuses", "p", std::nullopt, {"x:todo", "y:todo", "w:todo", "z:done"}},
      {"an occurrence with a tick", "p", "2026-03-10", {"x:todo", "y:done", "w:todo", "z:todo"}},
      {"an occurrence without an entry", "p", "2026-03-11", {"x:todo", "y:todo", "w:todo", "z:todo"}},
      {"a one-off parent ignores the date", "one-off", "2026-03-10", {"k:done"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = list_task_children(db(), kOwner, c.parent, c.date);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(listed(*result), c.expected);
    // z has a stored completion time of 5, which must not leak into an occurrence. The parent is
    // wrapped in std::string so that text is compared and not pointers.
    if (c.date && std::string(c.parent) == "p") {
      for (const auto& item : *result) EXPECT_FALSE(item.completed_at) << item.id;
    }
  }
  EXPECT_EQ(list_task_children(db(), kOwner, "p", "2026-13-01").error(), "计划日期格式无效");
  // The same bad date gets the parent message here, so the parent is looked up before the date is
  // parsed.
  EXPECT_EQ(list_task_children(db(), kOwner, "missing", "2026-13-01").error(), "事项不存在或无权修改");
}

TEST_F(TaskChildrenTest, CountsUnfinishedLiveChildren) {
  add("p");
  add_child("a", "p", "status = 'done'");
  add_child("b", "p");
  add_child("c", "p", "status = 'failed'");
  add_child("gone", "p", "deleted_at = 3");
  add("foreign", "", kOtherOwner);
  // Failed counts as unfinished, so b and c make 2. The live count adds the done child a, and the
  // deleted one is in neither.
  EXPECT_EQ(count_unfinished_task_children(db(), kOwner, "p"), 2);
  EXPECT_EQ(count_live_children(db(), kOwner, "p"), 3);
  EXPECT_EQ(count_unfinished_task_children(db(), kOwner, "foreign").error(), "事项不存在或无权修改");
}

// The reply is read inside the transaction: a parent gone by then undoes the whole sync.
TEST_F(TaskChildrenTest, AFailedReplyReadUndoesTheSync) {
  add("p");
  // Inserting the new child marks its parent p as deleted within the same transaction, so the read
  // for the reply no longer finds p.
  exec_or_fail(db(), "CREATE TEMP TRIGGER vanish AFTER INSERT ON tasks BEGIN "
                     "UPDATE tasks SET deleted_at = 1 WHERE id = NEW.parent_task_id; END");
  const auto before = snapshot();
  auto result = sync_task_children(db(), kOwner, children_of("p", {child(std::nullopt, "new", "todo", 0)}));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "事项不存在或无权修改");
  EXPECT_EQ(snapshot(), before);
}

}  // namespace
}  // namespace tessoly::store
