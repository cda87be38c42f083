/*
 * Runs the sign-in and registration commands through the app's text interface against a local HTTP
 * double. The tests compare the reply, the account row in the data folder, the emitted events and
 * the requests the double recorded. A test may first store an account, queue a fault for one path
 * or change the settings, and then calls login(). The double numbers its tokens from token-1, so
 * the expected token depends on how many sign-ins it has granted so far.
 */
#include "sync/sign_in.hpp"

#include <gtest/gtest.h>

#include "common/json_writer.hpp"
#include "support/invoke.hpp"
#include "sync/account_store.hpp"
#include "sync/status.hpp"
#include "sync_store_fixture.hpp"

namespace tessoly::sync {
namespace {

using testing::Fault;

constexpr const char* kLoginPath = "/api/v1/auth/login";
constexpr const char* kStatePath = "/api/v1/tessoly/sync/state";

class SignInTest : public testing::SyncStoreTest {
 protected:
  void SetUp() override {
    SyncStoreTest::SetUp();
    // The double picks the user id, so expectations compare with ann_ instead of a literal.
    ann_ = service_->add_user("ann", "pw");
  }
  void TearDown() override {
    // The last failure is kept outside app_, so without this call it could show up in the status
    // of a later test.
    clear_last_sync_failure();
    SyncStoreTest::TearDown();
  }
  // Returns the reply as text: "ok " and the status JSON, or "err " and the quoted message. `name`
  // chooses between signing in and registering, which take the same arguments.
  std::string login(const char* name = "sync_login", const char* username = "ann", const char* password = "pw") {
    const Json args = {{"input", {{"username", username}, {"password", password}}}};
    return testing::invoke_text(app_, name, dump_compact(args));
  }
  // A read has three outcomes: an account, no account, or an error for a row that can't be read.
  // The error fails the test here and then comes back as nullopt.
  std::optional<SyncAccount> account(const char* owner = kOwner) {
    auto conn = open();
    auto stored = read_sync_account(conn, owner);
    EXPECT_TRUE(stored) << stored.error();
    return stored ? *stored : std::nullopt;
  }
  // A failed ASSERT leaves only this helper; the calling test runs on.
  void store(const SyncAccount& stored) {
    auto conn = open();
    ASSERT_TRUE(write_sync_account(conn, kOwner, stored));
  }
  std::vector<std::string> targets() {
    std::vector<std::string> all;
    for (const auto& request : service_->requests()) all.push_back(request.method + " " + request.target);
    return all;
  }

