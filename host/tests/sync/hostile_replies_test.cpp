// Replies a service may send that no valid page is: nested too deep, too large, endless, or
// successes that carry an error. The run fails with the product's message, the process lives on,
// the local data and the outbox stay as they were, and the next clean run converges.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "sync/exchange.hpp"
#include "common/json_writer.hpp"
#include "sync/pull_page_reader.hpp"
#include "sync/run_abandon.hpp"
#include "sync/transport.hpp"
#include "sync_run_fixture.hpp"
#include "sync_store_fixture.hpp"

namespace tessoly::sync {
namespace {

using testing::Fault;
using testing::Installation;

constexpr const char* kPull = "/api/v1/tessoly/sync/pull";
constexpr const char* kPush = "/api/v1/tessoly/sync/push";
constexpr const char* kInitStart = "/api/v1/tessoly/sync/init/start";
// Depth has a message of its own, so a test can tell a reply refused for its nesting from one that
// is not valid JSON.
constexpr const char* kTooDeep = "同步服务响应的数据嵌套层级过深，已拒绝接收";
constexpr const char* kNotJson = "同步服务响应格式无效";

// A depth of 3 gives "[[[]]]", which is valid JSON, so its depth is the sole reason to refuse it.
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Further members are appended right after the title, so data_members has to be empty or start
// with a comma.
std::string remote_task(const std::string& id, const std::string& data_members) {
  return R"({"entity":"task","id":")" + id + R"(","updatedAt":50,"deviceId":"dev-b","data":{"title":"Remote")" +
         data_members + "}}";
}

// Joins raw text, so a test can place content that a JSON library would not produce. Several
// changes need their own commas, and extra has to start with one.
std::string page(const std::string& changes, std::int64_t next, bool more, const std::string& extra = "") {
  return R"({"changes":[)" + changes + R"(],"nextCursor":)" + std::to_string(next) + R"(,"hasMore":)" +
         (more ? "true" : "false") + extra + "}";
}

// Each test starts bound, with one local task still waiting in the outbox. A run therefore pushes
// first and then pulls, and either reply can be the one that fails.
class HostileReplyTest : public testing::SyncStoreTest {
 protected:
  void SetUp() override {
    SyncStoreTest::SetUp();
    service_->add_user("ann", "pw");
    a_.bind();
    // The task is created after binding, so it is still pending when the test begins.
    a_.new_task("t1", "Write", 10);
  }
  void TearDown() override {
    // A standing answer stays until it is lifted, unlike the one-shot faults of fail_next, so it
    // is removed even when a test stops early.
    service_->answer_always(kPull, nullptr);
    service_->on_request(nullptr);
    clear_last_sync_failure();
    SyncStoreTest::TearDown();
  }
  // What a failed run must leave: the local task as written, its outbox row, the cursor.
  void expect_untouched(const std::string& name) {
    EXPECT_EQ(a_.titles(), "t1|Write|10|dev-a|NULL") << name;
    // The row has to survive even a run whose push was answered, because it is dropped only once
    // the pull succeeds too.
    EXPECT_EQ(a_.value("SELECT COUNT(*) FROM sync_outbox"), "1") << name;
    EXPECT_EQ(a_.cursor(), 0) << name;
  }
  // Proves that the failure left nothing stuck: an ordinary run empties the outbox and t1 arrives
  // in the service's feed.
  void expect_converges() {
    EXPECT_TRUE(a_.sync_now().starts_with("ok "));
    EXPECT_EQ(a_.value("SELECT COUNT(*) FROM sync_outbox"), "0");
    const auto feed = service_->feed_of("user-1");
    EXPECT_TRUE(std::any_of(feed.begin(), feed.end(), [](const Json& change) { return change["id"] == "t1"; }));
  }
  Installation a_{dir_.path() / "a", "dev-a"};
};

TEST_F(HostileReplyTest, HostileRepliesFailTheRunAndChangeNothing) {
  constexpr std::uint64_t kLimit = 4 << 20;
  std::string values = "[";
  // The loop adds kMaxPageValues zeros and the next line one more, so the array alone is one value
  // over the limit.
  for (std::uint64_t i = 0; i < kMaxPageValues; ++i) values += "0,";
  values += "0]";
  // One such value takes 200,000 bytes, far below the 4 MiB limit set further down, so these
  // replies are refused for depth and not for size.
  const std::string deep = nested_arrays(100'000);
  struct Case {
    const char* name;
    std::string path;
    Fault fault;
    std::string error;
  };
  // Depth is counted from the page: page object 1, changes array 2, change object 3, data object
  // 4. Adding kMaxJsonDepth - 3 arrays reaches kMaxJsonDepth + 1, one level too deep.
  const std::vector<Case> cases = {
      {"a pulled change's data nested 100,000 deep", kPull,
       Fault::reply(200, page(remote_task("r1", R"(,"reminderOffsets":)" + deep + R"(,"photos":)" + deep), 1, false)), kTooDeep},
      {"an unknown member of a page nested 100,000 deep", kPull, Fault::reply(200, page("", 1, false, R"(,"x":)" + deep)),
       kTooDeep},
      {"one level past the limit", kPull,
       Fault::reply(200, page(remote_task("r1", R"(,"x":)" + nested_arrays(kMaxJsonDepth - 3)), 1, false)), kTooDeep},
      {"a superseded entry nested 100,000 deep", kPush,
       Fault::reply(200, R"({"superseded":[{"server":)" + remote_task("t1", R"(,"x":)" + deep) + "}]}"), kTooDeep},
      {"an error reply nested 100,000 deep", kPull, Fault::reply(500, R"({"error":)" + deep + "}"), kTooDeep},
      {"a pull body that never ends", kPull,
       Fault::stream([](std::uint64_t index) {
         // The first chunk opens the array and each later one adds a complete change and a comma.
         // The text is never malformed and never ends, so size is what has to stop it.
         return index == 0 ? std::string(R"({"changes":[)") : remote_task("r" + std::to_string(index), "") + ",";
       }),
       kReplyTooLargeMessage},
      {"a body announced longer than the limit", kPull, Fault::reply(200, page("", 1, false) + std::string(kLimit, ' ')),
       kReplyTooLargeMessage},
      {"a page of more values than a page may hold", kPull,
       Fault::reply(200, page(remote_task("r1", R"(,"x":)" + values), 1, false)), kReplyTooLargeMessage},
      {"a push reply of more values than a reply may hold", kPush, Fault::reply(200, R"({"superseded":)" + values + "}"),
       kReplyTooLargeMessage},
      {"a push answered 200 with an error", kPush, Fault::reply(200, R"({"error":{"code":"quota","message":"云端空间已满"}})"),
       "云端空间已满"},
      {"a page after a byte-order mark", kPull, Fault::reply(200, "\xEF\xBB\xBF" + page("", 1, false)), kNotJson},
      {"a page followed by a NUL byte and more", kPull, Fault::reply(200, page("", 1, false) + std::string(1, '\0') + "x"),
       kNotJson},
  };
  // Under this limit the page padded with kLimit spaces is too long by exactly the length of the
  // page itself.
  set_sync_reply_limit_for_testing(kLimit);
  for (const auto& c : cases) {
    // The fault is used up by one request. Since a failed run must change nothing, the next case
    // starts from the same state without a new setup.
    service_->fail_next(c.path, c.fault);
    EXPECT_EQ(a_.sync_now(), "err \"" + c.error + "\"") << c.name;
    expect_untouched(c.name);
  }
  // Nesting within the limit reads (the change's data starts three levels down).
  service_->fail_next(kPull, Fault::reply(200, page(remote_task("r1", R"(,"x":)" + nested_arrays(kMaxJsonDepth - 4)), 1, false)));
  EXPECT_TRUE(a_.sync_now().starts_with("ok "));
  // The change was really applied, so the limit admits its own value: 4 + (kMaxJsonDepth - 4)
  // levels.
  EXPECT_EQ(a_.value("SELECT title FROM tasks WHERE id = 'r1'"), "Remote");
  expect_converges();
}

TEST_F(HostileReplyTest, AFirstUploadStartReplyNestedTooDeepKeepsTheSessionForTheNextTry) {
  auto conn = a_.open();
  auto account = read_sync_account(conn, "user-1");
  // Two things are checked: that the read succeeded and that an account was found. The lines below
  // dereference both.
  ASSERT_TRUE(account && *account);
  (*account)->bound = false;
  ASSERT_TRUE(write_sync_account(conn, "user-1", **account));
  service_->fail_next(kInitStart, Fault::reply(200, R"({"sessionId":"s","status":"active","batchCount":1,"received":[],"x":)" +
                                                        nested_arrays(25'000) + "}"));
  // The session id "s" does not match the local one either, but the depth is refused before the
  // members are compared.
  EXPECT_EQ(a_.bind_by("upload"), std::string("err \"") + kTooDeep + "\"");
  EXPECT_EQ(a_.titles(), "t1|Write|10|dev-a|NULL");
  // The fault is spent, so this upload reaches the service's own handler and finishes.
  EXPECT_TRUE(a_.bind_by("upload").starts_with("ok "));
  EXPECT_EQ(a_.value("SELECT COUNT(*) FROM sync_outbox"), "0");
  const auto feed = service_->feed_of("user-1");
  EXPECT_TRUE(std::any_of(feed.begin(), feed.end(), [](const Json& change) { return change["id"] == "t1"; }));
}

TEST_F(HostileReplyTest, PagesThatNeverEndStopTheRunAtTheBound) {
  // Each page answers cursor n with n + 1 and says there is more, so the run makes progress each
  // time and a check for a standing cursor would not end it. The 7 skips the text "cursor=", and
  // stoll stops at the next parameter.
  service_->answer_always(kPull, [](const testing::RecordedRequest& request) {
    const auto at = request.target.find("cursor=") + 7;
    const auto asked = std::stoll(request.target.substr(at));
    return Fault::reply(200, page("", asked + 1, true));
  });
  service_->clear_requests();
  EXPECT_EQ(a_.sync_now(), std::string("err \"") + kPullTooLongMessage + "\"");
  // The recorded requests were cleared just before the run, so this count belongs to it alone.
  EXPECT_EQ(service_->requests().size(), 1u + kMaxPullPages);  // the push, then every page allowed
  expect_untouched("endless pages");
  // The standing answer has to go first, or the next run would meet the same endless pages.
  service_->answer_always(kPull, nullptr);
  expect_converges();
}

TEST_F(HostileReplyTest, SignInAndUnbindingDoNotWaitBehindARunStuckOnTheNetwork) {
  // The order matters: signing in leaves the account bound, so the second round can sync again,
  // while unbinding has to come last.
  for (const std::string command : {"sync_login", "sync_unbind"}) {
    std::promise<void> in_request;
    service_->on_request([&](const testing::RecordedRequest& request) {
      if (request.target.starts_with(kPull)) in_request.set_value();
    });
    // The reply's head comes, its body never: without giving way the run would wait for its limit.
    service_->fail_next(kPull, Fault::stall_after_headers());
    // The run blocks on the stalled reply, so it needs its own thread while this one issues the
    // command.
    auto run = std::async(std::launch::async, [&] { return a_.sync_now(); });
    // Waiting for the pull to arrive makes sure the command meets a run that is already on the
    // network. The 20 seconds keep the test from hanging if no pull comes.
    ASSERT_EQ(in_request.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready) << command;
    // The hook refers to the promise of this round, and setting a promise twice throws, so it is
    // removed once it has fired.
    service_->on_request(nullptr);
    const Json args = command == "sync_login" ? Json{{"input", {{"username", "ann"}, {"password", "pw"}}}} : Json::object();
    EXPECT_TRUE(testing::invoke_text(a_.app, command, dump_compact(args)).starts_with("ok ")) << command;
    // The stalled run must end by giving way, with its own message and not that of a network
    // failure.
    EXPECT_EQ(run.get(), std::string("err \"") + kRunAbandonedMessage + "\"") << command;
    EXPECT_EQ(a_.titles(), "t1|Write|10|dev-a|NULL") << command;
    EXPECT_EQ(a_.value("SELECT COUNT(*) FROM sync_outbox"), "1") << command;
  }
  // Unbound now: a new binding sends what stayed pending.
  a_.sign_in();
  EXPECT_TRUE(a_.bind_by("merge").starts_with("ok "));
  EXPECT_EQ(a_.value("SELECT COUNT(*) FROM sync_outbox"), "0");
  // The merge sends the pending task without leaving a second copy of it here.
  EXPECT_EQ(a_.value("SELECT COUNT(*) FROM tasks"), "1");
}

}  // namespace
}  // namespace tessoly::sync
