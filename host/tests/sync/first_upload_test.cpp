/*
 * Drives the first upload of an installation's data against a service double and checks both the
 * requests sent and the state left behind. An upload stores a session with a snapshot in the
 * account, then sends start, the numbered batches and complete, and finally pulls from cursor 0.
 * The session is cleared after that pull succeeds, so a failure at an earlier step leaves it for
 * the next try. Tests provoke such failures with one-shot faults, then read the recorded requests,
 * the service's feed and the local database.
 */
#include "sync/first_upload.hpp"

#include <gtest/gtest.h>

#include "common/json_writer.hpp"
#include "sync/run.hpp"
#include "sync_run_fixture.hpp"
#include "sync_store_fixture.hpp"

namespace tessoly::sync {
namespace {

using testing::Fault;
using testing::Installation;

// This is the common prefix of the three paths below it; steps() cuts it off to get short names
// such as "start".
constexpr const char* kInit = "/api/v1/tessoly/sync/init/";
constexpr const char* kStart = "/api/v1/tessoly/sync/init/start";
constexpr const char* kBatch = "/api/v1/tessoly/sync/init/batch";
constexpr const char* kComplete = "/api/v1/tessoly/sync/init/complete";
constexpr const char* kPull = "/api/v1/tessoly/sync/pull";

// Builds the body of a start or completion reply, so that a test can alter one member at a time.
// The received list holds batch indexes, counted from 0.
std::string init_state(const std::string& session, const std::string& status, std::uint64_t batches, Json received) {
  return dump_compact(Json{{"sessionId", session}, {"status", status}, {"batchCount", batches}, {"received", std::move(received)}});
}

class FirstUploadTest : public testing::SyncStoreTest {
 protected:
  // Signing in makes requests of its own. Clearing them afterwards makes requests()[0] the first
  // request of the upload under test.
  void SetUp() override {
    SyncStoreTest::SetUp();
    ann_ = service_->add_user("ann", "pw");
    a_.sign_in();
    service_->clear_requests();
  }
  // The hook set by drop_batch holds a pointer to this fixture, so it is removed before the base
  // class tears down. The recorded failure is cleared through a free function, as it does not
  // belong to the fixture.
  void TearDown() override {
    service_->on_request(nullptr);
    clear_last_sync_failure();
    SyncStoreTest::TearDown();
  }
  // A read error and a missing account both come back as nullopt, but the read error is also
  // recorded as a test failure.
  std::optional<SyncAccount> account(Installation& at) {
    auto conn = at.open();
    auto stored = read_sync_account(conn, "user-1");
    EXPECT_TRUE(stored) << stored.error();
    return stored ? *stored : std::nullopt;
  }
  // The init requests as "start", "batch 0", ..., "complete", and the pulls.
  std::vector<std::string> steps() {
    std::vector<std::string> all;
    for (const auto& request : service_->requests()) {
      // The batch path also starts with kInit, so it has to be tested first; otherwise the index
      // would be lost and each batch would read just "batch".
      if (request.target.starts_with(kBatch)) {
        all.push_back("batch " + std::to_string(parse_json(request.body)->at("index").get<int>()));
      } else if (request.target.starts_with(kInit)) {
        all.push_back(request.target.substr(std::string(kInit).size()));
      } else {
        // Keeps the query as well, which lets tests check the cursor and limit of a pull.
        all.push_back(request.target.substr(request.target.rfind('/') + 1));
      }
    }
    return all;
  }
  // The next request to /init/batch with this index is dropped before any status.
  void drop_batch(int index) {
    // The double calls a copy of the hook, so the flag lives outside it.
    auto dropped = std::make_shared<bool>(false);
    // Arming the fault from inside the hook aims it at the request being handled. Armed
    // beforehand, it would hit the first batch request, whatever its index.
    service_->on_request([this, index, dropped](const testing::RecordedRequest& request) {
      if (*dropped || !request.target.starts_with(kBatch) || parse_json(request.body)->at("index") != index) return;
      *dropped = true;
      service_->fail_next(kBatch, Fault::close_before_status());
    });
  }

