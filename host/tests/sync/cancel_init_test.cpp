/*
 * Drives the sync_cancel_initialization command against the service double and checks what becomes
 * of the pending first upload. Each test stores an account, runs the command, then compares the
 * reply, the stored account and the requests the double recorded. The command asks init/start
 * about the session first and goes on to init/cancel only if that answer allows it. The session is
 * dropped locally when the cancel is confirmed or when start is refused for one of two particular
 * reasons; otherwise it stays for another try.
 */
#include "sync/cancel_init.hpp"

#include <gtest/gtest.h>

#include "common/json_writer.hpp"
#include "support/invoke.hpp"
#include "sync/account_store.hpp"
#include "sync/status.hpp"
#include "sync_store_fixture.hpp"

namespace tessoly::sync {
namespace {

using testing::Fault;

constexpr const char* kStartPath = "/api/v1/tessoly/sync/init/start";
constexpr const char* kCancelPath = "/api/v1/tessoly/sync/init/cancel";
constexpr const char* kDevice = "dev-1";

// The default of one batch matches the single change in the fixture's snapshot; another count
// makes the answer disagree with it.
std::string init_state(const std::string& session, const std::string& status, int batches = 1) {
  return dump_compact(Json{{"sessionId", session}, {"status", status}, {"batchCount", batches}, {"received", Json::array()}});
}
// The message carries the code, so a case can tell that the service's own wording reached the
// user, as with "refused sync_error".
std::string error_body(const std::string& code) {
  return dump_compact(Json{{"error", {{"code", code}, {"message", "refused " + code}}}});
}

// Signs in against the double and prepares pending_, but does not store it: each test writes the
// account state it needs, replacing what the login left behind.
class CancelInitTest : public testing::SyncStoreTest {
 protected:
  void SetUp() override {
    SyncStoreTest::SetUp();
    ann_ = service_->add_user("ann", "pw");
    // A fixed device id lets the request bodies be compared literally.
    sql(std::string("INSERT INTO app_settings (setting_key, setting_value) VALUES ('sync_device_id', '") + kDevice + "')");
    ASSERT_TRUE(testing::invoke_text(app_, "sync_login", R"({"input":{"username":"ann","password":"pw"}})").starts_with("ok "));
    // Drops the login's own requests, so that the recorded list holds only what the command sends.
    service_->clear_requests();
    // One change in the snapshot: the session announces one batch.
    pending_ = SyncAccount{ann_, "ann", "token-1", 4, 3, false,
                           SyncInitialization{"session-1", {SyncChange{"task", "t1", 10, std::nullopt, kDevice, Json{{"title", "a"}}}},
                                              {{"task", "t1", 10}}}};
  }
  void TearDown() override {
    // The last failure is not tied to this fixture's app, so one left by a refused cancel could
    // show up in the status of a later test.
    clear_last_sync_failure();
    SyncStoreTest::TearDown();
  }
  void store(const SyncAccount& account) {
    auto conn = open();
    ASSERT_TRUE(write_sync_account(conn, kOwner, account));
  }
  // An absent account and a failed read both give nullopt, but the failed read also fails the
  // test.
  std::optional<SyncAccount> account() {
    auto conn = open();
    auto stored = read_sync_account(conn, kOwner);
    EXPECT_TRUE(stored) << stored.error();
    return stored ? *stored : std::nullopt;
  }
  std::vector<std::string> paths() {
    std::vector<std::string> all;
    // Keeps the last path segment only, so /api/v1/tessoly/sync/init/start becomes "start".
    for (const auto& request : service_->requests()) all.push_back(request.target.substr(request.target.rfind('/') + 1));
    return all;
  }
  std::string cancel() { return testing::invoke_text(app_, "sync_cancel_initialization"); }

