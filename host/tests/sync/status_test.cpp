/*
 * Calls build_sync_status and finish_sync directly, without a request to the service. fail_with()
 * hands an error to finish_sync, which records it for the signed-in user, emits the status as an
 * event and returns the message; a later build_sync_status shows what was recorded. That record
 * outlives a single test, so teardown clears it.
 */
#include "sync/status.hpp"

#include <gtest/gtest.h>


#include "sync/account_store.hpp"
#include "sync_store_fixture.hpp"

namespace tessoly::sync {
namespace {

class SyncStatusTest : public testing::SyncStoreTest {
 protected:
  void TearDown() override {
    clear_last_sync_failure();
    SyncStoreTest::TearDown();
  }
  // The "error " prefix keeps a failed build apart from any status JSON. Passing nullopt leaves
  // remoteEmpty null.
  std::string status_text() {
    auto status = build_sync_status(*app_, std::nullopt);
    return status ? sync_status_json(*status) : "error " + status.error();
  }
  // Returns the message after finish_sync has had the chance to rewrite it, as it does for clock
  // skew.
  std::string fail_with(SyncError error) {
    auto result = finish_sync(*app_, std::unexpected(std::move(error)));
    return result ? "unexpected success" : result.error();
  }
  // An UPDATE needs the row to exist; after the row has been deleted, a test has to insert it
  // again.
  void sign_in_as(const char* owner) { sql(std::string("UPDATE app_settings SET setting_value = '") + owner + "' WHERE setting_key = 'active_user_id'"); }
};

TEST_F(SyncStatusTest, WithoutAnAccountEveryKeyIsWrittenInOrder) {
  // One waiting change for each local user: pendingCount must be 1, not 2.
  sql("INSERT INTO sync_outbox VALUES ('user-1','task','t',1), ('user-2','task','t',1)");
  EXPECT_EQ(status_text(),
            R"({"configured":true,"bound":false,"username":"","remoteEmpty":null,"lastSyncAt":null,"pendingCount":1,)"
            R"("needsReauth":false,"syncing":false,"initializing":false,"error":null,"refusedCount":0})");
  // An origin that no request could use is not configured.
  setenv("TESSOLY_SYNC_SERVICE_ORIGIN", "https://[::1", 1);
  EXPECT_TRUE(status_text().starts_with(R"({"configured":false,)")) << status_text();
  unsetenv("TESSOLY_SYNC_SERVICE_ORIGIN");
  EXPECT_TRUE(status_text().starts_with(R"({"configured":false,)")) << status_text();
}

TEST_F(SyncStatusTest, ReadsTheStoredAccount) {
  auto conn = open();
  SyncAccount account{"srv", "ann", "tok", 3, 1234, true, SyncInitialization{"s", {}, {}}};
  ASSERT_TRUE(write_sync_account(conn, kOwner, account));
  // remoteEmpty comes from this argument, not from the stored account.
  auto status = build_sync_status(*app_, true);
  ASSERT_TRUE(status);
  EXPECT_EQ(sync_status_json(*status),
            R"({"configured":true,"bound":true,"username":"ann","remoteEmpty":true,"lastSyncAt":1234,"pendingCount":0,)"
            R"("needsReauth":false,"syncing":false,"initializing":true,"error":null,"refusedCount":0})");
  // The text null is valid JSON but no account, and it must be reported as damage rather than as
  // "not signed in at the service".
  sql("UPDATE app_settings SET setting_value = 'null' WHERE setting_key = 'sync_account:user-1'");
  EXPECT_EQ(status_text(), "error " + std::string(kDamagedAccountMessage));
  // The damaged row is still there, so this message shows that the missing user is noticed first.
  sql("DELETE FROM app_settings WHERE setting_key = 'active_user_id'");
  EXPECT_EQ(status_text(), "error 当前未登录，请重新登录");
}

TEST_F(SyncStatusTest, AFailureIsShownToItsOwnUserWithReauthOnlyForTokenCodes) {
  struct Case {
    const char* code;
    bool needs_reauth;
  };
  // Nothing is cleared between rows, so network_error after unauthorized also shows that the
  // reauth flag is replaced. The capitalised code shows that case matters.
  for (const Case c : {Case{"token_expired", true}, Case{"unauthorized", true}, Case{"network_error", false},
                       Case{"local_error", false}, Case{"Unauthorized", false}}) {
    EXPECT_EQ(fail_with(SyncError{c.code, "m", std::nullopt}), "m");
    const auto status = build_sync_status(*app_, std::nullopt);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->error, "m") << c.code;
    EXPECT_EQ(status->needs_reauth, c.needs_reauth) << c.code;
    // The event carries the same status.
    ASSERT_FALSE(app_->events().empty());
    EXPECT_EQ(app_->events().back(), (std::pair<std::string, std::string>{"sync:state", sync_status_json(*status)}));
  }
  // The last failure still belongs to user-1, so user-2 must see a null error.
  sign_in_as(kOtherOwner);
  EXPECT_TRUE(status_text().ends_with(R"("needsReauth":false,"syncing":false,"initializing":false,"error":null,"refusedCount":0})"));

  // A success of user-2 empties the slot for user-1 too, and its own status carries no error.
  SyncStatus stale;
  stale.error = "old";
  stale.needs_reauth = true;
  auto done = finish_sync(*app_, stale);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->error, std::nullopt);
  EXPECT_FALSE(done->needs_reauth);
  sign_in_as(kOwner);
  EXPECT_TRUE(status_text().ends_with(R"("error":null,"refusedCount":0})"));
}

TEST_F(SyncStatusTest, ClockSkewIsRewrittenOnlyWithAServerTime) {
  // The time is in milliseconds and the trailing 999 is dropped, not rounded up. The text is in
  // local time, so this expects the tests to run in UTC.
  EXPECT_EQ(fail_with(SyncError{"clock_skew", "skewed", 1767323045999}), "请校准系统时间后重试，服务器时间为 2026-01-02 03:04:05");
  // One millisecond before the epoch must round down to 23:59:59; rounding toward zero would give
  // 00:00:00 of the next day.
  EXPECT_EQ(fail_with(SyncError{"clock_skew", "skewed", -1}), "请校准系统时间后重试，服务器时间为 1969-12-31 23:59:59");
  EXPECT_EQ(fail_with(SyncError{"clock_skew", "skewed", std::nullopt}), "skewed");
  EXPECT_EQ(fail_with(SyncError{"sync_error", "skewed", 1767323045999}), "skewed");
  // Shanghai is eight hours ahead, which turns 03:04:05 into 11:04:05.
  testing::ScopedTimeZone shanghai("Asia/Shanghai");
  EXPECT_EQ(fail_with(SyncError{"clock_skew", "skewed", 1767323045000}), "请校准系统时间后重试，服务器时间为 2026-01-02 11:04:05");
}

TEST_F(SyncStatusTest, WithoutASignedInUserAFailureIsNeitherRecordedNorEmitted) {
  sql("DELETE FROM app_settings WHERE setting_key = 'active_user_id'");
  EXPECT_EQ(fail_with(SyncError{"token_expired", "m", std::nullopt}), "m");
  EXPECT_TRUE(app_->events().empty());
  // With user-1 back, a null error proves that the failure was not kept for whoever signs in next.
  sql("INSERT INTO app_settings VALUES ('active_user_id', 'user-1')");
  EXPECT_TRUE(status_text().ends_with(R"("error":null,"refusedCount":0})"));
}

}  // namespace
}  // namespace tessoly::sync