  // The service's id for the user, needed to look up that user's feed and upload session.
  std::string ann_;
  Installation a_{dir_.path() / "a", "dev-a"};
};

TEST_F(FirstUploadTest, UploadSendsTheSnapshotUnderOneSessionThenPullsEverythingAndBinds) {
  a_.add_tasks(2);
  const auto reply = a_.bind_by("upload");
  EXPECT_TRUE(reply.starts_with(R"(ok {"configured":true,"bound":true,"username":"ann","remoteEmpty":null,"lastSyncAt":)")) << reply;
  EXPECT_NE(reply.find(R"("pendingCount":0,"needsReauth":false,"syncing":false,"initializing":false,"error":null,"refusedCount":0})"), std::string::npos);
  // The pull starts at cursor 0, so the installation receives its own upload back.
  EXPECT_EQ(steps(), (std::vector<std::string>{"start", "batch 0", "complete", "pull?cursor=0&limit=500"}));

  const auto requests = service_->requests();
  const auto start = parse_json(requests[0].body);
  const auto session = start->at("sessionId").get<std::string>();
  // One id has to appear in all three upload bodies; the comparisons below build their expected
  // text from this one.
  EXPECT_EQ(session.size(), 36u);
  EXPECT_EQ(requests[0].body, R"({"batchCount":1,"deviceId":"dev-a","sessionId":")" + session + "\"}");
  const auto batch = parse_json(requests[1].body);
  EXPECT_EQ(batch->at("changes").size(), 7u);  // two tasks and the five settings
  // Members are written in alphabetical order, so changes comes first and the text after its
  // closing bracket can be compared exactly without spelling out the changes.
  EXPECT_EQ(requests[1].body.substr(requests[1].body.find("],\"deviceId\"")),
            R"(],"deviceId":"dev-a","index":0,"sessionId":")" + session + "\"}");
  EXPECT_EQ(requests[2].body, R"({"deviceId":"dev-a","sessionId":")" + session + "\"}");
  for (const auto& request : requests) EXPECT_EQ(request.header("Authorization"), "Bearer token-1");

  EXPECT_EQ(service_->feed_of(ann_).size(), 7u);
  const auto stored = account(a_);
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->bound);
  EXPECT_FALSE(stored->initialization);
  // The feed holds seven changes, and pulling them moves the cursor to the last one.
  EXPECT_EQ(stored->cursor, 7);
  // The snapshot already carried the pending rows, so nothing is left to push.
  EXPECT_EQ(a_.value("SELECT COUNT(*) FROM sync_outbox"), "0");
}

TEST_F(FirstUploadTest, AnUploadFailingMidBatchResumesWithTheSameSessionAndSnapshot) {
  a_.add_tasks(250);  // two batches of changes
  drop_batch(1);
  EXPECT_EQ(a_.bind_by("upload"), "err \"无法连接同步服务，请检查网络后重试\"");
  EXPECT_EQ(steps(), (std::vector<std::string>{"start", "batch 0", "batch 1"}));
  const auto session = account(a_)->initialization;
  ASSERT_TRUE(session);
  // 250 tasks and the five settings make 255 changes, kept in the account so that a retry does not
  // export again.
  EXPECT_EQ(session->changes.size(), 255u);
  // The last event has to report both facts at once: the upload is still open, and this is why it
  // stopped.
  EXPECT_NE(a_.app->events().back().second.find(R"("initializing":true,"error":"无法连接同步服务，请检查网络后重试")"), std::string::npos);
  // Other runs wait for the upload to finish or be cancelled.
  EXPECT_EQ(a_.bind_by("merge"), "err \"首次上传尚未完成，请继续上传或先取消初始化\"");
  EXPECT_EQ(a_.sync_now(), "err \"首次上传尚未完成，请继续上传或先取消初始化\"");

  // Edits made meanwhile are not in the snapshot; they stay in the outbox for the next run.
  a_.edit_task("t1000", "edited later", 20);
  a_.add_tasks(1, "late");
  service_->clear_requests();
  EXPECT_TRUE(a_.bind_by("upload").starts_with(R"(ok {"configured":true,"bound":true,)"));
  EXPECT_EQ(steps(), (std::vector<std::string>{"start", "batch 0", "batch 1", "complete", "pull?cursor=0&limit=500"}));
  // The same id makes the second start a continuation of the first session.
  EXPECT_EQ(parse_json(service_->requests()[0].body)->at("sessionId"), session->session_id);
  // The received list of the resumed start named batch 0; it was sent again all the same.
  EXPECT_EQ(service_->init_session_of(ann_)->status, "completed");
  // Batch 0 reached the service twice, yet the feed still has 255 entries, so resending a batch
  // adds no duplicates.
  EXPECT_EQ(service_->feed_of(ann_).size(), 255u);
  // The outbox rows covered by the snapshot are gone; the two written after it was taken remain.
  EXPECT_EQ(a_.rows("SELECT entity_id FROM sync_outbox ORDER BY entity_id"), (std::vector<std::string>{"late1000", "t1000"}));
  // The pull brought back the older snapshot copy of t1000, which must not overwrite the newer
  // local edit.
  EXPECT_EQ(a_.value("SELECT title || '|' || updated_at FROM tasks WHERE id = 't1000'"), "edited later|20");

  service_->clear_requests();
  EXPECT_TRUE(a_.sync_now().starts_with("ok "));
  EXPECT_EQ(a_.value("SELECT COUNT(*) FROM sync_outbox"), "0");
  // The new task adds one entry and the edited one replaces its own: 255 + 1 = 256.
  EXPECT_EQ(service_->feed_of(ann_).size(), 256u);
}

