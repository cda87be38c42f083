/*
 * Checks what save_task accepts, refuses and writes, both for new tasks and for tasks that already
 * exist. Most tests start from an input that passes, change a field or two, save it, and compare
 * the error text or the stored row. The long table fixes the order of the checks, and the later
 * tests cover trimming, the journal row, how a changed repeat rule affects progress, and the ban
 * on parent loops. Refused saves must leave tasks and sync_outbox as they were. The last test
 * covers the trimming and length limit of failure reasons alone.
 */
#include "store/task_save.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "store/tasks.hpp"
#include "support/outcome_text.hpp"
#include "support/repeat.hpp"
#include "task_store_fixture.hpp"

namespace tessoly::store {
namespace {

using testing::exec_or_fail;
using testing::outcome_text;
using testing::repeat;
using testing::TaskStoreTest;

class SaveTaskTest : public TaskStoreTest {
 protected:
  // Gives each kind of reference one usable row, one deleted row and one row of another owner. The
  // last two must be refused with the same message as an unknown id.
  void SetUp() override {
    TaskStoreTest::SetUp();
    insert_category("cat", "Work");
    insert_category("gone", "Gone");
    exec_or_fail(db(), "UPDATE categories SET deleted_at = 1 WHERE id = 'gone'");
    insert_category("theirs", "Theirs", kOtherOwner);
    insert_task("parent");
    // The second and third arguments are extra column names and values for the INSERT, each
    // starting with its own comma.
    insert_task("removed", ", deleted_at", ", 1");
    insert_task("foreign", "", "", kOtherOwner);
  }

  // This input passes every check unchanged, as the first table case proves, so a refusal comes
  // from what a case altered.
  static TaskInput point_at_nine() {
    auto in = task_input();
    in.planned_date = "2026-03-12";
    in.planned_time = "09:00";
    in.schedule_kind = "point";
    return in;
  }

