// The command rows of child tasks and task state changes, through the dispatcher.
#include <gtest/gtest.h>

#include "support/command_fixture.hpp"

#include "common/json_writer.hpp"

namespace tessoly::commands {
namespace {

// Seeds two users and a small task tree for each test. User u1 is the signed-in one, by way of the
// active_user_id setting, and u2 owns a task that u1 must not be able to change.
class TaskStateCommandTest : public testing::CommandTest {
 protected:
  void SetUp() override {
    // Overriding SetUp replaces the base version, so it has to be called explicitly, and before
    // the first statement that uses the fixture's database.
    CommandTest::SetUp();
    // Parent p is a timed task with one open child, c1, and one finished child, c2, which gives an
    // unfinished count of 1. The updated_at values are all 1, so a later check can tell an
    // untouched row from one stamped with kNow.
    sql("INSERT INTO users (id, username, password_hash, created_at) VALUES ('u1', 'one', 'x', 0), "
        "('u2', 'two', 'x', 0);"
        "INSERT INTO app_settings VALUES ('active_user_id', 'u1');"
        "INSERT INTO tasks (id, owner_id, title, status, created_at, updated_at, schedule_kind, planned_date, "
        "planned_time) VALUES ('p', 'u1', 'P', 'todo', 1, 1, 'point', '2026-03-02', '09:00');"
        "INSERT INTO tasks (id, owner_id, title, status, created_at, updated_at, parent_task_id) VALUES "
        "('c1', 'u1', 'C1', 'todo', 1, 1, 'p'), ('c2', 'u1', 'C2', 'done', 2, 1, 'p');"
        "INSERT INTO tasks (id, owner_id, title, status, created_at, updated_at) VALUES "
        "('solo', 'u1', 'S', 'todo', 1, 1), ('foreign', 'u2', 'F', 'todo', 1, 1)");
  }
};

// Stored JSON from a restored copy or an older build, nested far past the limit, reads as
// unreadable: no local action crashes on it.
TEST_F(TaskStateCommandTest, StoredJsonNestedTooDeepIsNeverHeldDeep) {
  // 200,000 characters of balanced brackets: well-formed JSON, so depth is the only reason to
  // refuse it.
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  // Puts the deep value below an ordinary date key, where child completion is looked up for the
  // occurrence that the calls below ask for.
  const std::string deep_overrides = R"({"2026-03-02":{"childDoneIds":)" + deep + "}}";
  sql("UPDATE tasks SET repeat_rule = '{\"kind\":\"daily\",\"interval\":1}', occurrence_overrides = '" + deep_overrides +
      "', reminder_offsets = '" + deep + "' WHERE id = 'p'");
  // The first three commands meet the deep text in storage and must still answer with a list. The
  // save brings its own: 9,000 brackets each way make 18,000 bytes, which leaves the size limit
  // out of play, so the refusal comes from the content. That text travels as a string inside the
  // arguments, so the arguments themselves stay shallow.
  const struct {
    const char* command;
    std::string args;
    std::string reply;
  } cases[] = {
      {"list_user_tasks", R"({"query":{"includeCompleted":true}})", "ok [..."},
      {"list_user_task_children", R"({"parentTaskId":"p","occurrenceDate":"2026-03-02"})", "ok [..."},
      {"sync_user_task_children",
       R"({"input":{"parentTaskId":"p","children":[],"deletedIds":[],"occurrenceDate":"2026-03-02"}})", "ok [..."},
      {"save_user_task",
       // within the 20,000 bytes a save takes
       dump_compact(Json{{"input",
                          {{"id", "p"}, {"title", "P"}, {"notes", ""},
                           {"occurrenceOverrides", R"({"2026-03-02":{"childDoneIds":)" + std::string(9'000, '[') +
                                                       std::string(9'000, ']') + "}}"}}}}),
       "err \"重复事项实例配置无效\""},
  };
  for (const auto& c : cases) {
    const auto reply = run(c.command, c.args);
    // Compares only up to the dots: "ok [..." is cut to "ok [". The error row has no dots, so find
    // returns npos and substr keeps the whole text, which makes that comparison exact.
    EXPECT_EQ(reply.substr(0, c.reply.find("...")), c.reply.substr(0, c.reply.find("..."))) << c.command << ": " << reply.substr(0, 200);
  }
}

// The rows share one database and run in order, so each sees what the earlier ones wrote, and the
// checks after the loop depend on the sum of them. Moving a row can change both the replies and
// the final counts. The two fraction rows show that 50.0 is refused like 50.5: the number must be
// written as an integer, not merely have a whole value.
TEST_F(TaskStateCommandTest, RepliesAndSyncs) {
  const std::string t = std::to_string(kNow);
  const struct {
    const char* name;
    const char* command;
    const char* args;
    std::string reply;  // the whole reply, or its start when it ends with "..."
    // True for the rows that change data successfully; reads and refused calls must not ask for a
    // sync.
    bool schedules;
  } cases[] = {
      {"the count is a bare number", "count_unfinished_user_task_children", R"({"taskId":"p"})", "ok 1", false},
      {"children in order, a null date meaning none", "list_user_task_children",
       R"({"parentTaskId":"p","occurrenceDate":null})", R"(ok [{"id":"c1",...)", false},
      {"a failed store operation schedules nothing", "set_user_task_progress", R"({"taskId":"solo","progress":150})",
       R"(err "进度需为 0 至 99，完成事项请使用完成操作")", false},
      {"a fraction is an argument error", "set_user_task_progress", R"({"taskId":"solo","progress":50.5})",
       "err \"invalid args 'progress' for command 'set_user_task_progress': ...", false},
      {"so is 50.0", "set_user_task_progress", R"({"taskId":"solo","progress":50.0})",
       "err \"invalid args 'progress' for command 'set_user_task_progress': ...", false},
      {"the first missing key is named", "set_user_task_status", R"({"status":"done"})",
       R"(err "invalid args 'taskId' for command 'set_user_task_status': missing required key taskId")", false},
      {"a timed task keeps its date", "reschedule_user_task", R"({"taskId":"p","plannedDate":null})",
       R"(err "定时事项需要设置日期和时间")", false},
      {"a foreign task is not found", "set_user_task_status", R"({"taskId":"foreign","status":"done"})",
       R"(err "事项不存在或无权修改")", false},
      {"progress replies with the task", "set_user_task_progress", R"({"taskId":"solo","progress":40})",
       R"(ok {"id":"solo",...)", true},
      {"status replies with the task", "set_user_task_status",
       R"({"taskId":"solo","status":"failed","failureReason":" 下雨 "})", R"(ok {"id":"solo",...)", true},
      {"rescheduling replies with the task", "reschedule_user_task", R"({"taskId":"p","plannedDate":"2026-03-12"})",
       R"(ok {"id":"p",...)", true},
      {"syncing children replies with them", "sync_user_task_children",
       R"({"input":{"parentTaskId":"p","children":[{"id":"c1","title":"C1","status":"done","sortOrder":0}],"deletedIds":["c2"]}})",
       R"(ok [{"id":"c1",...)", true},
      {"completing replies with the task", "complete_user_task_with_children", R"({"taskId":"p"})",
       R"(ok {"id":"p",...)", true},
      {"removal replies with null", "remove_user_task", R"({"taskId":"p"})", "ok null", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset for each row, so the count below belongs to this command alone.
    scheduled_ = 0;
    const auto reply = run(c.command, c.args);
    if (c.reply.ends_with("...")) {
      // Drops the three dots from the expectation and compares that many leading characters, so
      // the id is checked without repeating the whole task.
      EXPECT_EQ(reply.substr(0, c.reply.size() - 3), c.reply.substr(0, c.reply.size() - 3)) << reply;
    } else {
      EXPECT_EQ(reply, c.reply);
    }
    // Exactly one request per successful change, even when a command touches several tasks, as the
    // child sync does by finishing c1 and deleting c2.
    EXPECT_EQ(scheduled_, c.schedules ? 1 : 0);
  }
  // Two rows built this up: progress was set to 40, then the status became failed. Failing a task
  // keeps its progress, and the spaces around the reason were trimmed. The rejected values 150,
  // 50.5 and 50.0 left nothing behind.
  EXPECT_EQ(value("SELECT status || '|' || progress || '|' || failure_reason FROM tasks WHERE id = 'solo'"),
            "failed|40|下雨");
  // The child sync deleted c2, and removing p took c1 along with it, which makes three. Rows are
  // marked with deleted_at and stay in the table.
  EXPECT_EQ(value("SELECT COUNT(*) FROM tasks WHERE deleted_at = " + t), "3");
  EXPECT_EQ(value("SELECT status || '|' || updated_at FROM tasks WHERE id = 'foreign'"), "todo|1");
}

// The reply must already carry what the status change derives: finishing a task sets progress to
// 100 and stamps both the completion and the update time.
TEST_F(TaskStateCommandTest, TheReplyIsTheTaskAsStored) {
  const auto reply = run("set_user_task_status", R"({"taskId":"solo","status":"done"})");
  // Fatal on purpose: the next step cuts three characters, which leaves JSON only when the reply
  // begins with "ok ".
  ASSERT_TRUE(reply.starts_with("ok ")) << reply;
  auto item = parse_json(reply.substr(3));
  ASSERT_TRUE(item);
  EXPECT_EQ(item->at("status"), "done");
  EXPECT_EQ(item->at("progress"), 100);
  EXPECT_EQ(item->at("completedAt"), kNow);
  EXPECT_EQ(item->at("updatedAt"), kNow);
  EXPECT_TRUE(item->at("failureReason").is_null());
}

TEST_F(TaskStateCommandTest, EveryCommandNeedsTheSignedInUser) {
  // Removing the setting signs the user out while the tasks stay, so the refusals below cannot
  // come from missing data.
  sql("DELETE FROM app_settings WHERE setting_key = 'active_user_id'");
  // Apart from the missing session, the calls name existing tasks of u1, several of them with
  // changes that would be visible in the table.
  const std::pair<const char*, const char*> calls[] = {
      {"list_user_task_children", R"({"parentTaskId":"p"})"},
      {"sync_user_task_children", R"({"input":{"parentTaskId":"p","children":[],"deletedIds":["c1"]}})"},
      {"count_unfinished_user_task_children", R"({"taskId":"p"})"},
      {"set_user_task_status", R"({"taskId":"p","status":"done"})"},
      {"set_user_task_progress", R"({"taskId":"solo","progress":5})"},
      {"complete_user_task_with_children", R"({"taskId":"p"})"},
      {"reschedule_user_task", R"({"taskId":"solo"})"},
      {"remove_user_task", R"({"taskId":"p"})"},
  };
  for (const auto& [name, args] : calls) {
    EXPECT_EQ(run(name, args), "err \"当前未登录，请重新登录\"") << name;
  }
  // A refusal must come before any write: no sync requested, nothing queued in the outbox, and the
  // newest updated_at still the seeded 1.
  EXPECT_EQ(scheduled_, 0);
  EXPECT_EQ(value("SELECT COUNT(*) FROM sync_outbox"), "0");
  EXPECT_EQ(value("SELECT MAX(updated_at) FROM tasks"), "1");
}

}  // namespace
}  // namespace tessoly::commands
