/*
 * Pins how the per-occurrence JSON of a repeating task, an object keyed by date, is checked,
 * completed, read and rewritten. The first three tests feed text straight to the functions, row by
 * row, and compare what comes back. The fixture tests go through the database: a parent with three
 * children is stored, the finished children of 2026-03-02 are saved inside a transaction, and the
 * stored column or the sync outbox is read back. Expected JSON is compared as text, so sorted
 * members and the lack of white space are part of what is checked.
 */
#include "store/occurrence_overrides.hpp"

#include <gtest/gtest.h>

#include "store/tasks.hpp"
#include "support/outcome_text.hpp"
#include "task_store_fixture.hpp"

namespace tessoly::store {
namespace {

using testing::exec_or_fail;
using testing::outcome_text;
using testing::TaskStoreTest;

// One string column serves for success and failure: a refusal is written as "error: " followed by
// the message, the form in which outcome_text renders it.
struct TextCase {
  const char* name;
  std::string input;
  std::string expected;  // the normalized text, or the message
};

// Builds a JSON array of distinct ids, with a comma before each element but the first: a count of
// 3 gives ["c0","c1","c2"]. The ids differ so that de-duplication cannot bring a list of 501 back
// under the limit of 500.
std::string ids_json(int count) {
  std::string text = "[";
  for (int i = 0; i < count; ++i) text += (i ? ",\"c" : "\"c") + std::to_string(i) + "\"";
  return text + "]";
}

// Rows with two faults fix the order of the checks, because one message comes back: entries go by
// date, and within an entry status comes first, then reason, progress and child ids. An entry
// dated 2026-03-01 with progress 200 is thus reported before a bad status on 2026-03-02, although
// it stands later in the text.
TEST(NormalizeOccurrenceOverrides, ChecksCleansAndRewritesCompactly) {
  // One character over the limit of 1000. The limit applies to a reason that is kept: the same
  // text in a done entry is replaced by null and not refused.
  const std::string long_reason(1001, 'x');
  const std::vector<TextCase> cases = {
      {"empty object stays", "{}", "{}"},
      {"array refused", "[]", "error: 重复事项实例配置无效"},
      {"number refused", "5", "error: 重复事项实例配置无效"},
      {"broken text refused", "{\"2026-03-01\":", "error: 重复事项实例配置无效"},
      {"entry must be an object", R"({"2026-03-01":true})", "error: 重复事项实例配置无效"},
      {"failed gains a null reason", R"({"2026-03-01":{"status":"failed"}})",
       R"({"2026-03-01":{"failureReason":null,"status":"failed"}})"},
      {"done loses its reason", R"({"2026-03-01":{"status":"done","failureReason":"late"}})",
       R"({"2026-03-01":{"failureReason":null,"status":"done"}})"},
      {"failed reason trimmed", "{\"2026-03-01\":{\"status\":\"failed\",\"failureReason\":\"\u3000 late \"}}",
       R"({"2026-03-01":{"failureReason":"late","status":"failed"}})"},
      {"failed blank reason becomes null", R"({"d":{"status":"failed","failureReason":"   "}})",
       R"({"d":{"failureReason":null,"status":"failed"}})"},
      {"entry without status or reason gains nothing", R"({"d":{"progress":5}})", R"({"d":{"progress":5}})"},
      {"status must be one of three", R"({"d":{"status":"DONE"}})", "error: 重复事项实例状态无效"},
      {"status must be a string", R"({"d":{"status":1}})", "error: 重复事项实例状态无效"},
      {"reason must be string or null", R"({"d":{"failureReason":5}})", "error: 重复事项实例失败理由无效"},
      {"failed reason of 1001 characters", R"({"d":{"status":"failed","failureReason":")" + long_reason + "\"}}",
       "error: 失败理由不能超过 1000 个字符"},
      {"long reason of a done entry is dropped, not refused",
       R"({"d":{"status":"done","failureReason":")" + long_reason + "\"}}",
       R"({"d":{"failureReason":null,"status":"done"}})"},
      {"progress 100 passes", R"({"d":{"progress":100}})", R"({"d":{"progress":100}})"},
      {"progress 101 refused", R"({"d":{"progress":101}})", "error: 重复事项实例进度无效"},
      {"progress -1 refused", R"({"d":{"progress":-1}})", "error: 重复事项实例进度无效"},
      {"progress 50.5 refused", R"({"d":{"progress":50.5}})", "error: 重复事项实例进度无效"},
      {"progress 50.0 refused", R"({"d":{"progress":50.0}})", "error: 重复事项实例进度无效"},
      {"progress as text refused", R"({"d":{"progress":"50"}})", "error: 重复事项实例进度无效"},
      {"child ids trimmed and de-duplicated in first-seen order", R"({"d":{"childDoneIds":[" b ","b","a","b"]}})",
       R"({"d":{"childDoneIds":["b","a"]}})"},
      {"blank child id refused", R"({"d":{"childDoneIds":["a"," "]}})", "error: 重复事项实例子事项状态无效"},
      {"number among child ids refused", R"({"d":{"childDoneIds":["a",1]}})", "error: 重复事项实例子事项状态无效"},
      {"child ids must be an array", R"({"d":{"childDoneIds":"a"}})", "error: 重复事项实例子事项状态无效"},
      {"500 child ids pass", "{\"d\":{\"childDoneIds\":" + ids_json(500) + "}}",
       "{\"d\":{\"childDoneIds\":" + ids_json(500) + "}}"},
      {"501 child ids refused", "{\"d\":{\"childDoneIds\":" + ids_json(501) + "}}",
       "error: 重复事项实例子事项状态无效"},
      {"other members kept, everything sorted and compact",
       "{ \"2026-03-02\" : {\"zeta\": 1, \"alpha\": [1, 2], \"deleted\": true, \"title\": \"会议\"},\n \"2026-03-01\": {} }",
       R"({"2026-03-01":{},"2026-03-02":{"alpha":[1,2],"deleted":true,"title":"会议","zeta":1}})"},
      {"first bad entry in date order wins", R"({"2026-03-02":{"status":"x"},"2026-03-01":{"progress":200}})",
       "error: 重复事项实例进度无效"},
      {"status checked before progress", R"({"d":{"progress":200,"status":"x"}})", "error: 重复事项实例状态无效"},
      {"reason checked before progress", R"({"d":{"progress":-1,"failureReason":5}})",
       "error: 重复事项实例失败理由无效"},
      {"progress checked before child ids", R"({"d":{"childDoneIds":5,"progress":-1}})",
       "error: 重复事项实例进度无效"},
  };
  for (const auto& c : cases) {
    // EXPECT lets the remaining rows run after a mismatch, and the name tells which row it was.
    EXPECT_EQ(outcome_text(normalize_occurrence_overrides(c.input)), c.expected) << c.name;
  }
}