  Result<TaskItem> save(const TaskInput& in) { return save_task(db(), kOwner, in); }
};

struct CheckCase {
  const char* name;
  // A std::function is needed because the overrides cases capture a local string, which a plain
  // function pointer could not hold.
  std::function<void(TaskInput&)> change;
  std::string message;  // empty: the save succeeds
};

TEST_F(SaveTaskTest, ChecksRunInTheirFixedOrder) {
  // The JSON around the filler takes 14 bytes, 11 before it and 3 after, which brings the text to
  // exactly 20000, the longest accepted.
  const std::string overrides_20000 = "{\"a\":{\"n\":\"" + std::string(20000 - 14, 'x') + "\"}}";
  ASSERT_EQ(overrides_20000.size(), 20000u);
  // Cases named "before" break two rules at once and expect the message of the earlier check.
  // Together they fix title, date, time, schedule kind and priority in that order, and later
  // reminders, failure reason, category, overrides and parent. Titles are limited in characters:
  // 120 Chinese ones pass although they take 360 bytes. The repeat rule is limited in bytes, and
  // 4000 spaces pass, so it need not be valid JSON.
  const std::vector<CheckCase> cases = {
      {"plain point task", [](TaskInput&) {}, ""},
      {"empty title", [](TaskInput& in) { in.title = ""; }, "事项标题需为 1 至 120 个字符"},
      {"title of spaces", [](TaskInput& in) { in.title = " \u3000 "; }, "事项标题需为 1 至 120 个字符"},
      {"120 Chinese characters", [](TaskInput& in) { in.title = repeat("事", 120); }, ""},
      {"121 Chinese characters", [](TaskInput& in) { in.title = repeat("事", 121); }, "事项标题需为 1 至 120 个字符"},
      {"title before date", [](TaskInput& in) { in.title = ""; in.planned_date = "x"; }, "事项标题需为 1 至 120 个字符"},
      {"impossible date", [](TaskInput& in) { in.planned_date = "2026-02-30"; }, "计划日期格式无效"},
      {"date before time", [](TaskInput& in) { in.planned_date = "x"; in.planned_time = "x"; }, "计划日期格式无效"},
      {"time 24:00", [](TaskInput& in) { in.planned_time = "24:00"; }, "计划时间格式无效"},
      {"bad end time", [](TaskInput& in) { in.planned_end_time = "9:60"; }, "计划时间格式无效"},
      // Times are compared as text, so "9:30" would sort after "10:00": only two-digit fields parse.
      {"one-digit hour", [](TaskInput& in) {
         in.schedule_kind = "range";
         in.planned_time = "10:00";
         in.planned_end_time = "9:30";
       }, "计划时间格式无效"},
      {"one-digit month", [](TaskInput& in) { in.planned_date = "2026-3-05"; }, "计划日期格式无效"},
      {"time before schedule kind", [](TaskInput& in) { in.planned_time = "x"; in.schedule_kind = "x"; },
       "计划时间格式无效"},
      {"unknown schedule kind", [](TaskInput& in) { in.schedule_kind = "allday"; }, "时间类型无效"},
      {"schedule kind before priority", [](TaskInput& in) { in.schedule_kind = "x"; in.priority = "x"; }, "时间类型无效"},
      {"priority differing in case", [](TaskInput& in) { in.priority = "Urgent_important"; }, "优先级无效"},
      {"point without time", [](TaskInput& in) { in.planned_time.reset(); }, "定时事项需要设置日期和时间"},
      {"point with a blank time", [](TaskInput& in) { in.planned_time = "  "; }, "定时事项需要设置日期和时间"},
      {"point with an empty date", [](TaskInput& in) { in.planned_date = ""; }, "定时事项需要设置日期和时间"},
      {"all-day without date or time",
       [](TaskInput& in) { in.schedule_kind = "all_day"; in.planned_date.reset(); in.planned_time.reset(); }, ""},
      {"range ending at its start", [](TaskInput& in) { in.schedule_kind = "range"; in.planned_end_time = "09:00"; },
       "时间段的结束时间必须晚于开始时间"},
      {"range ending before its start", [](TaskInput& in) { in.schedule_kind = "range"; in.planned_end_time = "08:30"; },
       "时间段的结束时间必须晚于开始时间"},
      {"range without end", [](TaskInput& in) { in.schedule_kind = "range"; }, "时间段的结束时间必须晚于开始时间"},
      {"range with a blank end", [](TaskInput& in) { in.schedule_kind = "range"; in.planned_end_time = " "; },
       "时间段的结束时间必须晚于开始时间"},
      {"range of half an hour", [](TaskInput& in) { in.schedule_kind = "range"; in.planned_end_time = "09:30"; }, ""},
      {"repeat rule of 4000 bytes", [](TaskInput& in) { in.repeat_rule = std::string(4000, ' ') ; }, ""},
      {"repeat rule of 4001 bytes", [](TaskInput& in) { in.repeat_rule = std::string(4001, ' '); }, "重复事项配置过长"},
      {"overrides of 20000 bytes", [&](TaskInput& in) { in.occurrence_overrides = overrides_20000; }, ""},
      {"overrides of 20001 bytes", [&](TaskInput& in) { in.occurrence_overrides = overrides_20000 + " "; },
       "重复事项配置过长"},
      {"reminders 5 and 15", [](TaskInput& in) { in.reminder_offsets = {5, 15}; }, ""},
      {"reminders descending", [](TaskInput& in) { in.reminder_offsets = {15, 5}; }, "提醒设置无效，最多可选 3 个预设提醒"},
      {"reminders repeated", [](TaskInput& in) { in.reminder_offsets = {5, 5}; }, "提醒设置无效，最多可选 3 个预设提醒"},
      {"reminder not a preset", [](TaskInput& in) { in.reminder_offsets = {7}; }, "提醒设置无效，最多可选 3 个预设提醒"},
      {"negative reminder", [](TaskInput& in) { in.reminder_offsets = {-5}; }, "提醒设置无效，最多可选 3 个预设提醒"},
      {"four reminders", [](TaskInput& in) { in.reminder_offsets = {0, 5, 15, 30}; }, "提醒设置无效，最多可选 3 个预设提醒"},
      {"reminder on an all-day task",
       [](TaskInput& in) { in.schedule_kind = "all_day"; in.reminder_offsets = {5}; }, "提醒需要设置主事项的具体日期和时间"},
      {"reminder on a child task",
       [](TaskInput& in) { in.parent_task_id = "parent"; in.reminder_offsets = {5}; }, "提醒需要设置主事项的具体日期和时间"},
      {"reminder check before failure reason",
       [](TaskInput& in) { in.reminder_offsets = {7}; in.failure_reason = std::string(1001, 'r'); },
       "提醒设置无效，最多可选 3 个预设提醒"},
      {"failure reason of 1001 characters on a new task",
       [](TaskInput& in) { in.failure_reason = repeat("因", 1001); }, "失败理由不能超过 1000 个字符"},
      {"failure reason before category",
       [](TaskInput& in) { in.failure_reason = std::string(1001, 'r'); in.category_id = "nope"; },
       "失败理由不能超过 1000 个字符"},
      {"unknown category", [](TaskInput& in) { in.category_id = "nope"; }, "所选分类不存在或无权使用"},
      {"removed category", [](TaskInput& in) { in.category_id = "gone"; }, "所选分类不存在或无权使用"},
      {"another owner's category", [](TaskInput& in) { in.category_id = "theirs"; }, "所选分类不存在或无权使用"},
      {"category before overrides", [](TaskInput& in) { in.category_id = "nope"; in.occurrence_overrides = "[]"; },
       "所选分类不存在或无权使用"},
      {"overrides that are not an object", [](TaskInput& in) { in.occurrence_overrides = "[]"; }, "重复事项实例配置无效"},
      {"overrides before parent",
       [](TaskInput& in) { in.occurrence_overrides = R"({"d":{"progress":101}})"; in.parent_task_id = "nope"; },
       "重复事项实例进度无效"},
      {"unknown parent", [](TaskInput& in) { in.parent_task_id = "nope"; }, "父事项不存在或无权使用"},
      {"removed parent", [](TaskInput& in) { in.parent_task_id = "removed"; }, "父事项不存在或无权使用"},
      {"another owner's parent", [](TaskInput& in) { in.parent_task_id = "foreign"; }, "父事项不存在或无权使用"},
      {"itself as parent", [](TaskInput& in) { in.id = "self"; in.parent_task_id = "self"; }, "父事项不存在或无权使用"},
      {"another owner's task id", [](TaskInput& in) { in.id = "foreign"; }, "事项不存在或无权修改"},
      {"a removed task's id", [](TaskInput& in) { in.id = "removed"; }, "事项不存在或无权修改"},
  };
  for (const auto& c : cases) {
    // The count changes if a row is added, and the newest updated_at changes if a save stamps an
    // existing row with the current time.
    const auto tasks_before = value("SELECT count(*) || '/' || max(updated_at) FROM tasks");
    auto in = point_at_nine();
    c.change(in);
    auto saved = save(in);
    if (c.message.empty()) {
      EXPECT_TRUE(saved) << c.name << ": " << saved.error();
      // Removes what an accepted case saved but keeps the seeded rows, since later cases refer to
      // parent and removed. The foreign task has another owner and is not matched.
      exec_or_fail(db(), "DELETE FROM tasks WHERE owner_id = 'user-1' AND id NOT IN ('parent', 'removed')");
      // The journal must be emptied as well, or the next refused case would find an entry that is
      // not its own.
      exec_or_fail(db(), "DELETE FROM sync_outbox");
      continue;
    }
    // Stops the test here on an unexpected success, because the next line reads the error, which
    // exists only for a refused save.
    ASSERT_FALSE(saved) << c.name;
    EXPECT_EQ(saved.error(), c.message) << c.name;
    EXPECT_EQ(value("SELECT count(*) || '/' || max(updated_at) FROM tasks"), tasks_before) << c.name;
    EXPECT_TRUE(outbox().empty()) << c.name;
  }
}

TEST_F(SaveTaskTest, NewTaskStoresTrimmedFieldsAndStartsAsTodo) {
  auto in = point_at_nine();
  in.id = "chosen-id";
  // Trimming covers the full-width space U+3000 and line breaks as well as plain spaces.
  in.title = "\u3000 Write report \n";
  in.notes = "  some notes  ";
  in.category_id = "cat";
  in.reminder_offsets = {5, 15};
  in.failure_reason = "ignored for a new task";
  in.occurrence_overrides = R"({ "2026-03-13": {"status": "failed"} })";
  auto saved = save(in);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->id, "chosen-id");
  EXPECT_EQ(saved->title, "Write report");
  EXPECT_EQ(saved->notes, "some notes");
  EXPECT_EQ(saved->category_name, "Work");
  EXPECT_EQ(saved->status, "todo");
  EXPECT_EQ(saved->progress, 0);
  EXPECT_EQ(saved->failure_reason, std::nullopt);
  EXPECT_EQ(saved->completed_at, std::nullopt);
  EXPECT_EQ(saved->created_at, kNow);
  EXPECT_EQ(saved->updated_at, kNow);
  // Overrides are rewritten in compact form, and a failed occurrence without a reason gains an
  // explicit null.
  EXPECT_EQ(value("SELECT reminder_offsets || ' ' || occurrence_overrides FROM tasks WHERE id = 'chosen-id'"),
            R"([5,15] {"2026-03-13":{"failureReason":null,"status":"failed"}})");
  // The row carries the device id held in the settings table, so both queries must give the same
  // text.
  EXPECT_EQ(value("SELECT device_id FROM tasks WHERE id = 'chosen-id'"),
            value("SELECT setting_value FROM app_settings WHERE setting_key = 'sync_device_id'"));
  EXPECT_EQ(outbox(), (std::vector<std::string>{"task|chosen-id|" + std::to_string(kNow)}));
}

TEST_F(SaveTaskTest, NewTaskWithoutIdGetsAUuid) {
  auto saved = save(task_input());
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->id.size(), 36u);
  // In the text form of a UUID, 8 digits, a dash, 4 digits and another dash come first, so index
  // 14 is the version digit.
  EXPECT_EQ(saved->id[14], '4');
}

