// Every named command, once with nobody signed in and once signed in: handled, synchronous or
// asynchronous, guarded, and scheduling exactly one sync after a successful change and none after
// a failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>

#include "commands/catalogue.hpp"
#include "commands/dispatch.hpp"
#include "support/db_fixture.hpp"
#include "support/invoke.hpp"
#include "support/scoped_sync_scheduler.hpp"
#include "support/temp_dir.hpp"
#include "store/database.hpp"

namespace tessoly::commands {
namespace {

// The table drives three tests that each read a different part of a row: the shape test uses name
// and args, the signed-out run adds async and guarded, and the signed-in run reads guarded,
// schedules_sync and ok_signed_in. A new command needs a row here and both counts of 44 raised.
struct Row {
  const char* name;
  const char* args;  // "$TASK" and "$DIR" are filled in at run time
  bool async;
  // False does not promise success while signed out. sync_get_status is false here, yet it refuses
  // with the same not-signed-in text when there is no session.
  bool guarded;
  // Stays true on rows whose call is meant to fail, such as removing the category "missing"; the
  // signed-in run combines it with the actual outcome, so such a row expects no sync.
  bool schedules_sync;  // after a success
  bool ok_signed_in;    // the signed-in call in this table succeeds
};

// In the order the signed-in run calls them: the task rows follow the save that creates $TASK, and
// its progress is set before it has children (then the children decide it).
const Row kRows[] = {
    {"get_boot_state", "{}", false, false, false, true},
    {"create_account", R"({"input":{"username":"bob","password":"secret1"}})", false, false, false, false},
    {"login_user", R"({"input":{"username":"ann","password":"secret1"}})", false, false, false, true},
    {"save_user_show_completed", R"({"view":"week","showCompleted":true})", false, true, true, true},
    {"get_user_last_task_category", "{}", false, true, false, true},
    {"save_user_last_task_category", R"({"categoryId":null})", false, true, true, true},
    {"get_user_last_task_priority", "{}", false, true, false, true},
    {"save_user_last_task_priority", R"({"priority":"urgent_important"})", false, true, true, true},
    {"list_user_categories", "{}", false, true, false, true},
    {"save_user_category", R"({"input":{"name":"工作","color":"#3B82f6","icon":"briefcase-business","sortOrder":0}})",
     false, true, true, true},
    {"remove_user_category", R"({"categoryId":"missing"})", false, true, true, false},
    {"list_user_anniversaries", "{}", false, true, false, true},
    {"save_user_anniversary",
     R"({"input":{"kind":"countdown","title":"旅行","date":"2099-01-01","notes":"","pinned":false,"theme":"sky","photos":[],"coverIndex":0}})",
     false, true, true, true},
    {"get_user_anniversary", R"({"anniversaryId":"missing"})", false, true, false, false},
    {"remove_user_anniversary", R"({"anniversaryId":"missing"})", false, true, true, false},
    {"pin_user_anniversary", R"({"anniversaryId":"missing","pinned":true})", false, true, true, false},
    {"list_user_anniversary_records", "{}", false, true, false, true},
    {"save_user_anniversary_record",
     R"({"input":{"anniversaryId":"missing","date":"2099-01-01","notes":"","confirmed":false}})", false, true, true,
     false},
    {"list_user_tasks", R"({"query":{"includeCompleted":true}})", false, true, false, true},
    {"save_user_task", R"({"input":{"title":"写周报","notes":""}})", false, true, true, true},
    {"list_user_task_children", R"({"parentTaskId":"$TASK"})", false, true, false, true},
    {"count_unfinished_user_task_children", R"({"taskId":"$TASK"})", false, true, false, true},
    {"set_user_task_progress", R"({"taskId":"$TASK","progress":50})", false, true, true, true},
    {"set_user_task_status", R"({"taskId":"$TASK","status":"todo"})", false, true, true, true},
    {"reschedule_user_task", R"({"taskId":"$TASK","plannedDate":"2099-01-02"})", false, true, true, true},
    {"sync_user_task_children",
     R"({"input":{"parentTaskId":"$TASK","children":[{"title":"第一步","status":"todo","sortOrder":0}],"deletedIds":[]}})",
     false, true, true, true},
    {"complete_user_task_with_children", R"({"taskId":"$TASK"})", false, true, true, true},
    {"remove_user_task", R"({"taskId":"$TASK"})", false, true, true, true},
    {"backup_app_data_command", R"({"backupPath":"$DIR/out.tessoly-backup","password":"12345678"})", false, false,
     false, true},
    {"restore_app_data_command", R"({"backupPath":"$DIR/missing.tessoly-backup","password":"12345678"})", false,
     false, false, false},
    {"sync_get_status", "{}", false, false, false, true},
    {"sync_register", R"({"input":{"username":"a","password":"b"}})", true, false, false, false},
    {"sync_login", R"({"input":{"username":"a","password":"b"}})", true, false, false, false},
    {"sync_bind", R"({"strategy":"merge"})", true, false, false, false},
    {"sync_cancel_initialization", "{}", true, false, false, false},
    {"sync_now", "{}", true, false, false, false},
    {"sync_unbind", "{}", true, false, false, true},
    {"get_native_reminder_permission", "{}", true, false, false, true},
    {"request_native_reminder_permission", "{}", true, false, false, true},
    {"replace_native_reminders", R"({"requests":[]})", true, false, false, false},
    {"clear_native_reminders", "{}", true, false, false, true},
    {"send_native_reminder_test_notification", "{}", true, false, false, false},
    {"open_native_reminder_notification_settings", "{}", true, false, false, false},
    {"logout_user", "{}", false, false, false, true},
};

// Replaces the matches from left to right and resumes the search after the inserted value, so a
// value that itself contains the key is not expanded again and cannot loop. The key must not be
// empty, because an empty key is found at every position and the loop would not end.
std::string substitute(std::string text, const std::string& key, const std::string& value) {
  for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size())) {
    text.replace(at, key.size(), value);
  }
  return text;
}