  std::string ann_;
};

TEST_F(SignInTest, FirstSignInStoresAnUnboundAccountAndReportsRemoteState) {
  const std::string reply = login();
  // The reply is compared as one string, so key order and the keys written as null are part of
  // what is checked.
  EXPECT_EQ(reply,
            R"(ok {"configured":true,"bound":false,"username":"ann","remoteEmpty":true,"lastSyncAt":null,"pendingCount":0,)"
            R"("needsReauth":false,"syncing":false,"initializing":false,"error":null,"refusedCount":0})");
  // The fields are service user id, username, token, cursor, last sync, bound and pending first
  // upload.
  EXPECT_EQ(account(), (SyncAccount{ann_, "ann", "token-1", 0, std::nullopt, false, std::nullopt}));
  // account() returns the readable token, while the raw row must not contain it in plain text.
  EXPECT_EQ(stored_account().find("token-1"), std::string::npos);

  const auto requests = service_->requests();
  ASSERT_EQ(requests.size(), 2u);
  // The login body must carry the same device id that the data folder holds, so it is read back
  // rather than spelled out.
  const auto device = value("SELECT setting_value FROM app_settings WHERE setting_key = 'sync_device_id'");
  EXPECT_EQ(requests[0].method + " " + requests[0].target, "POST /api/v1/auth/login");
  EXPECT_EQ(requests[0].body, "{\"deviceId\":\"" + device +
                                  "\",\"deviceName\":\"Tessoly桌面端\",\"password\":\"pw\",\"platform\":\"windows\",\"username\":\"ann\"}");
  // No token exists yet at login; the /state request then uses the one just issued.
  EXPECT_EQ(requests[0].header("Authorization"), std::nullopt);
  EXPECT_EQ(requests[1].method + " " + requests[1].target, "GET /api/v1/tessoly/sync/state");
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer token-1");

  ASSERT_EQ(app_->events().size(), 1u);
  // The event carries the same JSON as the reply, which only adds the "ok " prefix.
  EXPECT_EQ("ok " + app_->events()[0].second, reply);
  EXPECT_EQ(app_->events()[0].first, "sync:state");
}

TEST_F(SignInTest, RegistrationDiffersOnlyInItsPath) {
  EXPECT_TRUE(login("sync_register", "bob", "").starts_with(R"(ok {"configured":true,"bound":false,"username":"bob",)"));
  // Checked before the second registration, which would add another request. That one is refused
  // because the double now knows bob, and its message reaches the reply unchanged.
  EXPECT_EQ(targets(), (std::vector<std::string>{"POST /api/v1/auth/register", "GET /api/v1/tessoly/sync/state"}));
  EXPECT_EQ(login("sync_register", "bob", ""), "err \"用户名已存在\"");
}

TEST_F(SignInTest, TheStoredAccountDecidesWhatIsKeptOrRefused) {
  const SyncInitialization session{"s-1", {}, {}};
  struct Case {
    const char* name;
    SyncAccount before;
    const char* outcome;  // "ok" or the error
    std::optional<SyncAccount> after;  // with the new token when "ok"
    std::vector<std::string> requests;
  };
  // The two lists tell whether /state was asked after the login: a refusal, or a first upload
  // still pending, ends with the login request.
  const std::vector<std::string> both = {"POST /api/v1/auth/login", "GET /api/v1/tessoly/sync/state"};
  const std::vector<std::string> login_only = {"POST /api/v1/auth/login"};
  const Case cases[] = {
      {"same user while bound keeps binding, cursor and last sync", {ann_, "old", "old-token", 42, 5, true, std::nullopt}, "ok",
       SyncAccount{ann_, "ann", "token-1", 42, 5, true, std::nullopt}, both},
      {"same user with a pending first upload does not ask /state", {ann_, "old", "t", 3, std::nullopt, false, session}, "ok",
       SyncAccount{ann_, "ann", "token-1", 3, std::nullopt, false, session}, login_only},
      {"another user while unbound starts anew", {"user-9", "zed", "t", 9, 8, false, std::nullopt}, "ok",
       SyncAccount{ann_, "ann", "token-1", 0, std::nullopt, false, std::nullopt}, both},
      {"another user while bound is refused after the request", {"user-9", "zed", "t", 9, 8, true, std::nullopt},
       "请先完成或取消当前账号的同步绑定", SyncAccount{"user-9", "zed", "t", 9, 8, true, std::nullopt}, login_only},
      {"another user with a pending first upload is refused", {"user-9", "zed", "t", 9, std::nullopt, false, session},
       "请先完成或取消当前账号的同步绑定", SyncAccount{"user-9", "zed", "t", 9, std::nullopt, false, session}, login_only},
  };
  int issued = 0;  // the double numbers its tokens; a refused sign-in was issued one too
  for (const auto& c : cases) {
    // Overwrites what the previous row left behind, and the request list is emptied so that
    // targets() covers this row alone.
    store(c.before);
    service_->clear_requests();
    const auto reply = login();
    ++issued;
    // A success is reduced to "ok" because its JSON is checked elsewhere; an error is compared
    // whole.
    EXPECT_EQ(reply.starts_with("ok ") ? "ok" : reply,
              std::string(c.outcome) == "ok" ? "ok" : "err \"" + std::string(c.outcome) + "\"")
        << c.name;
    auto after = c.after;
    // The rows spell token-1, which is right only for the first: the third row is the third login
    // and expects token-3.
    if (std::string(c.outcome) == "ok") after->token = "token-" + std::to_string(issued);
    EXPECT_EQ(account(), after) << c.name;
    EXPECT_EQ(targets(), c.requests) << c.name;
    // With /state not asked, remoteEmpty is unknown and must be null, not false.
    if (c.before.initialization && reply.starts_with("ok ")) {
      EXPECT_NE(reply.find(R"("remoteEmpty":null)"), std::string::npos) << c.name;
      EXPECT_NE(reply.find(R"("initializing":true)"), std::string::npos) << c.name;
    }
  }
}

// In the two /state rows the login itself succeeds and yields a token, so they show that the
// account is written only after /state has answered.
TEST_F(SignInTest, RepliesOfTheWrongShapeStoreNothing) {
  struct Case {
    const char* name;
    const char* path;
    Fault fault;
    const char* reply;  // the command's reply
  };
  const Case cases[] = {
      {"no token", kLoginPath, Fault::reply(200, R"({"user":{"id":"u","username":"x"}})"), "err \"账号响应缺少令牌\""},
      {"numeric token", kLoginPath, Fault::reply(200, R"({"token":5,"user":{"id":"u"}})"), "err \"账号响应缺少令牌\""},
      {"no user", kLoginPath, Fault::reply(200, R"({"token":"t"})"), "err \"账号响应无效\""},
      {"numeric user id", kLoginPath, Fault::reply(200, R"({"token":"t","user":{"id":1}})"), "err \"账号响应无效\""},
      {"204 to /login", kLoginPath, Fault::reply(204, ""), "err \"账号响应无效\""},
      {"wrong password is the service's message", kLoginPath,
       Fault::reply(401, R"({"error":{"code":"invalid_credentials","message":"用户名或密码错误"}})"), "err \"用户名或密码错误\""},
      {"a token that would end its header line", kLoginPath,
       Fault::reply(200, R"({"token":"t\r\nX-Injected: 1","user":{"id":"u","username":"x"}})"),
       "err \"同步服务返回的令牌无效，请重新登录同步账号\""},
      {"/state unreachable", kStatePath, Fault::close_before_status(), "err \"无法连接同步服务，请检查网络后重试\""},
      {"/state refused", kStatePath, Fault::reply(500, "{}"), "err \"同步请求失败\""},
  };
  for (const auto& c : cases) {
    // The fault serves one request and is used up by the login below, so no row inherits it.
    service_->fail_next(c.path, c.fault);
    EXPECT_EQ(login(), c.reply) << c.name;
    EXPECT_EQ(stored_account(), "<no row>") << c.name;
  }
  // The last failure is shown with the status, and only a token code asks to sign in again.
  service_->fail_next(kLoginPath, Fault::reply(401, R"({"message":"expired"})"));
  // A 401 that names no code, only a message, still counts as a reason to sign in again.
  EXPECT_EQ(login(), "err \"expired\"");
  EXPECT_NE(app_->events().back().second.find(R"("needsReauth":true,"syncing":false,"initializing":false,"error":"expired")"),
            std::string::npos);
}

// An empty token and id are accepted as strings, a numeric username becomes empty, a remoteEmpty
// that is no boolean becomes null, and the extra key is ignored.
TEST_F(SignInTest, OddButValidReplies) {
  service_->fail_next(kLoginPath, Fault::reply(200, R"({"token":"","user":{"id":"","username":7},"extra":1})"));
  service_->fail_next(kStatePath, Fault::reply(200, R"({"remoteEmpty":"yes"})"));
  EXPECT_EQ(login(),
            R"(ok {"configured":true,"bound":false,"username":"","remoteEmpty":null,"lastSyncAt":null,"pendingCount":0,)"
            R"("needsReauth":false,"syncing":false,"initializing":false,"error":null,"refusedCount":0})");
  EXPECT_EQ(account(), (SyncAccount{"", "", "", 0, std::nullopt, false, std::nullopt}));
}

TEST_F(SignInTest, ALocalUserSwitchedMidRequestStoresNothing) {
  // The double runs this hook after reading the request and before answering it, so the local user
  // changes while the command waits for /state.
  service_->on_request([this](const testing::RecordedRequest& request) {
    if (request.target == kStatePath) sql("UPDATE app_settings SET setting_value = 'user-2' WHERE setting_key = 'active_user_id'");
  });
  EXPECT_EQ(login(), "err \"本地账号已切换，请重新登录同步账号\"");
  // Neither the user who began the sign-in nor the one now active may receive the account.
  EXPECT_EQ(stored_account(kOwner), "<no row>");
  EXPECT_EQ(stored_account(kOtherOwner), "<no row>");
  // The failure belongs to the user now signed in.
  auto status = build_sync_status(*app_, std::nullopt);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->error, "本地账号已切换，请重新登录同步账号");
}

TEST_F(SignInTest, SigningInAgainReplacesAnUnusableKeyFile) {
  const auto key = config_dir() / "app.tessoly.desktop" / "sync-token.key";
  ASSERT_TRUE(login().starts_with("ok "));
  // The key is 32 bytes long, as checked below; cutting off one byte makes it unusable while the
  // file still exists.
  std::filesystem::resize_file(key, 31);
  EXPECT_NE(account()->token, "token-1");  // what was sealed under it reads no more

  // Replacing the key is no failure: the reply must end with a null error.
  const std::string reply = login();
  EXPECT_TRUE(reply.starts_with("ok ") && reply.ends_with(R"("error":null,"refusedCount":0})")) << reply;
  EXPECT_EQ(std::filesystem::file_size(key), 32u);
  EXPECT_EQ(account()->token, "token-2");
}

TEST_F(SignInTest, RefusedBeforeTheServiceIsAsked) {
  // rfind with position 0 tests for a prefix, so the rest of the message stays open.
  EXPECT_EQ(testing::invoke_text(app_, "sync_login", R"({"input":{"username":"ann"}})").rfind("err \"invalid args 'input' for command 'sync_login'", 0), 0u);
  EXPECT_TRUE(app_->events().empty());
  // Each refusal has a single cause: first the origin is missing while a user is signed in, then
  // the origin is restored and the user removed.
  unsetenv("TESSOLY_SYNC_SERVICE_ORIGIN");
  EXPECT_EQ(login(), "err \"未配置同步服务\"");
  sql("DELETE FROM app_settings WHERE setting_key = 'active_user_id'");
  setenv("TESSOLY_SYNC_SERVICE_ORIGIN", service_->origin().c_str(), 1);
  EXPECT_EQ(login(), "err \"当前未登录，请重新登录\"");
  // Covers all three refusals above, since the list is never cleared in this test.
  EXPECT_TRUE(service_->requests().empty());
}

}  // namespace
}  // namespace tessoly::sync
