// The command rows of listing and saving tasks, categories and preferences, and the sync status
// that counts their changes, through the dispatcher.
#include <gtest/gtest.h>

#include "support/command_fixture.hpp"

namespace tessoly::commands {
namespace {

using testing::exec_or_fail;
using testing::one_value;

// Each test begins with u1 as the active user and drives the dispatcher through run(), which
// answers with "ok " or "err " followed by JSON. scheduled_ is a running count of sync requests
// within a test, so expectations on it depend on the order of the calls before them.
class UserCommandTest : public testing::CommandTest {
 protected:
  // The base set-up comes first because sql() needs the database that it prepares. The
  // active_user_id setting is what signs u1 in: deleting that row alone is enough to get the
  // not-signed-in error.
  void SetUp() override {
    CommandTest::SetUp();
    sql("INSERT INTO users (id, username, password_hash, created_at) VALUES ('u1', 'one', 'x', 0);"
        "INSERT INTO app_settings VALUES ('active_user_id', 'u1')");
  }

  // Each call opens another connection to the app's database and hands its ownership to the
  // caller, so a test can read stored rows independently of the commands.
  store::Connection db() {
    auto conn = store::open_db(*app_);
    EXPECT_TRUE(conn) << conn.error();
    return std::move(*conn);
  }