// Has no category and sets no end time, so the snapshot must write both as null and not leave them
// out. The rule contains quotes, which shows that it is copied as escaped text.
TaskItem previous_series() {
  TaskItem task;
  task.id = "series";
  task.title = "Old title";
  task.category_id = std::nullopt;
  task.planned_time = "09:00";
  task.schedule_kind = "point";
  task.priority = "urgent_important";
  task.reminder_offsets = {5, 15};
  task.notes = "n";
  task.repeat_rule = R"({"kind":"daily"})";
  return task;
}

// A done or failed occurrence takes over the members of the old series that it lacks, so a later
// change of the series does not alter it. Presence decides, not value: the failed row keeps its
// own null notes although the series has "n". An open entry, or one whose deleted member is
// exactly true, is left as it is.
TEST(FillFinishedOverrides, FreezesThePreviousSeriesIntoFinishedOccurrences) {
  // The copied members in sorted order. The repeat rule is a string that holds JSON, not a nested
  // object, hence the escaped quotes. Status and title sort after scheduleKind, so the row that
  // uses this text appends them itself.
  const std::string frozen =
      R"("categoryId":null,"notes":"n","plannedEndTime":null,"plannedTime":"09:00","priority":"urgent_important",)"
      R"("reminderOffsets":[5,15],"repeatRule":"{\"kind\":\"daily\"}","scheduleKind":"point")";
  const std::vector<TextCase> cases = {
      {"done entry gains every snapshot member", R"({"d":{"status":"done"}})",
       R"({"d":{)" + frozen + R"(,"status":"done","title":"Old title"}})"},
      {"failed entry keeps its own members, null ones included",
       R"({"d":{"status":"failed","title":"Own","notes":null}})",
       R"({"d":{"categoryId":null,"notes":null,"plannedEndTime":null,"plannedTime":"09:00",)"
       R"("priority":"urgent_important","reminderOffsets":[5,15],"repeatRule":"{\"kind\":\"daily\"}",)"
       R"("scheduleKind":"point","status":"failed","title":"Own"}})"},
      {"deleted finished entry gains nothing", R"({"d":{"deleted":true,"status":"done"}})",
       R"({"d":{"deleted":true,"status":"done"}})"},
      {"deleted other than true counts as not deleted", R"({"d":{"deleted":"yes","status":"done"}})",
       R"({"d":{"categoryId":null,"deleted":"yes","notes":"n","plannedEndTime":null,"plannedTime":"09:00",)"
       R"("priority":"urgent_important","reminderOffsets":[5,15],"repeatRule":"{\"kind\":\"daily\"}",)"
       R"("scheduleKind":"point","status":"done","title":"Old title"}})"},
      {"open entry follows the series", R"({"d":{"status":"todo","progress":10}})",
       R"({"d":{"progress":10,"status":"todo"}})"},
      {"entry that is not an object refused", R"({"d":1})", "error: 重复事项实例配置无效"},
      {"text that is not an object refused", "[]", "error: 重复事项实例配置无效"},
  };
  const std::optional<TaskItem> previous = previous_series();
  for (const auto& c : cases) {
    EXPECT_EQ(outcome_text(fill_finished_overrides(previous, c.input)), c.expected) << c.name;
  }
  // Without a previous series there is nothing to copy, and the text comes back as it went in:
  // even text that is not JSON is not refused on this path.
  EXPECT_EQ(outcome_text(fill_finished_overrides(std::nullopt, "not even JSON")), "not even JSON");
}