class CatalogueTest : public ::testing::Test {
 protected:
  // Makes a new handle on each call, all over the same folder, so what one command stores has to
  // be found by the next through that folder and not through a shared handle object.
  AppHandlePtr app() const { return std::make_shared<FolderAppHandle>(dir_.path() / "data"); }

  // Reads task_id_ at the moment of the call, which is why a row placed after save_user_task gets
  // the real id. The values go into the JSON text unescaped, so a folder path containing a quote
  // or a backslash would change or break the arguments.
  std::string args_of(const Row& row) const {
    return substitute(substitute(row.args, "$TASK", task_id_), "$DIR", dir_.path().string());
  }

  // Counts through a connection of its own, opened on the folder the commands write to, so it sees
  // stored rows and not the state of a command's connection.
  int outbox_rows() {
    auto conn = store::open_db(*app());
    return std::stoi(testing::one_value(*conn, "SELECT COUNT(*) FROM sync_outbox"));
  }

  testing::TempDir dir_;
  // Counts the syncs asked for since the last reset. Both runs set it to zero before each row, so
  // that neither the setup calls nor an earlier row are charged to the current command.
  int sync_calls_ = 0;
  // Declared after sync_calls_ because its callback increments that member through this: the
  // counter is initialised before the scheduler exists and is still alive while the scheduler is
  // destroyed.
  testing::ScopedSyncScheduler scheduler_{[this](const AppHandlePtr&) { ++sync_calls_; }};
  // Holds an id that matches no task until the signed-in run saves one. The other two tests keep
  // "missing", which suffices for checking keys or a refusal.
  std::string task_id_ = "missing";
};

// Comparing sets finds a name missing on either side but hides duplicates, so the raw entry count
// is checked as well. With one name registered twice, the sets would still be equal while the
// entries numbered 45.
TEST_F(CatalogueTest, HasExactlyTheFortyFourCommands) {
  std::set<std::string> table;
  for (const auto& row : kRows) table.insert(row.name);
  std::set<std::string> registered;
  for (const auto& entry : all_command_entries()) registered.insert(std::string(entry.name));
  EXPECT_EQ(table.size(), 44u);
  EXPECT_EQ(registered, table);
  EXPECT_EQ(all_command_entries().size(), 44u) << "a name registered twice";
}