// The prepare writes the account before any request: a token stored in the clear leaves that
// write sealed, even when the upload then fails.
TEST_F(FirstUploadTest, ThePrepareSealsATokenStoredInTheClear) {
  // Reads the token as it lies in the table. Going through account() would not do, because that
  // returns the usable token whether or not the stored one is sealed.
  const auto member = [&] {
    return parse_json(a_.value("SELECT setting_value FROM app_settings WHERE setting_key = 'sync_account:user-1'"))->at("token");
  };
  auto clear = *account(a_);
  // Plain SQL puts the unsealed text in place, and the ASSERT below confirms that precondition;
  // without it the later inequality could hold from the start.
  a_.sql("UPDATE app_settings SET setting_value = '" + *write_sync_account_text(clear) +
         "' WHERE setting_key = 'sync_account:user-1'");
  ASSERT_EQ(member(), "token-1");
  a_.add_tasks(1);
  // With the start dropped, the sole write that can have sealed the token is the one made before
  // the request.
  service_->fail_next(kStart, Fault::close_before_status());
  EXPECT_EQ(a_.bind_by("upload"), "err \"无法连接同步服务，请检查网络后重试\"");
  ASSERT_TRUE(account(a_)->initialization);
  EXPECT_NE(member(), "token-1");
  // Sealing changes the stored form alone: reading gives back the original token, and the request
  // carries it too.
  EXPECT_EQ(account(a_)->token, "token-1");
  EXPECT_EQ(service_->requests().at(0).header("Authorization"), "Bearer token-1");
}

TEST_F(FirstUploadTest, ACompletedSessionStillGetsEveryBatchAgain) {
  a_.add_tasks(250);
  // The service completes the session, but the pull after it fails: the local session stays.
  service_->fail_next(kPull, Fault::reply(500, "{}"));
  EXPECT_EQ(a_.bind_by("upload"), "err \"同步请求失败\"");
  // Completion at the service is not enough to end the local session; the closing pull has to
  // succeed as well.
  ASSERT_TRUE(account(a_)->initialization);
  EXPECT_EQ(service_->init_session_of(ann_)->status, "completed");

  service_->clear_requests();
  EXPECT_TRUE(a_.bind_by("upload").starts_with(R"(ok {"configured":true,"bound":true,)"));
  // The whole sequence runs again, batches included, although the service already counts the
  // session as completed.
  EXPECT_EQ(steps(), (std::vector<std::string>{"start", "batch 0", "batch 1", "complete", "pull?cursor=0&limit=500"}));
  EXPECT_FALSE(account(a_)->initialization);
}