  void insert_task(const std::string& id, const std::string& columns, const std::string& values) {
    sql("INSERT INTO tasks (id, owner_id, title, status, created_at, updated_at" + columns + ") VALUES ('" + id +
        "', 'u1', '" + id + "', 'todo', 1, 1" + values + ")");
  }
};

TEST_F(UserCommandTest, EveryCommandNeedsTheSignedInUser) {
  sql("DELETE FROM app_settings WHERE setting_key = 'active_user_id'");
  // The arguments are well formed, so the sign-in error cannot be confused with an argument error.
  // Category "c" does not exist, yet its removal also gives the sign-in error, which shows that
  // this check comes before the lookup.
  const std::pair<const char*, const char*> calls[] = {
      {"list_user_tasks", R"({"query":{"includeCompleted":true}})"},
      {"save_user_task", R"({"input":{"title":"t","notes":""}})"},
      {"list_user_categories", "{}"},
      {"save_user_category", R"({"input":{"name":"n","color":"#000000","icon":"tags","sortOrder":0}})"},
      {"remove_user_category", R"({"categoryId":"c"})"},
      {"save_user_show_completed", R"({"view":"week","showCompleted":true})"},
      {"get_user_last_task_category", "{}"},
      {"save_user_last_task_category", R"({"categoryId":null})"},
      {"get_user_last_task_priority", "{}"},
      {"save_user_last_task_priority", R"({"priority":"urgent_important"})"},
  };
  for (const auto& [name, args] : calls) {
    EXPECT_EQ(run(name, args), "err \"当前未登录，请重新登录\"") << name;
  }
  // A refused call must leave neither a scheduled sync nor a journal row, or a signed-out client
  // would have changes waiting to be sent.
  EXPECT_EQ(scheduled_, 0);
  auto conn = db();
  EXPECT_EQ(one_value(conn, "SELECT count(*) FROM sync_outbox"), "0");
}

TEST_F(UserCommandTest, ArgumentErrorsNameTheKeyAndWriteNothing) {
  // With u1 signed in, these calls fail on their arguments alone: a required key is missing, a
  // value has the wrong type, or a spelling differs in case, as "Week" does. The offset 5.0 is
  // refused although its value is whole.
  const std::pair<const char*, const char*> calls[] = {
      {"list_user_tasks", R"({"query":{}})"},
      {"save_user_task", R"({"input":{"title":"t"}})"},
      {"save_user_task", R"({"input":{"title":"t","notes":"","reminderOffsets":[5.0]}})"},
      {"save_user_category", R"({"input":{"name":"n"}})"},
      {"remove_user_category", "{}"},
      {"save_user_show_completed", R"({"view":"Week","showCompleted":true})"},
      {"save_user_last_task_category", R"({"categoryId":5})"},
      {"save_user_last_task_priority", R"({"priority":null})"},
  };
  for (const auto& [name, args] : calls) {
    const auto text = run(name, args);
    // rfind with position 0 can match at the very start only, so this is a prefix test. The full
    // wording is left open; the next check asks just for the command's name in it.
    EXPECT_EQ(text.rfind("err ", 0), 0u) << name << ": " << text;
    EXPECT_NE(text.find(name), std::string::npos) << text;
  }
  EXPECT_EQ(scheduled_, 0);
}

TEST_F(UserCommandTest, SaveTaskRepliesWithTheTaskItemAndSchedulesASync) {
  // The title comes back trimmed, and the client's updatedAt of 5 is not adopted: both timestamps
  // in the reply are 1773144000000, the time of the test clock. Fields left out of the input come
  // back with their defaults.
  const auto reply = run("save_user_task", R"({"input":{"id":"t1","title":" Plan ","notes":"","updatedAt":5}})");
  // repeatRule and occurrenceOverrides are strings that hold JSON, hence the double escaping,
  // while reminderOffsets is a real array. The comparison is on the whole text, so key order
  // counts too.
  EXPECT_EQ(reply,
            "ok {\"id\":\"t1\",\"title\":\"Plan\",\"categoryId\":null,\"categoryName\":null,\"categoryColor\":null,"
            "\"categoryIcon\":null,\"plannedDate\":null,\"plannedTime\":null,\"plannedEndTime\":null,"
            "\"scheduleKind\":\"all_day\",\"priority\":\"not_urgent_not_important\","
            "\"repeatRule\":\"{\\\"kind\\\":\\\"none\\\"}\",\"occurrenceOverrides\":\"{}\",\"reminderOffsets\":[],"
            "\"sortOrder\":0,\"parentTaskId\":null,\"status\":\"todo\",\"progress\":0,\"failureReason\":null,"
            "\"notes\":\"\",\"createdAt\":1773144000000,\"completedAt\":null,\"updatedAt\":1773144000000}");
  EXPECT_EQ(scheduled_, 1);

  EXPECT_EQ(run("save_user_task", R"({"input":{"title":"","notes":""}})"), "err \"事项标题需为 1 至 120 个字符\"");
  EXPECT_EQ(scheduled_, 1) << "a failed save schedules nothing";
}

// The test clock stands on 2026-03-10, so a task planned for the 9th is overdue and moves to the
// 10th, while the one on the 20th stays. Listing can therefore write, and it asks for a sync when
// it does.
TEST_F(UserCommandTest, ListingRollsOverdueTasksAndSchedulesOnlyWhenSomeMoved) {
  insert_task("overdue", ", planned_date", ", '2026-03-09'");
  insert_task("later", ", planned_date", ", '2026-03-20'");
  const auto first = run("list_user_tasks", R"({"query":{"includeCompleted":false}})");
  ASSERT_EQ(first.rfind("ok [", 0), 0u) << first;
  EXPECT_NE(first.find(R"("id":"overdue")"), std::string::npos);
  // The other task is planned for the 20th, so this date can come from the rolled task alone.
  EXPECT_NE(first.find(R"("plannedDate":"2026-03-10")"), std::string::npos) << first;
  EXPECT_EQ(scheduled_, 1);
  // The first call stored the new date, so the task is now planned for today and no longer
  // overdue. The count stays at 1.
  ASSERT_EQ(run("list_user_tasks", R"({"query":{"includeCompleted":false}})").rfind("ok [", 0), 0u);
  EXPECT_EQ(scheduled_, 1) << "the second listing moved nothing";
}

TEST_F(UserCommandTest, ListingStaysScheduledWhenTheReadFailsAfterTheRoll) {
  insert_task("overdue", ", planned_date", ", '2026-03-09'");
  // The text 'first' is accepted by the insert but makes reading the row back as a task fail,
  // which happens after the overdue task has been rolled.
  insert_task("broken", ", sort_order", ", 'first'");
  const auto text = run("list_user_tasks", R"({"query":{"includeCompleted":true}})");
  EXPECT_EQ(text.rfind("err ", 0), 0u) << text;
  // The roll is already stored when the read fails, as the query below confirms. The sync must be
  // requested despite the error reply, or the moved date would wait for some later change.
  EXPECT_EQ(scheduled_, 1);
  auto conn = db();
  EXPECT_EQ(one_value(conn, "SELECT planned_date FROM tasks WHERE id = 'overdue'"), "2026-03-10");
}

// The planned dates all lie after the clock's 2026-03-10, so the roll leaves them alone. Results
// are expected by date with undated tasks last; report and done share the 12th and appear in the
// order of insertion.
TEST_F(UserCommandTest, ListingFilter) {
  insert_task("report", ", planned_date, notes", ", '2026-03-12', ''");
  // The new title has the search word in lower case, while the next task has it in capitals and in
  // its notes only. Finding both takes a search over both fields that ignores case.
  sql("UPDATE tasks SET title = 'weekly report' WHERE id = 'report'");
  insert_task("in-notes", ", planned_date, notes", ", '2026-03-11', 'the REPORT is due'");
  insert_task("istanbul", ", notes", ", ''");
  // char(775) is the combining dot above, so the title holds "i" plus that mark, which is the full
  // lower case of "İ". Dereferencing the unique_ptr gives an lvalue connection that lives until
  // the end of the statement.
  exec_or_fail(*std::make_unique<store::Connection>(db()),
               "UPDATE tasks SET title = 'Trip to i' || char(775) || 'stanbul' WHERE id = 'istanbul'");
  insert_task("done", ", planned_date, notes", ", '2026-03-12', ''");
  insert_task("failed-child", ", planned_date, parent_task_id, notes", ", '2026-03-13', 'report', ''");
  exec_or_fail(*std::make_unique<store::Connection>(db()),
               "UPDATE tasks SET status = 'done' WHERE id = 'done'; "
               "UPDATE tasks SET status = 'failed' WHERE id = 'failed-child'");
  insert_task("undated", ", notes", ", ''");
  struct Case {
    const char* name;
    const char* query;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {"finished tasks dropped, children included", R"({"includeCompleted":false})",
       {"in-notes", "report", "istanbul", "undated"}},
      {"finished tasks kept", R"({"includeCompleted":true})",
       {"in-notes", "report", "done", "failed-child", "istanbul", "undated"}},
      {"search trimmed and lower-cased, title or notes", R"({"includeCompleted":false,"search":"\u3000 Report "})",
       {"in-notes", "report"}},
      {"search of blanks filters nothing", R"({"includeCompleted":false,"search":"  \t"})",
       {"in-notes", "report", "istanbul", "undated"}},
      {"full Unicode lower case", R"({"includeCompleted":false,"search":"İSTANBUL"})", {"istanbul"}},
      {"same start and end date", R"({"includeCompleted":true,"startDate":"2026-03-12","endDate":"2026-03-12"})",
       {"report", "done"}},
      {"empty start date keeps every dated task", R"({"includeCompleted":true,"startDate":""})",
       {"in-notes", "report", "done", "failed-child"}},
      {"end bound only", R"({"includeCompleted":false,"endDate":"2026-03-11"})", {"in-notes"}},
      {"child judged on its own fields", R"({"includeCompleted":true,"search":"failed-child"})", {"failed-child"}},
  };
  for (const auto& c : cases) {
    const auto text = run("list_user_tasks", std::string(R"({"query":)") + c.query + "}");
    ASSERT_EQ(text.rfind("ok ", 0), 0u) << c.name << ": " << text;
    std::vector<std::string> ids;
    // The first three characters are the "ok " prefix. The ids are collected in reply order, so
    // the comparison checks sorting as well as filtering.
    for (const auto& task : Json::parse(text.substr(3))) ids.push_back(task["id"].get<std::string>());
    EXPECT_EQ(ids, c.ids) << c.name;
  }
}

TEST_F(UserCommandTest, CategoryCommands) {
  EXPECT_EQ(run("save_user_category",
                R"({"input":{"id":"c1","name":" Work ","color":"#abcdef","icon":"house","sortOrder":-1}})"),
            R"(ok {"id":"c1","name":"Work","color":"#abcdef","icon":"house","sortOrder":-1})");
  EXPECT_EQ(scheduled_, 1);
  EXPECT_EQ(run("list_user_categories"), R"(ok [{"id":"c1","name":"Work","color":"#abcdef","icon":"house","sortOrder":-1}])");
  EXPECT_EQ(scheduled_, 1);
  // Without an id this asks for a new category, and its name clashes with the stored one, which
  // was trimmed from " Work " to "Work". The refusal leaves the count at 1.
  EXPECT_EQ(run("save_user_category", R"({"input":{"name":"Work","color":"#abcdef","icon":"house","sortOrder":0}})"),
            "err \"已存在同名分类\"");
  EXPECT_EQ(run("remove_user_category", R"({"categoryId":"c1"})"), "ok null");
  EXPECT_EQ(scheduled_, 2);
  // The category went with the first removal, so the second finds nothing, and the count stays at
  // 2.
  EXPECT_EQ(run("remove_user_category", R"({"categoryId":"c1"})"), "err \"分类不存在或无权删除\"");
  EXPECT_EQ(run("list_user_categories"), "ok []");
  EXPECT_EQ(scheduled_, 2);
}

// The steps share one database and run in order, and scheduled_after is the running total rather
// than the step's own share. Successful saves raise it by one; getters and refused saves leave it
// alone.
TEST_F(UserCommandTest, PreferenceCommandsAndWhichOfThemSchedule) {
  struct Step {
    const char* name;
    const char* args;
    const char* reply;
    int scheduled_after;
  };
  auto conn = db();
  exec_or_fail(conn, "INSERT INTO categories (id, owner_id, name, color, created_at, updated_at) "
                     "VALUES ('c1', 'u1', 'Work', '#000000', 1, 1)");
  // The view may also be an object whose key names it, as in {"month":null}. The category id is
  // trimmed before the lookup, and leaving categoryId out clears the stored choice, which counts
  // as a save.
  const Step steps[] = {
      {"save_user_show_completed", R"({"view":{"month":null},"showCompleted":true})", "ok true", 1},
      {"save_user_last_task_category", R"({"categoryId":" c1 "})", "ok \"c1\"", 2},
      {"get_user_last_task_category", "{}", "ok \"c1\"", 2},
      {"save_user_last_task_category", R"({"categoryId":"nope"})", "err \"所选分类不存在或无权使用\"", 2},
      {"save_user_last_task_category", "{}", "ok null", 3},
      {"save_user_last_task_priority", R"({"priority":"urgent_important"})", "ok \"urgent_important\"", 4},
      {"get_user_last_task_priority", "{}", "ok \"urgent_important\"", 4},
      {"save_user_last_task_priority", R"({"priority":"Urgent_important"})", "err \"优先级无效\"", 4},
  };
  for (const auto& step : steps) {
    EXPECT_EQ(run(step.name, step.args), step.reply) << step.name << " " << step.args;
    EXPECT_EQ(scheduled_, step.scheduled_after) << step.name << " " << step.args;
  }
  EXPECT_EQ(one_value(conn, "SELECT show_completed_month FROM users"), "1");

  // A getter that clears an invalid value journals the clearing but schedules nothing.
  exec_or_fail(conn, "UPDATE app_settings SET setting_value = 'urgent' WHERE setting_key = 'last_task_priority:u1'");
  EXPECT_EQ(run("get_user_last_task_priority"), "ok null");
  EXPECT_EQ(scheduled_, 4);
  EXPECT_EQ(one_value(conn, "SELECT updated_at FROM sync_outbox WHERE entity_id = 'desktop.last_task_priority'"),
            std::to_string(kNow));
}

TEST_F(UserCommandTest, TheSyncStatusCountsTheSignedInUsersWaitingChanges) {
  // The journal row of u2 is there to be ignored: a count over the whole table would start at 1
  // instead of 0.
  sql("INSERT INTO users (id, username, password_hash, created_at) VALUES ('u2', 'two', 'x', 0);"
      "INSERT INTO sync_outbox VALUES ('u2', 'task', 'theirs', 1)");
  // dump() turns the number into text, so a reply without the count gives "<no status>" and fails
  // the comparison readably instead of throwing.
  const auto pending = [&] {
    auto status = parse_json(run("sync_get_status").substr(3));
    return status && status->contains("pendingCount") ? status->at("pendingCount").dump() : "<no status>";
  };
  EXPECT_EQ(pending(), "0");
  ASSERT_EQ(run("save_user_task", R"({"input":{"title":"写周报","notes":""}})").rfind("ok ", 0), 0u);
  ASSERT_EQ(run("save_user_show_completed", R"({"view":"week","showCompleted":true})"), "ok true");
  // One row for the new task and one for the week setting make 2.
  EXPECT_EQ(pending(), "2");
  ASSERT_EQ(run("save_user_show_completed", R"({"view":"week","showCompleted":false})"), "ok false");
  EXPECT_EQ(pending(), "2") << "a second write of the same setting keeps its one row";
}

}  // namespace
}  // namespace tessoly::commands