// The shapes that `scripts/invoke --help` lists name every key these calls pass, and no call passes
// a key to a command whose shape has none.
TEST_F(CatalogueTest, ArgumentShapesNameTheKeysTheCallsPass) {
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    // Kept in a local so that begin, end and the found iterator all belong to one object that
    // outlives the use of entry.
    const auto entries = all_command_entries();
    const auto entry = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.name == row.name; });
    ASSERT_NE(entry, entries.end());
    const std::string shape(entry->arguments);
    ASSERT_TRUE(shape.starts_with("{") && shape.ends_with("}")) << shape;
    const auto args = parse_json(args_of(row));
    ASSERT_TRUE(args);
    // Walks the top-level keys alone; the members inside an "input" object are not compared with
    // the shape.
    for (const auto& [key, value] : args->items()) {
      // Requires a brace or a space before the key and ":" or "?:" after it, so the key matches as
      // a whole word. For example taskId is found in "{taskId: ..." or " taskId?: ...", but not
      // inside "parentTaskId:".
      const bool named = std::ranges::any_of(std::array{"{", " "}, [&](const char* before) {
        return shape.find(before + key + ":") != std::string::npos ||
               shape.find(before + key + "?:") != std::string::npos;
      });
      EXPECT_TRUE(named) << key << " in " << shape;
    }
  }
}

// Creates ann and then logs out, so the refusals come from the absent session and not from an
// installation without accounts. The account also lets the login_user row succeed.
TEST_F(CatalogueTest, NobodySignedIn) {
  ASSERT_EQ(testing::invoke_text(app(), "create_account", R"({"input":{"username":"ann","password":"secret1"}})")
                .rfind("ok ", 0),
            0u);
  ASSERT_EQ(testing::invoke_text(app(), "logout_user"), "ok null");
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    sync_calls_ = 0;
    EXPECT_EQ(is_async_command(row.name), row.async);
    const auto result = testing::invoke(app(), row.name, args_of(row));
    ASSERT_TRUE(result.handled);
    // The reply is JSON, so the expected refusal includes the quotes around the string. Rows that
    // are not guarded may succeed or fail here; they are held only to being handled, to the async
    // flag and to scheduling no sync.
    if (row.guarded) {
      EXPECT_FALSE(result.reply.ok);
      EXPECT_EQ(result.reply.json, "\"当前未登录，请重新登录\"");
    }
    // This row really signs ann in. Without the logout, the guarded rows after it would run with a
    // session and miss the expected refusal.
    if (std::string(row.name) == "login_user") {
      ASSERT_EQ(testing::invoke_text(app(), "logout_user"), "ok null");  // stay signed out
    }
    EXPECT_EQ(sync_calls_, 0);
  }
  EXPECT_EQ(outbox_rows(), 0) << "a refused command journaled a change";
}

// create_account leaves ann signed in, so no login is needed before the loop. logout_user has to
// remain the last row, since it ends the session that the guarded rows depend on.
TEST_F(CatalogueTest, SignedIn) {
  ASSERT_EQ(testing::invoke_text(app(), "create_account", R"({"input":{"username":"ann","password":"secret1"}})")
                .rfind("ok ", 0),
            0u);
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    sync_calls_ = 0;
    const auto result = testing::invoke(app(), row.name, args_of(row));
    ASSERT_TRUE(result.handled);
    EXPECT_EQ(result.reply.ok, row.ok_signed_in) << result.reply.json;
    if (row.guarded) {
      // A guarded row may still fail for a reason of its own, such as an unknown id, but not for
      // want of a session.
      EXPECT_NE(result.reply.json, "\"当前未登录，请重新登录\"");
    }
    // The condition groups as (schedules_sync && ok) ? 1 : 0. Saving a category expects 1; pinning
    // the anniversary "missing" fails and expects 0, although its flag is true.
    EXPECT_EQ(sync_calls_, row.schedules_sync && result.reply.ok ? 1 : 0);
    // Hands the new task's id to the rows that follow. If the save failed, they would go on using
    // "missing" and fail in turn.
    if (std::string(row.name) == "save_user_task" && result.reply.ok) {
      task_id_ = parse_json(result.reply.json)->at("id").get<std::string>();
    }
  }
}

}  // namespace
}  // namespace tessoly::commands