TEST_F(FirstUploadTest, TheStartAndCompletionRepliesAreChecked) {
  a_.add_tasks(250);  // n = 2
  // A first attempt that stops at its first batch leaves the session active at the service.
  service_->fail_next(kBatch, Fault::close_before_status());
  ASSERT_EQ(a_.bind_by("upload"), "err \"无法连接同步服务，请检查网络后重试\"");
  // The prepared replies have to name this id; with another one they would be refused for the
  // mismatch and not for the member under test.
  const auto session = account(a_)->initialization->session_id;

  struct Case {
    const char* name;
    const char* path;
    std::string reply;
    const char* error;  // nullptr: the check passes and the run goes on (and is stopped at its first batch)
  };
  // With two batches the valid indexes are 0 and 1, so [0, 1] passes and [2] is the first value
  // out of range. The other cases change the session, the count or the status, one at a time.
  const Case cases[] = {
      {"received [0, n-1] passes", kStart, init_state(session, "active", 2, {0, 1}), nullptr},
      {"received [n] is refused", kStart, init_state(session, "active", 2, {2}), "首次同步批次状态无效，请检查后重试"},
      {"another session", kStart, init_state("other", "active", 2, Json::array()), "首次同步会话与本机快照不匹配，请检查后重试"},
      {"another batch count", kStart, init_state(session, "active", 3, Json::array()), "首次同步会话与本机快照不匹配，请检查后重试"},
      {"cancelled at the service", kStart, init_state(session, "cancelled", 2, Json::array()),
       "首次上传会话已取消或过期，请取消本机会话后重新选择绑定方式"},
      {"expired at the service", kStart, init_state(session, "expired", 2, Json::array()),
       "首次上传会话已取消或过期，请取消本机会话后重新选择绑定方式"},
      {"completion still active", kComplete, init_state(session, "active", 2, Json::array()), "首次同步尚未确认完成，请重试"},
      {"completion of another count", kComplete, init_state(session, "completed", 1, Json::array()), "首次同步尚未确认完成，请重试"},
  };
  for (const auto& c : cases) {
    service_->clear_requests();
    service_->fail_next(c.path, Fault::reply(200, c.reply));
    // Stopping the passing case at its first batch keeps the upload unfinished, so the next case
    // meets the same open session.
    if (c.error == nullptr) service_->fail_next(kBatch, Fault::close_before_status());
    const auto reply = a_.bind_by("upload");
    if (c.error == nullptr) {
      EXPECT_EQ(reply, "err \"无法连接同步服务，请检查网络后重试\"") << c.name;
      EXPECT_EQ(steps(), (std::vector<std::string>{"start", "batch 0"})) << c.name;
    } else {
      EXPECT_EQ(reply, "err \"" + std::string(c.error) + "\"") << c.name;
      // A refused start must not be followed by any batch. Completion cases are left out here,
      // since their batches are sent before the reply is checked.
      if (std::string(c.path) == kStart) EXPECT_EQ(steps(), std::vector<std::string>{"start"}) << c.name;
    }
    EXPECT_EQ(account(a_)->initialization->session_id, session) << c.name;
  }
  // The service's refusal of the start is the run's message; the session stays for a cancel.
  service_->fail_next(kStart, Fault::reply(409, R"({"error":{"code":"remote_not_empty","message":"云端已有数据"}})"));
  EXPECT_EQ(a_.bind_by("upload"), "err \"云端已有数据\"");
  EXPECT_EQ(account(a_)->initialization->session_id, session);
}

TEST_F(FirstUploadTest, TheLimitsAreInclusive) {
  struct Case {
    std::uint64_t batches;
    std::uint64_t bytes;
    bool accepted;
  };
  // Each refused case breaks one limit by one and stays well within the other, so both limits are
  // proved separately. The byte limit is 256 × 1024 × 1024 = 268,435,456, and an empty upload is
  // accepted.
  const Case cases[] = {
      {1000, 268'435'456, true}, {1001, 1, false}, {1, 268'435'457, false}, {0, 0, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_first_upload_limits(c.batches, c.bytes).has_value(), c.accepted) << c.batches << " " << c.bytes;
  }
  EXPECT_EQ(check_first_upload_limits(1001, 0).error(), "本机数据超过首次上传上限，请减少数据后重试");
}

}  // namespace
}  // namespace tessoly::sync
