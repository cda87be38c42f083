// The anniversary commands through the dispatcher: the guard, argument errors, replies and syncs.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "common/json.hpp"
#include "support/invoke.hpp"
#include "support/scoped_clock.hpp"
#include "support/scoped_sync_scheduler.hpp"
#include "support/temp_dir.hpp"

namespace tessoly::commands {
namespace {

using testing::invoke_text;

// Counted in milliseconds since the Unix epoch. RoundTripWithRecords spells the same number out as
// 1718452800000 in the replies it expects, so the two have to change together.
constexpr std::int64_t kNoon = 1'718'452'800'000;  // 2024-06-15 12:00 UTC

// Members are built in the order they are declared and destroyed in reverse. app_ takes its folder
// from dir_, and the scheduler's callback writes to syncs_, so each has to stay below what it
// uses. gtest builds a new fixture for each test, so accounts and counts do not carry over from
// one test to the next.
class AnniversaryCommandsTest : public ::testing::Test {
 protected:
  // Creating the account also signs the user in, so no login call follows. A failed ASSERT here
  // leaves only this helper; the calling test still runs on.
  void sign_in() {
    ASSERT_EQ(invoke_text(app_, "create_account", R"({"input":{"username":"ann","password":"secret-pass"}})").rfind("ok ", 0),
              0u);
  }

  std::string call(const std::string& name, const std::string& args = "{}") { return invoke_text(app_, name, args); }

  testing::TempDir dir_;
  AppHandlePtr app_ = std::make_shared<FolderAppHandle>(dir_.path() / "app.tessoly.desktop");
  std::atomic<int> syncs_ = 0;
  testing::ScopedClock clock_{[] { return kNoon; }};
  testing::ScopedSyncScheduler scheduler_{[this](const AppHandlePtr&) { ++syncs_; }};
};

// The spaces around the title matter: RoundTripWithRecords sends " Ann " and expects "Ann" back,
// which pins the trimming.
const char* kSave =
    R"({"input":{"kind":"birthday","title":" Ann ","date":"2000-05-01","notes":"","pinned":false,)"
    R"("theme":"warm","photos":[],"coverIndex":0}})";

// The arguments are well formed, so no argument error can hide the guard, and the id "a" belongs
// to nothing saved. Getting the signed-out text rather than a not-found text shows that the
// session is checked before the lookup.
TEST_F(AnniversaryCommandsTest, EveryCommandNeedsTheSignedInUser) {
  struct Case {
    const char* name;
    std::string args;
  };
  const Case cases[] = {
      {"list_user_anniversaries", "{}"},
      {"save_user_anniversary", kSave},
      {"get_user_anniversary", R"({"anniversaryId":"a"})"},
      {"remove_user_anniversary", R"({"anniversaryId":"a"})"},
      {"pin_user_anniversary", R"({"anniversaryId":"a","pinned":true})"},
      {"list_user_anniversary_records", "{}"},
      {"save_user_anniversary_record",
       R"({"input":{"anniversaryId":"a","date":"2023-05-01","notes":"","confirmed":true}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.name, c.args), "err \"当前未登录，请重新登录\"") << c.name;
  EXPECT_EQ(syncs_, 0);
}

TEST_F(AnniversaryCommandsTest, ArgumentErrorsNameTheKeyAndStoreFailuresScheduleNoSync) {
  sign_in();
  struct Case {
    const char* name;
    const char* args;
    const char* expected;  // the whole reply, or the key an argument error names
  };
  const Case cases[] = {
      {"pin_user_anniversary", R"({"anniversaryId":"a","pinned":1})", "'pinned'"},
      {"pin_user_anniversary", R"({"pinned":true})", "'anniversaryId'"},
      {"get_user_anniversary", R"({"anniversaryId":null})", "'anniversaryId'"},
      {"list_user_anniversary_records", R"({"startDate":5})", "'startDate'"},
      {"save_user_anniversary", R"({"input":{"kind":"x"}})", "'input'"},
      {"save_user_anniversary",
       R"({"input":{"kind":"birthday","title":"Ann","date":"2000-05-01","notes":"","pinned":false,)"
       R"("theme":"warm","photos":[],"coverIndex":-1}})",
       "'input'"},
      {"save_user_anniversary",
       R"({"input":{"kind":"x","title":"Ann","date":"2000-05-01","notes":"","pinned":false,)"
       R"("theme":"warm","photos":[],"coverIndex":0}})",
       "err \"纪念日类型无效\""},
      {"pin_user_anniversary", R"({"anniversaryId":"a","pinned":true})", "err \"纪念日不存在或无权修改\""},
      {"list_user_anniversary_records", R"({"startDate":"2023-01-01","endDate":null})", "err \"请提供完整的日期范围\""},
  };
  for (const auto& c : cases) {
    const auto reply = call(c.name, c.args);
    // A leading quote selects the loose check. For "'pinned'" the reply must start with "err " and
    // contain that quoted key anywhere, while any other expected text must equal the whole reply.
    if (c.expected[0] == '\'') {
      EXPECT_EQ(reply.rfind("err ", 0), 0u) << reply;
      EXPECT_NE(reply.find(c.expected), std::string::npos) << reply;
    } else {
      EXPECT_EQ(reply, c.expected) << c.name << " " << c.args;
    }
  }
  // The count also covers sign_in, so creating the account must not schedule a sync here either.
  EXPECT_EQ(syncs_, 0);
}

TEST_F(AnniversaryCommandsTest, RoundTripWithRecords) {
  sign_in();
  const auto saved = call("save_user_anniversary", kSave);
  ASSERT_EQ(saved.rfind("ok ", 0), 0u) << saved;
  // substr(3) drops the "ok " prefix and leaves the JSON. The id is made during the save, so the
  // later expectations are built around the one returned.
  const auto id = parse_json(saved.substr(3))->at("id").get<std::string>();
  // The closing brace is left off on purpose: the full reply goes on with photos and coverIndex,
  // while a list entry ends right here with "}".
  const std::string summary = R"({"id":")" + id +
                              R"(","kind":"birthday","title":"Ann","date":"2000-05-01","notes":"","pinned":false,)"
                              R"("theme":"warm","createdAt":1718452800000,"updatedAt":1718452800000)";
  EXPECT_EQ(saved, "ok " + summary + R"(,"photos":[],"coverIndex":0})");
  EXPECT_EQ(call("get_user_anniversary", R"({"anniversaryId":")" + id + R"("})"), saved);
  EXPECT_EQ(call("list_user_anniversaries"), "ok [" + summary + "}]");
  // One for the save and none for the two reads. The count is read without waiting, so the
  // callback has to have run by the time the command returns.
  EXPECT_EQ(syncs_, 1);

