/*
 * Drives the sync_unbind command against the service double and checks what it touches: the stored
 * account, the logout request, the emitted sync:state event and the remembered sync failure. Each
 * test first puts an account row in the store, or leaves it out, then invokes the command by name
 * and compares its reply with a fixed text. Successful runs end with no row stored, whatever the
 * service answers; refused runs must leave the row as it was and send and emit nothing.
 */
#include "sync/unbind.hpp"

#include <gtest/gtest.h>

#include "support/invoke.hpp"
#include "sync/account_store.hpp"
#include "sync/status.hpp"
#include "sync_store_fixture.hpp"

namespace tessoly::sync {
namespace {

using testing::Fault;

constexpr const char* kLogoutPath = "/api/v1/auth/logout";
// Compared as plain text, so field order and every null count: a change to the status fields has
// to be made here too.
constexpr const char* kUnboundStatus =
    R"(ok {"configured":true,"bound":false,"username":"","remoteEmpty":null,"lastSyncAt":null,"pendingCount":0,)"
    R"("needsReauth":false,"syncing":false,"initializing":false,"error":null,"refusedCount":0})";

class UnbindTest : public testing::SyncStoreTest {
 protected:
  void TearDown() override {
    // The clearing call takes no app, so the failure is not tied to the fixture's own; left in
    // place, an "earlier" recorded here could show up in a later test.
    clear_last_sync_failure();
    SyncStoreTest::TearDown();
  }
  void store(const SyncAccount& account) {
    auto conn = open();
    ASSERT_TRUE(write_sync_account(conn, kOwner, account));
  }
  std::vector<std::string> logouts() {
    std::vector<std::string> bearers;
    for (const auto& request : service_->requests()) {
      EXPECT_EQ(request.method + " " + request.target, std::string("POST ") + kLogoutPath);
      EXPECT_TRUE(request.body.empty());
      bearers.push_back(request.header("Authorization").value_or("<none>"));
    }
    return bearers;
  }
  void switch_to(const char* owner) {
    sql(std::string("UPDATE app_settings SET setting_value = '") + owner + "' WHERE setting_key = 'active_user_id'");
  }
  // Reads the failure through the status, which is built for the active user, so call switch_to
  // first to choose whose view is checked.
  std::optional<std::string> error_of_active_user() {
    auto status = build_sync_status(*app_, std::nullopt);
    EXPECT_TRUE(status) << status.error();
    return status ? status->error : std::nullopt;
  }
};

TEST_F(UnbindTest, DeletesTheAccountTellsTheServiceOnceAndForgetsTheFailure) {
  struct Case {
    const char* name;
    std::optional<SyncAccount> stored;
    std::vector<std::string> bearers;  // of the logout requests sent
  };
  const Case cases[] = {
      {"bound account", SyncAccount{"s-1", "ann", "tok", 7, 5, true, std::nullopt}, {"Bearer tok"}},
      {"signed in but not bound", SyncAccount{"s-1", "ann", "tok", 0, std::nullopt, false, std::nullopt}, {"Bearer tok"}},
      {"empty token sends nothing", SyncAccount{"s-1", "ann", "", 0, std::nullopt, true, std::nullopt}, {}},
      {"no account", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    if (c.stored) store(*c.stored);
    // A failure recorded for the other local user is emptied too.
    switch_to(kOtherOwner);
    (void)finish_sync(*app_, local_sync_error("earlier"));
    switch_to(kOwner);
    // Requests are emptied for each case, while events keep piling up and are therefore compared
    // by count.
    service_->clear_requests();
    const auto events_before = app_->events().size();

    EXPECT_EQ(testing::invoke_text(app_, "sync_unbind"), kUnboundStatus) << c.name;
    EXPECT_EQ(stored_account(), "<no row>") << c.name;
    EXPECT_EQ(logouts(), c.bearers) << c.name;
    const auto events = app_->events();
    ASSERT_EQ(events.size(), events_before + 1) << c.name;
    // The event carries the same status as the reply: substr(3) drops the leading "ok " and leaves
    // the JSON.
    EXPECT_EQ(events.back(), (std::pair<std::string, std::string>("sync:state", std::string(kUnboundStatus).substr(3)))) << c.name;
    switch_to(kOtherOwner);
    EXPECT_EQ(error_of_active_user(), std::nullopt) << c.name;
    switch_to(kOwner);
  }
}

TEST_F(UnbindTest, TheLogoutsOutcomeIsIgnored) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
  };
  const Case cases[] = {
      {"refused with 401", [&] { service_->fail_next(kLogoutPath, Fault::reply(401, R"({"error":{"code":"unauthorized","message":"x"}})")); }},
      {"connection dropped", [&] { service_->fail_next(kLogoutPath, Fault::close_before_status()); }},
      {"times out", [&] {
         // Keeps the stalled reply from holding the test for the normal limit.
         set_sync_time_limit_for_testing(std::chrono::milliseconds(200));
         service_->fail_next(kLogoutPath, Fault::stall_after_headers());
       }},
      {"no service origin", [] { unsetenv("TESSOLY_SYNC_SERVICE_ORIGIN"); }},
  };
  for (const auto& c : cases) {
    store(SyncAccount{"s-1", "ann", "tok", 7, 5, true, std::nullopt});
    c.arrange();
    const auto reply = testing::invoke_text(app_, "sync_unbind");
    // The match stops before the value of configured, since one case takes the service origin
    // away.
    EXPECT_TRUE(reply.starts_with(R"(ok {"configured":)")) << c.name << ": " << reply;
    EXPECT_NE(reply.find(R"("bound":false)"), std::string::npos) << c.name;
    EXPECT_EQ(stored_account(), "<no row>") << c.name;
    // The environment and the time limit outlive a case, so both are put back before the next one.
    setenv("TESSOLY_SYNC_SERVICE_ORIGIN", service_->origin().c_str(), 1);
    set_sync_time_limit_for_testing(std::nullopt);
  }
}

TEST_F(UnbindTest, APendingFirstUploadIsRefusedAndLeavesEverything) {
  // The SyncInitialization in the last field is what marks a first upload as unfinished and makes
  // the command refuse.
  const SyncAccount pending{"s-1", "ann", "tok", 0, std::nullopt, false, SyncInitialization{"session-1", {}, {}}};
  store(pending);
  (void)finish_sync(*app_, local_sync_error("earlier"));
  const auto text = stored_account();
  const auto events_before = app_->events().size();

  EXPECT_EQ(testing::invoke_text(app_, "sync_unbind"), "err \"首次上传尚未完成，请先继续或取消初始化\"");
  EXPECT_EQ(stored_account(), text);
  EXPECT_TRUE(service_->requests().empty());
  EXPECT_EQ(app_->events().size(), events_before);
  EXPECT_EQ(error_of_active_user(), "earlier");
}

TEST_F(UnbindTest, ADamagedAccountCountsAsNone) {
  // The JSON breaks off after a key, so no token can be read from it: the row is deleted but no
  // logout is sent.
  sql("INSERT INTO app_settings (setting_key, setting_value) VALUES ('sync_account:user-1', '{\"serverUserId\":')");
  EXPECT_EQ(testing::invoke_text(app_, "sync_unbind"), kUnboundStatus);
  EXPECT_EQ(stored_account(), "<no row>");
  EXPECT_TRUE(service_->requests().empty());
  // A second unbinding behaves like one with nothing stored.
  EXPECT_EQ(testing::invoke_text(app_, "sync_unbind"), kUnboundStatus);
}

TEST_F(UnbindTest, RefusalsBeforeTheDeleteEmitNothing) {
  store(SyncAccount{"s-1", "ann", "tok", 7, 5, true, std::nullopt});
  sql("DELETE FROM app_settings WHERE setting_key = 'active_user_id'");
  EXPECT_EQ(testing::invoke_text(app_, "sync_unbind"), "err \"当前未登录，请重新登录\"");
  EXPECT_TRUE(app_->events().empty());
  EXPECT_TRUE(service_->requests().empty());
  switch_to(kOwner);
  EXPECT_NE(stored_account(), "<no row>");
}

}  // namespace
}  // namespace tessoly::sync