TEST_F(SaveTaskTest, BlankDateAndTimesAreStoredAsAbsent) {
  auto in = task_input();
  in.planned_date = "  ";
  in.planned_time = "";
  in.planned_end_time = "\t";
  in.category_id = " ";
  auto saved = save(in);
  ASSERT_TRUE(saved) << saved.error();
  // quote() writes a stored NULL as NULL but an empty string as two quotes, so this tells absent
  // from blank.
  EXPECT_EQ(value("SELECT quote(planned_date) || quote(planned_time) || quote(planned_end_time) || quote(category_id) "
                  "FROM tasks WHERE id = '" + saved->id + "'"),
            "NULLNULLNULLNULL");
}

TEST_F(SaveTaskTest, ResavingMovesTheJournalRowAndKeepsCreationAndOrder) {
  auto in = task_input();
  in.id = "t";
  ASSERT_TRUE(save(in));
  // Set behind the store's back, so the value 3 can survive only if saving again leaves sort_order
  // alone.
  exec_or_fail(db(), "UPDATE tasks SET sort_order = 3 WHERE id = 't'");
  now = kNow + 60'000;
  in.title = "Renamed";
  auto saved = save(in);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->created_at, kNow);
  EXPECT_EQ(saved->updated_at, kNow + 60'000);
  EXPECT_EQ(saved->sort_order, 3);
  // There is one journal row per task: the second save replaces the first entry with the later
  // time and does not add another.
  EXPECT_EQ(outbox(), (std::vector<std::string>{"task|t|" + std::to_string(kNow + 60'000)}));
}

TEST_F(SaveTaskTest, UpsertConflictMatrix) {
  struct Existing {
    const char* status;
    const char* rest;  // progress, completed_at, failure_reason
  };
  struct Case {
    const char* name;
    Existing existing;
    const char* rule;
    const char* after;  // status|progress|completed_at|failure_reason
  };
  const Existing done{"done", "100, 7, NULL"};
  const Existing failed{"failed", "40, NULL, 'old'"};
  const Existing todo{"todo", "30, NULL, 'stale'"};
  const Case cases[] = {
      {"done, now repeating", done, R"({"kind":"daily"})", "todo|0|NULL|NULL"},
      {"done, rule none", done, R"({"kind":"none"})", "done|100|7|NULL"},
      {"done, empty rule object", done, "{}", "done|100|7|NULL"},
      {"done, rule not JSON", done, "weekly", "done|100|7|NULL"},
      {"failed, now repeating", failed, R"({"kind":"weekly"})", "todo|0|NULL|NULL"},
      {"failed, rule none", failed, R"({"kind":"none"})", "failed|40|NULL|new"},
      {"failed, empty rule object", failed, "{}", "failed|40|NULL|new"},
      {"failed, rule not JSON", failed, "weekly", "failed|40|NULL|new"},
      {"todo, now repeating", todo, R"({"kind":"monthly"})", "todo|0|NULL|NULL"},
      {"todo, rule none", todo, R"({"kind":"none"})", "todo|30|NULL|NULL"},
      {"todo, empty rule object", todo, "{}", "todo|30|NULL|NULL"},
      {"todo, rule not JSON", todo, "weekly", "todo|30|NULL|NULL"},
  };
  for (const auto& c : cases) {
    // All cases use id x, so the row left by the previous one must go before the INSERT.
    exec_or_fail(db(), "DELETE FROM tasks WHERE id = 'x'");
    exec_or_fail(db(),
                 std::string("INSERT INTO tasks (id, owner_id, title, status, progress, completed_at, failure_reason, "
                             "sort_order, created_at, updated_at) VALUES ('x', 'user-1', 'old', '") +
                     c.existing.status + "', " + c.existing.rest + ", 9, 2, 2)");
    auto in = task_input();
    in.id = "x";
    in.repeat_rule = c.rule;
    // The spaces around the word must be gone in the stored row, where the failed cases expect
    // plain "new".
    in.failure_reason = "  new  ";
    auto saved = save(in);
    ASSERT_TRUE(saved) << c.name << ": " << saved.error();
    // sort_order 9 and created_at 2 come from the INSERT above and must come through every
    // combination, hence the fixed ending.
    EXPECT_EQ(value("SELECT status, progress, completed_at, failure_reason, sort_order, created_at FROM tasks "
                    "WHERE id = 'x'"),
              std::string(c.after) + "|9|2")
        << c.name;
  }
}

// A blank reason counts as no reason: it clears the old text and does not keep it, while the
// status stays failed.
TEST_F(SaveTaskTest, FailedTaskSavedWithABlankReasonStaysFailedWithoutReason) {
  exec_or_fail(db(), "UPDATE tasks SET status = 'failed', failure_reason = 'old' WHERE id = 'parent'");
  auto in = task_input();
  in.id = "parent";
  in.failure_reason = "   ";
  auto saved = save(in);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->status, "failed");
  EXPECT_EQ(saved->failure_reason, std::nullopt);
}

// When a series is edited, occurrences already done keep the look they had. The fields of the row
// as stored before this save are copied into their entry, so 2026-03-01 still says "Old title"
// after the rename. The entry marked deleted and the one that only has progress get no copy.
TEST_F(SaveTaskTest, EditingASeriesFreezesItsFinishedOccurrences) {
  auto in = task_input("Old title");
  in.id = "series";
  in.repeat_rule = R"({"kind":"daily"})";
  ASSERT_TRUE(save(in));
  in.title = "New title";
  // Three entries, of which only the first is done and not deleted.
  in.occurrence_overrides = R"({"2026-03-01":{"status":"done"},"2026-03-02":{"status":"done","deleted":true},)"
                            R"("2026-03-03":{"progress":5}})";
  auto saved = save(in);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->occurrence_overrides,
            R"({"2026-03-01":{"categoryId":null,"notes":"","plannedEndTime":null,"plannedTime":null,)"
            R"("priority":"not_urgent_not_important","reminderOffsets":[],"repeatRule":"{\"kind\":\"daily\"}",)"
            R"("scheduleKind":"all_day","status":"done","title":"Old title"},)"
            R"("2026-03-02":{"deleted":true,"status":"done"},"2026-03-03":{"progress":5}})");
}

// Setting a descendant as the parent would close a loop, so the check has to look through all
// levels and not just direct children.
TEST_F(SaveTaskTest, RefusesAParentThatLiesBelowTheTask) {
  insert_task("child", ", parent_task_id", ", 'parent'");
  insert_task("grandchild", ", parent_task_id", ", 'child'");
  insert_task("sibling");
  struct Case {
    const char* task;
    const char* parent;
    std::string message;
  };
  // The rows are shared and the cases run in order. The fourth moves grandchild from child to
  // directly under parent, which is allowed because it only goes up the tree, and the fifth then
  // hangs sibling below it.
  const Case cases[] = {
      {"parent", "child", "父事项不能是该事项的子事项"},
      {"parent", "grandchild", "父事项不能是该事项的子事项"},
      {"child", "grandchild", "父事项不能是该事项的子事项"},
      {"grandchild", "parent", ""},
      {"sibling", "grandchild", ""},
  };
  for (const auto& c : cases) {
    auto in = task_input();
    in.id = c.task;
    in.parent_task_id = c.parent;
    auto saved = save(in);
    if (c.message.empty()) {
      EXPECT_TRUE(saved) << c.task << " under " << c.parent << ": " << saved.error();
    } else {
      ASSERT_FALSE(saved) << c.task << " under " << c.parent;
      EXPECT_EQ(saved.error(), c.message);
    }
  }
  // None of the refused saves may have given the top task a parent.
  EXPECT_EQ(value("SELECT parent_task_id FROM tasks WHERE id = 'parent'"), "NULL");
}

// A save whose task cannot be read back after the write (here a trigger hides it at once) is
// refused and leaves nothing behind: no row, no outbox entry, no new device id.
TEST_F(SaveTaskTest, ATaskThatCannotBeReadBackIsNotSaved) {
  // The trigger marks the new row as deleted right after the insert, so reading it back as a live
  // task finds nothing.
  exec_or_fail(db(),
               "CREATE TEMP TRIGGER hide_saved AFTER INSERT ON tasks "
               "BEGIN UPDATE tasks SET deleted_at = NEW.created_at WHERE id = NEW.id; END");
  const auto tasks_before = value("SELECT count(*) FROM tasks");
  // Compared as a count because this does not depend on whether a device id existed before the
  // save.
  const auto devices_before = value("SELECT count(*) FROM app_settings WHERE setting_key = 'sync_device_id'");
  auto in = point_at_nine();
  in.id = "hidden";
  auto saved = save(in);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "事项保存失败");
  EXPECT_EQ(value("SELECT count(*) FROM tasks"), tasks_before);
  // This query does not filter on deleted_at, so 0 means the row is really gone and not merely
  // hidden.
  EXPECT_EQ(value("SELECT count(*) FROM tasks WHERE id = 'hidden'"), "0");
  EXPECT_EQ(value("SELECT count(*) FROM app_settings WHERE setting_key = 'sync_device_id'"), devices_before);
  EXPECT_TRUE(outbox().empty());
}

// Blank text becomes no reason at all, and the limit of 1000 counts characters after UTF-8
// decoding: 1000 Chinese ones pass although they take 3000 bytes. In the expected texts "none"
// stands for an absent value and "error: " precedes a refusal.
TEST(NormalizeFailureReason, TrimsAndBoundsInCharacters) {
  struct Case {
    const char* name;
    std::optional<std::string> text;
    std::string outcome;
  };
  const Case cases[] = {
      {"absent", std::nullopt, "none"},
      {"blank", "\u3000 \t", "none"},
      {"trimmed", "  late  ", "late"},
      {"1000 Chinese characters", repeat("因", 1000), repeat("因", 1000)},
      {"1001 characters", std::string(1001, 'x'), "error: 失败理由不能超过 1000 个字符"},
  };
  for (const auto& c : cases) {
    auto result = normalize_failure_reason(c.text);
    const std::string got = outcome_text(result);
    EXPECT_EQ(got, c.outcome) << c.name;
  }
}

}  // namespace
}  // namespace tessoly::store