  EXPECT_EQ(call("pin_user_anniversary", R"({"anniversaryId":")" + id + R"(","pinned":true})"), "ok null");
  const auto record = call("save_user_anniversary_record",
                           R"({"input":{"anniversaryId":")" + id + R"(","date":"2023-05-01","notes":"cake","confirmed":true}})");
  const std::string view = R"({"anniversaryId":")" + id +
                           R"(","date":"2023-05-01","notes":"cake","confirmedAt":1718452800000,"title":"Ann",)"
                           R"("kind":"birthday","originalDate":"2000-05-01","createdAt":1718452800000,)"
                           R"("updatedAt":1718452800000})";
  EXPECT_EQ(record, "ok " + view);
  // A null startDate with no endDate means no date filter, whereas a startDate given with a null
  // endDate is refused in the test above.
  EXPECT_EQ(call("list_user_anniversary_records", R"({"anniversaryId":")" + id + R"(","startDate":null})"),
            "ok [" + view + "]");
  // The pin and the record save add one each to the first save, 1 + 2 = 3; listing the records
  // adds none.
  EXPECT_EQ(syncs_, 3);

  EXPECT_EQ(call("remove_user_anniversary", R"({"anniversaryId":")" + id + R"("})"), "ok null");
  EXPECT_EQ(syncs_, 4);
  EXPECT_EQ(call("get_user_anniversary", R"({"anniversaryId":")" + id + R"("})"), "err \"纪念日不存在或无权查看\"");
  // The record saved earlier is no longer listed once its anniversary has been removed.
  EXPECT_EQ(call("list_user_anniversary_records"), "ok []");
}

}  // namespace
}  // namespace tessoly::commands