  std::string ann_;
  SyncAccount pending_;
};

// A path without a listed fault is answered by the double itself. Each case expects a request to
// every path it sets a fault for, so no fault is left over for the next case.
TEST_F(CancelInitTest, TheServicesAnswerDecidesWhetherTheSessionIsDropped) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, Fault>> faults;
    const char* error;  // nullptr: the session is dropped
    std::vector<std::string> requests;
  };
  const std::vector<std::string> start_only = {"start"};
  const std::vector<std::string> both = {"start", "cancel"};
  const Case cases[] = {
      {"the service's own session is active", {}, nullptr, both},
      {"start refused: remote not empty", {{kStartPath, Fault::reply(409, error_body("remote_not_empty"))}}, nullptr, start_only},
      {"start refused: init in progress", {{kStartPath, Fault::reply(409, error_body("init_in_progress"))}}, nullptr, start_only},
      {"start refused otherwise", {{kStartPath, Fault::reply(409, error_body("sync_error"))}}, "refused sync_error", start_only},
      {"start unreachable", {{kStartPath, Fault::close_before_status()}}, "无法连接同步服务，请检查网络后重试", start_only},
      {"start speaks of another session", {{kStartPath, Fault::reply(200, init_state("other", "active"))}},
       "首次同步会话与本机快照不匹配", start_only},
      {"start counts another number of batches", {{kStartPath, Fault::reply(200, init_state("session-1", "active", 2))}},
       "首次同步会话与本机快照不匹配", start_only},
      {"start says completed", {{kStartPath, Fault::reply(200, init_state("session-1", "completed"))}},
       "云端已完成初始化，请继续首次上传以完成本机绑定", start_only},
      {"start says something unknown", {{kStartPath, Fault::reply(200, init_state("session-1", "Active"))}},
       "初始化状态无法确认，请重试", start_only},
      {"expired, then cancelled",
       {{kStartPath, Fault::reply(200, init_state("session-1", "expired"))}, {kCancelPath, Fault::reply(200, init_state("session-1", "cancelled"))}},
       nullptr, both},
      {"cancelled, then cancelled again",
       {{kStartPath, Fault::reply(200, init_state("session-1", "cancelled"))}, {kCancelPath, Fault::reply(200, init_state("session-1", "cancelled"))}},
       nullptr, both},
      {"cancel answers expired",
       {{kStartPath, Fault::reply(200, init_state("session-1", "expired"))}, {kCancelPath, Fault::reply(200, init_state("session-1", "expired"))}},
       "未能确认初始化已取消，请重试", both},
      {"cancel speaks of another session", {{kCancelPath, Fault::reply(200, init_state("other", "cancelled"))}},
       "未能确认初始化已取消，请重试", both},
      {"cancel refused", {{kCancelPath, Fault::reply(500, "{}")}}, "同步请求失败", both},
  };
  for (const auto& c : cases) {
    // Stored again for each case, because a successful one before it has removed the session.
    store(pending_);
    service_->clear_requests();
    for (const auto& [path, fault] : c.faults) service_->fail_next(path, fault);
    const auto events_before = app_->events().size();

    const auto reply = cancel();
    // Only the session may disappear: the token, the counters and the rest of the account must
    // come through unchanged.
    auto expected = pending_;
    if (c.error == nullptr) {
      expected.initialization.reset();
      EXPECT_TRUE(reply.starts_with("ok ")) << c.name << ": " << reply;
      // Cases that succeed after a refused one also show that success clears the remembered error.
      EXPECT_NE(reply.find(R"("initializing":false,"error":null)"), std::string::npos) << c.name << ": " << reply;
    } else {
      EXPECT_EQ(reply, "err \"" + std::string(c.error) + "\"") << c.name;
      // The error reply carries only the message, so the status is built separately: the session
      // must still count as pending and the refusal must be remembered.
      auto status = build_sync_status(*app_, std::nullopt);
      ASSERT_TRUE(status);
      EXPECT_TRUE(status->initializing) << c.name;
      EXPECT_EQ(status->error, c.error) << c.name;
    }
    EXPECT_EQ(account(), expected) << c.name;
    EXPECT_EQ(paths(), c.requests) << c.name;
    // Exactly one event is sent per cancel, whether it succeeds or is refused.
    ASSERT_EQ(app_->events().size(), events_before + 1) << c.name;
  }
}

TEST_F(CancelInitTest, TheRequestsCarryTheSessionTheSnapshotsBatchCountAndTheToken) {
  store(pending_);
  ASSERT_TRUE(cancel().starts_with("ok "));
  const auto requests = service_->requests();
  ASSERT_EQ(requests.size(), 2u);
  // The batch count comes from splitting the stored snapshot, here one change and so one batch.
  // Only the start request carries it.
  EXPECT_EQ(requests[0].body, R"({"batchCount":1,"deviceId":"dev-1","sessionId":"session-1"})");
  EXPECT_EQ(requests[1].body, R"({"deviceId":"dev-1","sessionId":"session-1"})");
  for (const auto& request : requests) EXPECT_EQ(request.header("Authorization"), "Bearer token-1");
  EXPECT_EQ(service_->init_session_of(ann_)->status, "cancelled");
  // Nothing is pending any more.
  EXPECT_EQ(cancel(), "err \"没有进行中的首次上传\"");
}

