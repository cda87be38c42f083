/*
 * Sends whole commands through the dispatcher and compares the rendered replies, `ok` or `err`
 * followed by JSON. Tests on the fixture work in a temporary folder whose data directory does not
 * exist at first, so its absence afterwards shows that a command was answered without opening the
 * database. The two tests at the end concern the end of the program: each scenario runs in a child
 * process, reports through its exit code, and passes state between main thread, worker and exit
 * handler in namespace-level variables.
 */
#include "commands/dispatch.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <thread>

#include "commands/handler_frame.hpp"
#include "common/json_writer.hpp"
#include "common/runtime.hpp"
#include "sync/run_lock.hpp"
#include "support/invoke.hpp"
#include "support/temp_dir.hpp"

namespace tessoly::commands {
namespace {

using testing::invoke;
using testing::invoke_text;

// The test framework builds a new fixture for each test, so every test starts with an empty
// folder. Each `app()` call makes a new handle on the same directory; what one command leaves for
// the next is carried by the files there.
class DispatchTest : public ::testing::Test {
 protected:
  std::filesystem::path data() const { return dir_.path() / "app.tessoly.desktop"; }
  AppHandlePtr app() const { return std::make_shared<FolderAppHandle>(data()); }
  testing::TempDir dir_;
};

TEST_F(DispatchTest, OnlyExactNamesAreHandled) {
  for (const char* name : {"Get_boot_state", "get_boot_state ", " get_boot_state", "get_boot", "", "plugin:app|version",
                           "get_boot_statee"}) {
    EXPECT_FALSE(invoke(app(), name).handled) << '"' << name << '"';
  }
  // Has to come before the valid call below, because `get_boot_state` itself creates the data
  // directory.
  EXPECT_FALSE(std::filesystem::exists(data())) << "an unmatched name opened no connection";
  EXPECT_TRUE(invoke(app(), "get_boot_state").handled);
}

// The front end's fake bridges read the same file, so their refusal is the host's.
TEST_F(DispatchTest, TheNotFoundTextIsTheSharedOne) {
  std::ifstream file(TESSOLY_BRIDGE_TEXTS);
  ASSERT_TRUE(file) << TESSOLY_BRIDGE_TEXTS;
  const auto texts = parse_json(std::string(std::istreambuf_iterator<char>(file), {}));
  ASSERT_TRUE(texts && texts->contains("commandNotFound") && texts->at("commandNotFound").is_string());
  auto expected = texts->at("commandNotFound").get<std::string>();
  const auto at = expected.find("{name}");
  ASSERT_NE(at, std::string::npos);
  // 6 is the length of the placeholder `{name}`.
  expected.replace(at, 6, "no_such_command");
  EXPECT_EQ(command_not_found_text("no_such_command"), expected);
  // Also pins the wording itself, so changing the shared file and the host together still needs a
  // change here.
  EXPECT_EQ(command_not_found_text("no_such_command"), "command no_such_command not found");
}

TEST_F(DispatchTest, FreshInstallationNeedsSetup) {
  EXPECT_EQ(invoke_text(app(), "get_boot_state"), R"(ok {"needsSetup":true,"session":null})");
  // Asking for the boot state is enough to create the database file.
  EXPECT_TRUE(std::filesystem::exists(data() / "tessoly.sqlite3"));
}

// A data file that cannot be used: the boot state names it beside SQLite's text and leaves its bytes
// as they were.
TEST_F(DispatchTest, BootStateOfAnUnusableDataFileNamesItAndChangesNothing) {
  // Fills the database with real content, so that there are pages behind the first one to damage.
  ASSERT_TRUE(invoke(app(), "create_account", R"({"input":{"username":"ann","password":"secret1"}})").reply.ok);
  const auto file = data() / "tessoly.sqlite3";
  const auto read = [](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string database = read(file);
  ASSERT_GE(database.size(), 4096U * 3);
  std::string random_bytes(database.size(), '\0');
  // Computed from the index, so every run writes the same bytes. The first is 0, whereas an SQLite
  // file begins with the text `SQLite format 3`, so the file is not recognised as a database.
  for (std::size_t i = 0; i < random_bytes.size(); ++i) random_bytes[i] = static_cast<char>((i * 2654435761U) >> 13);
  std::string damaged_pages = database;  // the header page intact, every other page overwritten
  const std::size_t page = 4096;
  for (std::size_t i = page; i < damaged_pages.size(); ++i) damaged_pages[i] = static_cast<char>(0xA5);

  struct Case {
    const char* name;
    std::string bytes;
    const char* sqlite_text;
  };
  const Case cases[] = {
      {"random bytes", random_bytes, "file is not a database"},
      {"damaged pages", damaged_pages, "database disk image is malformed"},
  };
  for (const auto& c : cases) {
    // Leftover write-ahead log files must go first, or SQLite could take intact pages from them
    // instead of the damaged file.
    std::filesystem::remove(data() / "tessoly.sqlite3-wal");
    std::filesystem::remove(data() / "tessoly.sqlite3-shm");
    // The temporary stream is closed at the end of this statement, so the bytes are written before
    // the command opens the file.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
    EXPECT_EQ(invoke_text(app(), "get_boot_state"),
              "err " + dump_compact(Json("无法打开数据文件 " + file.string() + "：" + c.sqlite_text)))
        << c.name;
    EXPECT_EQ(read(file), c.bytes) << c.name;
  }
}

TEST_F(DispatchTest, ArgumentErrorsAreFoundBeforeAnyConnectionIsOpened) {
  struct Case {
    const char* name;
    const char* args;
    const char* key;
  };
  const Case cases[] = {
      {"create_account", "{}", "input"},
      {"login_user", R"({"input":{"username":"ann"}})", "input"},
      {"backup_app_data_command", R"({"password":"12345678"})", "backupPath"},
      {"restore_app_data_command", R"({"backupPath":"/tmp/x","password":5})", "password"},
  };
  for (const auto& c : cases) {
    const auto text = invoke_text(app(), c.name, c.args);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(text.rfind("err ", 0), 0u) << text;
    EXPECT_NE(text.find(c.key), std::string::npos) << text;
    EXPECT_NE(text.find(c.name), std::string::npos) << text;
  }
  EXPECT_FALSE(std::filesystem::exists(data() / "tessoly.sqlite3"));
}

TEST_F(DispatchTest, ABackupPasswordOfAnotherTypeIsNotEchoed) {
  for (const char* command : {"backup_app_data_command", "restore_app_data_command"}) {
    for (const char* password : {"99999999", "12345678.5", "true", R"(["hunter22"])"}) {
      SCOPED_TRACE(std::string(command) + " " + password);
      const std::string args = std::string(R"({"backupPath":"/tmp/x","password":)") + password + "}";
      const auto text = invoke_text(app(), command, args.c_str());
      // Pins the text up to the point where the kind of value is named. The searches below then
      // look through the whole reply for a piece of each of the four passwords.
      EXPECT_EQ(text.rfind("err \"invalid args 'password' for command '" + std::string(command) + "': invalid type: ", 0), 0u)
          << text;
      EXPECT_EQ(text.find("9999"), std::string::npos) << text;
      EXPECT_EQ(text.find("1234"), std::string::npos) << text;
      EXPECT_EQ(text.find("true"), std::string::npos) << text;
      EXPECT_EQ(text.find("hunter"), std::string::npos) << text;
    }
  }
}

TEST_F(DispatchTest, SignedInCheckOfTheStatusBuilder) {
  EXPECT_EQ(invoke_text(app(), "sync_get_status"), "err \"当前未登录，请重新登录\"");
}

TEST_F(DispatchTest, AsynchronousCommandsReplyFromAWorker) {
  std::thread::id replied_on;
  std::promise<Reply> promise;
  // The thread id is stored before the promise is fulfilled, so the test thread can read it once
  // `get` has returned.
  CommandCall call{"get_native_reminder_permission", Json::object(), nullptr, [&](Reply reply) {
                     replied_on = std::this_thread::get_id();
                     promise.set_value(std::move(reply));
                   }};
  ASSERT_TRUE(dispatch_command(std::move(call)));
  const auto reply = promise.get_future().get();
  EXPECT_TRUE(replied_on != std::this_thread::get_id());
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.json, R"({"status":"unsupported"})");
  EXPECT_TRUE(is_async_command("sync_now"));
  EXPECT_FALSE(is_async_command("sync_get_status"));
  EXPECT_FALSE(is_async_command("unknown"));
}

TEST_F(DispatchTest, NativeReminderCommandsAnswerUnsupported) {
  struct Case {
    const char* name;
    const char* args;
    const char* expected;
  };
  // The clearing command is listed twice because repeating it must succeed as well. Replacing is
  // refused with the same text whether the list is empty or holds a valid request.
  const Case cases[] = {
      {"get_native_reminder_permission", "{}", R"(ok {"status":"unsupported"})"},
      {"request_native_reminder_permission", "{}", R"(ok {"status":"unsupported"})"},
      {"replace_native_reminders", R"({"requests":[]})", "err \"当前系统不支持原生提醒排程\""},
      {"replace_native_reminders",
       R"({"requests":[{"identifier":"a","title":"t","body":"b","triggerAt":1700000000000}]})",
       "err \"当前系统不支持原生提醒排程\""},
      {"clear_native_reminders", "{}", "ok null"},
      {"clear_native_reminders", "{}", "ok null"},
      {"send_native_reminder_test_notification", "{}", "err \"当前系统不支持原生测试通知\""},
      {"open_native_reminder_notification_settings", "{}", "err \"当前系统不支持打开通知设置\""},
  };
  for (const auto& c : cases) EXPECT_EQ(invoke_text(app(), c.name, c.args), c.expected) << c.name;
  for (const char* args : {"{}", R"({"requests":[{"identifier":"a","title":"t","body":"b"}]})"}) {
    const auto text = invoke_text(app(), "replace_native_reminders", args);
    EXPECT_NE(text.find("'requests'"), std::string::npos) << text;  // the argument error, not the refusal
  }
  EXPECT_FALSE(std::filesystem::exists(data())) << "no reminder command touches the database";
}

TEST_F(DispatchTest, SyncCommandsAnswerHonestlyWithoutASyncService) {
  struct Case {
    const char* name;
    const char* args;
    const char* expected;
  };
  // `Merge` gets a different answer from `merge`: the strategy is compared case-sensitively, and
  // before the signed-in user is asked for.
  const Case cases[] = {
      // Sign-in and the runs ask for the signed-in local user before they look at the service.
      {"sync_login", R"({"input":{"username":"a","password":"b"}})", "err \"当前未登录，请重新登录\""},
      {"sync_register", R"({"input":{"username":"a","password":"b"}})", "err \"当前未登录，请重新登录\""},
      {"sync_bind", R"({"strategy":"merge"})", "err \"当前未登录，请重新登录\""},
      {"sync_bind", R"({"strategy":"upload"})", "err \"当前未登录，请重新登录\""},
      {"sync_bind", R"({"strategy":"Merge"})", "err \"绑定方式无效\""},
      {"sync_cancel_initialization", "{}", "err \"当前未登录，请重新登录\""},
      {"sync_now", "{}", "err \"当前未登录，请重新登录\""},
      {"sync_unbind", "{}", "err \"当前未登录，请重新登录\""},
  };
  for (const auto& c : cases) EXPECT_EQ(invoke_text(app(), c.name, c.args), c.expected) << c.name << " " << c.args;
  EXPECT_NE(invoke_text(app(), "sync_login", "{}").find("'input'"), std::string::npos);
}

// A sync reply that ends during exit, once the catalogue is destroyed, in a program of its own:
// the unbinding waits for the lock, which is handed on only then, and succeeds.
testing::TempDir* exit_test_dir = nullptr;
// Holds the run lock for as long as it has a value; resetting it hands the lock on. The exit
// handler cannot capture anything, so this and its neighbours live at namespace level.
std::optional<sync::RunLockHold> exit_test_hold;
std::promise<bool> exit_test_replied;

// exit() runs handlers and static destructors in reverse order of registration, so whatever
// `runtime()` sets up in the first line outlives the handler registered after it. Exit codes tell
// the failures apart: 3 no successful reply, 4 no account, 5 not dispatched, 6 not waiting for the
// lock.
[[noreturn]] void exit_while_a_sync_command_waits() {
  (void)runtime();
  // Allocated by hand because exit() does not unwind this function's stack; the handler deletes it
  // once the reply has arrived.
  exit_test_dir = new testing::TempDir;
  const AppHandlePtr app = std::make_shared<FolderAppHandle>(exit_test_dir->path() / "data");
  sync::sync_run_lock().acquire([](sync::RunLockHold hold) { exit_test_hold.emplace(std::move(hold)); });
  // Registered before the catalogue is made at the first dispatch, so it runs after its destruction.
  std::atexit([] {
    exit_test_hold.reset();
    auto replied = exit_test_replied.get_future();
    // Leaves with _Exit because calling exit() again from inside an exit handler is undefined.
    if (replied.wait_for(std::chrono::seconds(30)) != std::future_status::ready || !replied.get()) std::_Exit(3);
    delete exit_test_dir;
  });
  // The unbinding needs a signed-in user; without one it would be refused instead of succeeding.
  if (!invoke(app, "create_account", R"({"input":{"username":"ann","password":"secret1"}})").reply.ok) std::_Exit(4);
  CommandCall call{"sync_unbind", Json::object(), app, [](Reply reply) { exit_test_replied.set_value(reply.ok); }};
  if (!dispatch_command(std::move(call))) std::_Exit(5);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Exiting before the command has queued for the lock would test nothing, so this polls until it
  // waits, for 30 seconds at the longest.
  while (sync::sync_run_lock().waiting() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::exit(sync::sync_run_lock().waiting() == 1 ? 0 : 6);
}

TEST(DispatchAtExitTest, ASyncReplyEndingAfterTheCatalogueIsGoneReadsNothingFreed) {
  // In this style the child starts the test program afresh instead of continuing from a fork, in
  // which the other threads would not exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(exit_while_a_sync_command_waits(), ::testing::ExitedWithCode(0), "");
}

// A command still queued when the program ends, in a program of its own: every worker is busy (as
// with requests in flight, they let go once the end has begun), so the command starts only during
// the end. It must run and answer before exit() destroys what it uses (its catalogue entry, the
// shape of its argument).
struct QueuedAtExit {
  const char* name;
  const char* args;
};
// Can be fulfilled only once, which is enough because each case runs in a process of its own.
std::promise<void> exit_test_queued_replied;

[[noreturn]] void exit_while_a_command_is_queued(const QueuedAtExit& queued) {
  const std::size_t workers = runtime().thread_count();
  exit_test_dir = new testing::TempDir;
  const AppHandlePtr app = std::make_shared<FolderAppHandle>(exit_test_dir->path() / "data");
  if (!invoke(app, queued.name, queued.args).handled) std::_Exit(5);  // the first call makes what it uses
  std::atomic<std::size_t> busy{0};
  for (std::size_t i = 0; i < workers; ++i) {
    // One blocking job per worker. Capturing the local counter by reference holds up because this
    // function never returns and exit() does not unwind it.
    runtime().post([&busy] {
      ++busy;
      while (!runtime().ending()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Until all workers are occupied, a free one could start the command at once and it would not be
  // queued at the end.
  while (busy.load() < workers && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (busy.load() < workers) std::_Exit(4);
  auto replied = exit_test_queued_replied.get_future();
  CommandCall call{queued.name, parse_json(queued.args), app, [](Reply) { exit_test_queued_replied.set_value(); }};
  if (!dispatch_command(std::move(call))) std::_Exit(5);
  runtime().finish();  // as the program does after its window closed
  // Waits for no time at all: the reply must already be there when `finish` returns.
  if (replied.wait_for(std::chrono::seconds(0)) != std::future_status::ready) std::_Exit(3);
  std::exit(0);
}

TEST(DispatchAtExitTest, ACommandQueuedBehindBusyWorkersAtTheEndRunsBeforeExit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const QueuedAtExit cases[] = {
      {"get_native_reminder_permission", "{}"},
      // Its argument is read on the worker, before the sync run lock.
      {"sync_login", R"({"input":{"username":"ann","password":"secret1"}})"},
  };
  for (const auto& queued : cases) {
    EXPECT_EXIT(exit_while_a_command_is_queued(queued), ::testing::ExitedWithCode(0), "") << queued.name;
  }
}

}  // namespace
}  // namespace tessoly::commands