// This reader is lenient where normalizing refuses: a number among the ids is skipped, and broken
// text, an absent date or ids of the wrong type give an empty set. The date must equal the key
// exactly, so a leading space finds nothing.
TEST(ChildDoneIds, ReadsOneOccurrenceAndIgnoresEverythingElse) {
  struct Case {
    const char* name;
    std::string text;
    std::string date;
    std::unordered_set<std::string> ids;
  };
  const std::vector<Case> cases = {
      {"strings of the entry", R"({"2026-03-01":{"childDoneIds":["a",1,"b"]}})", "2026-03-01", {"a", "b"}},
      {"broken text", "{", "2026-03-01", {}},
      {"missing date", R"({"2026-03-01":{"childDoneIds":["a"]}})", "2026-03-02", {}},
      {"date is not trimmed", R"({"2026-03-01":{"childDoneIds":["a"]}})", " 2026-03-01", {}},
      {"ids given as a string", R"({"2026-03-01":{"childDoneIds":"a"}})", "2026-03-01", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(child_done_ids(c.text, c.date), c.ids) << c.name;
}

// The parent p repeats daily and has the live children c1, c2 and c3, so progress is counted out
// of three unless a test removes some of them.
class SaveOccurrenceChildrenTest : public TaskStoreTest {
 protected:
  void SetUp() override {
    TaskStoreTest::SetUp();
    // Both arguments are pieces of SQL that start with a comma, first the extra columns and then
    // their values. The JSON goes between single quotes unescaped, so it must not contain one.
    insert_task("p", ", repeat_rule, occurrence_overrides", ", '{\"kind\":\"daily\"}', '" + overrides_ + "'");
    for (const char* child : {"c1", "c2", "c3"}) insert_task(child, ", parent_task_id", ", 'p'");
  }

  // Reads the parent again on each call, so a column changed by the test after SetUp reaches the
  // function. The last argument, 5000, is the time that ends up in updated_at and in the outbox.
  // The commit happens on success only; after a refusal the transaction is destroyed uncommitted
  // and rolls back.
  Status save(const std::vector<std::string>& done, const std::unordered_set<std::string>& deleted = {}) {
    auto parent = get_user_task(db(), kOwner, "p");
    // ASSERT_TRUE cannot be used here: it returns without a value, and this function returns a
    // Status.
    EXPECT_TRUE(parent && *parent);
    auto tx = Transaction::begin(db());
    EXPECT_TRUE(tx);
    auto status = save_occurrence_children(db(), kOwner, **parent, "2026-03-02", done, deleted, 5000);
    if (status) {
      EXPECT_TRUE(tx->commit());
    }
    return status;
  }

  std::string stored() { return value("SELECT occurrence_overrides FROM tasks WHERE id = 'p'"); }

  // Two occurrences, of which save() addresses the second; the first shows what a save does to the
  // other dates. Its status stands before failureReason, so the sorted result also proves that the
  // whole text is written anew.
  std::string overrides_ =
      R"({"2026-03-01":{"childDoneIds":["c1","c2"],"status":"failed","failureReason":"ill"},"2026-03-02":{"note":"x"}})";
};

TEST_F(SaveOccurrenceChildrenTest, OneOfThreeGivesProgress33AndTodo) {
  ASSERT_TRUE(save({"c1"}));
  EXPECT_EQ(stored(),
            R"({"2026-03-01":{"childDoneIds":["c1","c2"],"failureReason":"ill","status":"failed"},)"
            R"("2026-03-02":{"childDoneIds":["c1"],"failureReason":null,"note":"x","progress":33,"status":"todo"}})");
  // The row must carry the time of the save and the id of this device; joining them in SQL checks
  // both with one value.
  EXPECT_EQ(value("SELECT updated_at || '|' || device_id FROM tasks WHERE id = 'p'"),
            "5000|" + value("SELECT setting_value FROM app_settings WHERE setting_key = 'sync_device_id'"));
  EXPECT_EQ(outbox(), (std::vector<std::string>{"task|p|5000"}));
}

// Three of three gives progress 100 and the status done. The stored array keeps the order c3, c1,
// c2 in which the ids were passed, while child_done_ids returns a set without order.
TEST_F(SaveOccurrenceChildrenTest, AllThreeGiveDone) {
  ASSERT_TRUE(save({"c3", "c1", "c2"}));
  EXPECT_EQ(child_done_ids(stored(), "2026-03-02"), (std::unordered_set<std::string>{"c1", "c2", "c3"}));
  EXPECT_NE(stored().find(R"("childDoneIds":["c3","c1","c2"],"failureReason":null,"note":"x","progress":100,"status":"done")"),
            std::string::npos)
      << stored();
}

TEST_F(SaveOccurrenceChildrenTest, FailedOccurrenceKeepsStatusAndReason) {
  overrides_ = R"({"2026-03-02":{"status":"failed","failureReason":"ill"}})";
  // SetUp has already written the row, so the new text has to be put into the column as well.
  exec_or_fail(db(), "UPDATE tasks SET occurrence_overrides = '" + overrides_ + "' WHERE id = 'p'");
  ASSERT_TRUE(save({"c1", "c2"}));
  EXPECT_EQ(stored(), R"({"2026-03-02":{"childDoneIds":["c1","c2"],"failureReason":"ill","progress":67,"status":"failed"}})");
}

// c2 is marked as deleted in its row and also named in the deleted set. One of the two remaining
// children is done, which gives progress 50, and c2 disappears from 2026-03-01 too, although the
// save is for the next day.
TEST_F(SaveOccurrenceChildrenTest, DeletedChildLeavesEveryOccurrence) {
  exec_or_fail(db(), "UPDATE tasks SET deleted_at = 1 WHERE id = 'c2'");
  ASSERT_TRUE(save({"c1"}, {"c2"}));
  EXPECT_EQ(child_done_ids(stored(), "2026-03-01"), (std::unordered_set<std::string>{"c1"}));
  EXPECT_NE(stored().find(R"("progress":50)"), std::string::npos) << stored();
}

TEST_F(SaveOccurrenceChildrenTest, WithoutLiveChildrenProgressIsZeroAndTodo) {
  exec_or_fail(db(), "UPDATE tasks SET deleted_at = 1 WHERE parent_task_id = 'p'");
  exec_or_fail(db(), "UPDATE tasks SET occurrence_overrides = 'broken' WHERE id = 'p'");
  ASSERT_TRUE(save({}));
  EXPECT_EQ(stored(), R"({"2026-03-02":{"childDoneIds":[],"failureReason":null,"progress":0,"status":"todo"}})");
}

// 501 ids are one more than the limit that normalizing applies, and the message is the same. The
// outbox is read after save() has dropped its uncommitted transaction.
TEST_F(SaveOccurrenceChildrenTest, TooManyDoneIdsAreRefusedAndNothingIsWritten) {
  std::vector<std::string> done;
  for (int i = 0; i < 501; ++i) done.push_back("c" + std::to_string(i));
  auto status = save(done);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "重复事项实例子事项状态无效");
  EXPECT_TRUE(outbox().empty());
}

}  // namespace
}  // namespace tessoly::store