// A bound account without a session and a missing account are refused with different messages, and
// neither may reach the service.
TEST_F(CancelInitTest, RefusedWithoutAPendingSessionBeforeAnyRequest) {
  auto unbound = pending_;
  unbound.initialization.reset();
  store(unbound);
  EXPECT_EQ(cancel(), "err \"没有进行中的首次上传\"");
  sql("DELETE FROM app_settings WHERE setting_key = 'sync_account:user-1'");
  EXPECT_EQ(cancel(), "err \"请先登录同步账号\"");
  EXPECT_TRUE(service_->requests().empty());
}

// The command must look at the local state again once the service has answered, and drop the
// session only if the same user, account and session are still there.
TEST_F(CancelInitTest, WhatChangedLocallyDuringTheRequestsKeepsTheSession) {
  struct Case {
    const char* name;
    std::string change;  // SQL run while the cancel request is in flight
    const char* error;
  };
  auto other_session = pending_;
  other_session.initialization->session_id = "session-2";
  auto text_of = [](const SyncAccount& account) { return *write_sync_account_text(account); };
  const Case cases[] = {
      {"the local user switched", "UPDATE app_settings SET setting_value = 'user-2' WHERE setting_key = 'active_user_id'",
       "本地账号已切换，请重新操作"},
      {"the local user signed out", "DELETE FROM app_settings WHERE setting_key = 'active_user_id'", "本地账号已切换，请重新操作"},
      {"the account is gone", "DELETE FROM app_settings WHERE setting_key = 'sync_account:user-1'", "同步账号已变化"},
      {"another session replaced it",
       "UPDATE app_settings SET setting_value = '" + text_of(other_session) + "' WHERE setting_key = 'sync_account:user-1'",
       "同步账号或初始化会话已变化，请重新操作"},
  };
  for (const auto& c : cases) {
    store(pending_);
    service_->on_request([&](const testing::RecordedRequest& request) {
      // The change waits for the cancel request, so start still runs against the original state
      // and the command is already past its first checks.
      if (request.target == kCancelPath) sql(c.change);
    });
    EXPECT_EQ(cancel(), "err \"" + std::string(c.error) + "\"") << c.name;
    // The callback refers to this case's variables, so it is removed before they go out of scope.
    service_->on_request(nullptr);
    // Brings back the active user for the next case, whether its row was changed or deleted.
    sql("INSERT OR REPLACE INTO app_settings VALUES ('active_user_id', 'user-1')");
    // Only the two user cases leave the account row alone; the others change or delete it
    // themselves, so there is nothing to compare.
    if (std::string(c.name).starts_with("the local user")) EXPECT_EQ(account(), pending_) << c.name;
    // The double's session is cancelled now; start afresh.
    service_->set_init_status(ann_, "cancelled");
  }
}

// The cancel writes the account back as it reads it: a token stored in the clear is sealed there.
TEST_F(CancelInitTest, DroppingTheSessionSealsATokenStoredInTheClear) {
  // Writes the row directly as text instead of through store(), which leaves the token readable;
  // the check below confirms that starting point.
  sql("INSERT OR REPLACE INTO app_settings VALUES ('sync_account:user-1', '" + *write_sync_account_text(pending_) + "')");
  ASSERT_EQ(parse_json(stored_account())->at("token"), "token-1");
  EXPECT_TRUE(cancel().starts_with("ok ")) << stored_account();
  EXPECT_NE(parse_json(stored_account())->at("token"), "token-1");
  auto dropped = pending_;
  dropped.initialization.reset();
  // The stored text has changed, yet reading the account still yields the original token, so
  // sealing loses nothing.
  EXPECT_EQ(account(), dropped);
  EXPECT_EQ(service_->requests().at(0).header("Authorization"), "Bearer token-1");
}

}  // namespace
}  // namespace tessoly::sync
