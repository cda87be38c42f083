/*
 * Drives whole sync runs from real data folders against a service double and checks the requests
 * sent, the rows left behind and the reply. A run pushes the outbox, pulls from the stored cursor
 * and then applies the result to the database, so faults and edits are injected between those
 * steps through fail_next() and on_request(). Further tests bind with the remote and merge
 * strategies, let two folders compete over one task, and restore a backup in mid-run. Local rows
 * read as id, title, update time, device and deletion time.
 */
#include "sync/run.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "common/json_writer.hpp"
#include "sync_run_fixture.hpp"
#include "sync_store_fixture.hpp"

namespace tessoly::sync {
namespace {

using testing::Fault;
using testing::Installation;

constexpr const char* kPull = "/api/v1/tessoly/sync/pull";
constexpr const char* kPush = "/api/v1/tessoly/sync/push";

class SyncRunTest : public testing::SyncStoreTest {
 protected:
  void SetUp() override {
    SyncStoreTest::SetUp();
    service_->add_user("ann", "pw");
  }
  // The request hook goes first because tests install lambdas that capture their own locals by
  // reference, and these are gone by now. The last failure is cleared so that it cannot show up in
  // the status of a later test.
  void TearDown() override {
    service_->on_request(nullptr);
    clear_last_sync_failure();
    SyncStoreTest::TearDown();
  }
  // Method and target in order of arrival, so one comparison checks which requests were made, how
  // many and in what sequence. Tests call clear_requests() first to leave out the traffic of login
  // and binding.
  std::vector<std::string> targets() {
    std::vector<std::string> all;
    for (const auto& request : service_->requests()) all.push_back(request.method + " " + request.target);
    return all;
  }
  Installation a_{dir_.path() / "a", "dev-a"};
};

TEST_F(SyncRunTest, AnOrdinaryRunPushesTheOutboxThenPullsFromTheCursorAndAcknowledges) {
  a_.bind();
  a_.new_task("t1", "Write", 10);
  service_->clear_requests();
  const auto reply = a_.sync_now();
  EXPECT_TRUE(reply.starts_with(R"(ok {"configured":true,"bound":true,"username":"ann","remoteEmpty":null,"lastSyncAt":)")) << reply;
  EXPECT_NE(reply.find(R"("pendingCount":0,"needsReauth":false,"syncing":false,"initializing":false,"error":null,"refusedCount":0})"), std::string::npos);

  const auto requests = service_->requests();
  ASSERT_EQ(targets(), (std::vector<std::string>{"POST /api/v1/tessoly/sync/push", "GET /api/v1/tessoly/sync/pull?cursor=0&limit=500"}));
  // The body is compared as exact text, which works because members are sorted at each level and
  // the task carries fixed times. A new task field must be added here in its sorted place.
  EXPECT_EQ(requests[0].body,
            R"({"changes":[{"data":{"categoryId":null,"completedAt":null,"createdAt":10,"failureReason":null,"notes":"",)"
            R"("occurrenceOverrides":"{}","parentTaskId":null,"plannedDate":null,"plannedEndTime":null,"plannedTime":null,)"
            R"("priority":"not_urgent_not_important","progress":0,"reminderOffsets":[],"repeatRule":"{\"kind\":\"none\"}",)"
            R"("scheduleKind":"all_day","sortOrder":0,"status":"todo","title":"Write"},"deviceId":"dev-a","entity":"task",)"
            R"("id":"t1","updatedAt":10}],"deviceId":"dev-a","requireEmpty":false})");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer token-1");
  EXPECT_EQ(requests[1].body, "");
  EXPECT_EQ(a_.value("SELECT COUNT(*) FROM sync_outbox"), "0");
  // The service holds one change after the push, so the pull moves the cursor from 0 to 1, and the
  // second run below asks from there.
  EXPECT_EQ(a_.cursor(), 1);
  // The event comes before the reply, with the same status.
  ASSERT_FALSE(a_.app->events().empty());
  EXPECT_EQ("ok " + a_.app->events().back().second, reply);

  // Nothing to send: no push, a pull from the stored cursor.
  service_->clear_requests();
  EXPECT_TRUE(a_.sync_now().starts_with("ok "));
  EXPECT_EQ(targets(), (std::vector<std::string>{"GET /api/v1/tessoly/sync/pull?cursor=1&limit=500"}));
}

TEST_F(SyncRunTest, WithoutABoundAccountNothingIsAskedAndPendingUploadsRefuse) {
  EXPECT_EQ(a_.sync_now(), "err \"请先登录同步账号\"");
  const Json args = {{"input", {{"username", "ann"}, {"password", "pw"}}}};
  ASSERT_TRUE(testing::invoke_text(a_.app, "sync_login", dump_compact(args)).starts_with("ok "));
  service_->clear_requests();
  // Login without binding is enough to get a status instead of the error above, which asks the
  // user to sign in first. With bound still false the run makes no request at all.
  EXPECT_TRUE(a_.sync_now().starts_with(R"(ok {"configured":true,"bound":false,)"));
  EXPECT_TRUE(targets().empty());
}

TEST_F(SyncRunTest, FailuresOfTheNetworkPhaseLeaveTheDatabaseAsThePrepareLeftIt) {
  struct Case {
    const char* name;
    std::string path;
    Fault fault;
    std::string error;
  };
  // The asked cursor is 0 in each case. A next cursor of -1 would move backwards, and 0 with
  // hasMore true would ask for the same page forever; both give the invalid cursor error. A next
  // cursor of 0 with hasMore false is fine, as a later test relies on. The last case fails in the
  // push itself, whose superseded entry lacks the server's version.
  const std::vector<Case> cases = {
      {"a cursor below the asked one", kPull, Fault::reply(200, R"({"changes":[],"nextCursor":-1,"hasMore":false})"),
       "同步服务返回了无效游标"},
      {"the same cursor with more to come", kPull, Fault::reply(200, R"({"changes":[],"nextCursor":0,"hasMore":true})"),
       "同步服务返回了无效游标"},
      {"the pull fails after the push", kPull, Fault::reply(500, R"({"error":{"code":"server","message":"坏了"}})"), "坏了"},
      {"a superseded entry without its server change", kPush, Fault::reply(200, R"({"superseded":[{}]})"), "同步冲突响应无效"},
  };
  a_.bind();
  a_.new_task("t1", "Write", 10);
  for (const auto& c : cases) {
    service_->fail_next(c.path, c.fault);
    EXPECT_EQ(a_.sync_now(), "err \"" + c.error + "\"") << c.name;
    // When a pull fails, the push before it has already been answered, yet the outbox row must
    // remain. Rows leave the outbox and the cursor moves when the results are applied, so a failed
    // run can be repeated from the same state.
    EXPECT_EQ(a_.value("SELECT COUNT(*) FROM sync_outbox"), "1") << c.name;
    EXPECT_EQ(a_.cursor(), 0) << c.name;
  }
  // The next run sends the same row again and pulls what it missed.
  EXPECT_TRUE(a_.sync_now().starts_with("ok "));
  EXPECT_EQ(a_.value("SELECT COUNT(*) FROM sync_outbox"), "0");
}

TEST_F(SyncRunTest, AnEditMadeBetweenPushAndPullStaysPendingAndIsNotOverwritten) {
  a_.bind();
  a_.new_task("t1", "first", 10);
  // Another device already holds a later version, so the push is superseded.
  Installation b(dir_.path() / "b", "dev-b");
  b.bind();
  b.new_task("t1", "theirs", 15);
  ASSERT_TRUE(b.sync_now().starts_with("ok "));

  // The edit lands after the version from time 10 was sent and before anything is applied. The run
  // then holds the other device's version from time 15, which must not replace the edit from time
  // 20. The outbox row must stay as well, since it now stands for a version that was never sent.
  service_->on_request([&](const testing::RecordedRequest& request) {
    if (request.target.starts_with(kPull)) a_.edit_task("t1", "mine, later", 20);
  });
  EXPECT_TRUE(a_.sync_now().starts_with("ok "));
  // Left in place, the hook would edit the task again during the next run's pull and put the row
  // back in the outbox.
  service_->on_request(nullptr);
  EXPECT_EQ(a_.titles(), "t1|mine, later|20|dev-a|NULL");
  EXPECT_EQ(a_.rows("SELECT entity_id, updated_at FROM sync_outbox"), std::vector<std::string>{"t1|20"});

  // The next run sends the newer edit, which the service takes.
  EXPECT_TRUE(a_.sync_now().starts_with("ok "));
  EXPECT_EQ(a_.value("SELECT COUNT(*) FROM sync_outbox"), "0");
  EXPECT_TRUE(b.sync_now().starts_with("ok "));
  EXPECT_EQ(b.titles(), "t1|mine, later|20|dev-a|NULL");
}

TEST_F(SyncRunTest, AnOrdinaryRunAppliesTheSupersededVersionsAndMergeDropsThem) {
  Installation b(dir_.path() / "b", "dev-b");
  b.bind();
  b.new_task("t1", "theirs", 15);
  ASSERT_TRUE(b.sync_now().starts_with("ok "));

  a_.bind();
  a_.new_task("t1", "older", 10);
  // An empty page replaces the real one, which would also deliver the other device's version and
  // hide whether the push answer was used. The cursor of 0 repeats the asked one, which is valid
  // because no more is to come.
  service_->fail_next(kPull, Fault::reply(200, R"({"changes":[],"nextCursor":0,"hasMore":false})"));
  EXPECT_TRUE(a_.sync_now().starts_with("ok "));
  EXPECT_EQ(a_.titles(), "t1|theirs|15|dev-b|NULL") << "taken from the superseded answer alone";
  EXPECT_EQ(a_.value("SELECT COUNT(*) FROM sync_outbox"), "0");
}

TEST_F(SyncRunTest, RemoteReplacementIsRefusedWhenLocalDataChangedDuringThePull) {
  Installation b(dir_.path() / "b", "dev-b");
  b.bind();
  b.new_task("r1", "remote", 15);
  ASSERT_TRUE(b.sync_now().starts_with("ok "));

  const Json args = {{"input", {{"username", "ann"}, {"password", "pw"}}}};
  ASSERT_TRUE(testing::invoke_text(a_.app, "sync_login", dump_compact(args)).starts_with("ok "));
  a_.new_task("l1", "local", 10);
  // Limits the edit to the first pull request, so the local data changes once while the
  // replacement is being fetched. The expected error asks the user to confirm again, and nothing
  // local may have been replaced.
  bool edited = false;
  service_->on_request([&](const testing::RecordedRequest& request) {
    if (request.target.starts_with(kPull) && !edited) {
      edited = true;
      a_.edit_task("l1", "local, edited", 11);
    }
  });
  EXPECT_EQ(testing::invoke_text(a_.app, "sync_bind", R"({"strategy":"remote"})"),
            "err \"拉取期间本机数据发生变化，请重新确认后再使用远端替换\"");
  service_->on_request(nullptr);
  EXPECT_EQ(a_.titles(), "l1|local, edited|11|dev-a|NULL");

  // Unchanged during the pull, the service's data replaces the local data.
  EXPECT_TRUE(testing::invoke_text(a_.app, "sync_bind", R"({"strategy":"remote"})").starts_with(R"(ok {"configured":true,"bound":true,)"));
  EXPECT_EQ(a_.titles(), "r1|remote|15|dev-b|NULL");
  // The local task was never sent: replacing drops its outbox row along with the task, or a later
  // run would upload data the user chose to discard.
  EXPECT_EQ(a_.value("SELECT COUNT(*) FROM sync_outbox"), "0");
}

TEST_F(SyncRunTest, MergeSendsTheSnapshotAndKeepsBothSides) {
  Installation b(dir_.path() / "b", "dev-b");
  b.bind();
  b.new_task("r1", "remote", 15);
  ASSERT_TRUE(b.sync_now().starts_with("ok "));
  const Json args = {{"input", {{"username", "ann"}, {"password", "pw"}}}};
  ASSERT_TRUE(testing::invoke_text(a_.app, "sync_login", dump_compact(args)).starts_with("ok "));
  a_.new_task("l1", "local", 10);
  service_->clear_requests();
  EXPECT_TRUE(testing::invoke_text(a_.app, "sync_bind", R"({"strategy":"merge"})").starts_with(R"(ok {"configured":true,"bound":true,)"));
  // The first pull starts at 0 and reads the one change the service holds, the push sends the
  // local task, and the last pull goes on from cursor 1. An ordinary run has no pull before its
  // push.
  EXPECT_EQ(targets(), (std::vector<std::string>{"GET /api/v1/tessoly/sync/pull?cursor=0&limit=500", "POST /api/v1/tessoly/sync/push",
                                                 "GET /api/v1/tessoly/sync/pull?cursor=1&limit=500"}));
  EXPECT_EQ(a_.titles(), "l1|local|10|dev-a|NULL;r1|remote|15|dev-b|NULL");
  EXPECT_EQ(a_.value("SELECT COUNT(*) FROM sync_outbox"), "0");
  EXPECT_TRUE(b.sync_now().starts_with("ok "));
  EXPECT_EQ(b.titles(), a_.titles());
}

TEST_F(SyncRunTest, TwoDataFoldersConvergeByTheSameLastWriterOrderAsTheService) {
  // Device ids where one is a prefix of the other: both sides must order them alike.
  Installation a(dir_.path() / "one", "ab");
  Installation b(dir_.path() / "two", "a");
  a.bind();
  b.bind();
  // The first folder runs twice because what the second one pushes can reach it only in a later
  // pull. A failed ASSERT inside the lambda leaves the lambda alone, and the test goes on to its
  // next check.
  const auto both = [&] {
    ASSERT_TRUE(a.sync_now().starts_with("ok "));
    ASSERT_TRUE(b.sync_now().starts_with("ok "));
    ASSERT_TRUE(a.sync_now().starts_with("ok "));
  };

  a.new_task("t1", "from one", 10);
  both();
  EXPECT_EQ(b.titles(), "t1|from one|10|ab|NULL");

  // A tie in time: "ab" is greater than "a", whichever side sends first.
  b.edit_task("t1", "two at 20", 20);
  // Here the winner arrives first: the service has "ab" at 20 when "a" pushes its own version at
  // 20, which is superseded and replaced locally. The round at 30 reverses the arrival, so the
  // later push from "ab" has to displace a version with the same time.
  a.edit_task("t1", "one at 20", 20);
  both();
  EXPECT_EQ(a.titles(), "t1|one at 20|20|ab|NULL");
  EXPECT_EQ(b.titles(), a.titles());
  a.edit_task("t1", "one at 30", 30);
  b.edit_task("t1", "two at 30", 30);
  ASSERT_TRUE(b.sync_now().starts_with("ok "));  // "a" reaches the service first this time
  both();
  EXPECT_EQ(a.titles(), "t1|one at 30|30|ab|NULL");
  EXPECT_EQ(b.titles(), a.titles());

  // A later time wins whatever the ids; deletions travel.
  b.edit_task("t1", "two at 40", 40);
  both();
  EXPECT_EQ(a.titles(), "t1|two at 40|40|a|NULL");
  // A deletion is an update that sets deleted_at, so it needs a newer updated_at to win. The row
  // and its title stay and travel with the deletion time of 50.
  b.write_task("UPDATE tasks SET deleted_at = 50, updated_at = 50 WHERE id = 't1'", "t1", 50);
  both();
  EXPECT_EQ(a.titles(), "t1|two at 40|50|a|50");
  for (auto* at : {&a, &b}) EXPECT_EQ(at->value("SELECT COUNT(*) FROM sync_outbox"), "0");
}

TEST_F(SyncRunTest, ARestoreCompletesWhileARunIsStalledInARequest) {
  a_.bind();
  const std::string backup = (dir_.path() / "copy.tessoly-backup").string();
  const auto made = testing::invoke_text(a_.app, "backup_app_data_command",
                                        dump_compact(Json{{"backupPath", backup}, {"password", "secret-password"}}));
  ASSERT_TRUE(made.starts_with("ok ")) << made;
  std::promise<void> in_request;
  // The two promises fix the order across threads: the run reports that it is inside the pull, and
  // the test lets it go after the restore. The hook may see one pull at most, since setting a
  // promise twice throws. The waits are bounded so that a blocked restore ends in a failure and
  // not in a hang.
  std::promise<void> release;
  auto released = release.get_future().share();
  service_->on_request([&, released](const testing::RecordedRequest& request) {
    if (!request.target.starts_with(kPull)) return;
    in_request.set_value();
    released.wait_for(std::chrono::seconds(20));
  });
  // Declared after the promises so that it is destroyed before them. The future from std::async
  // waits for its thread, so even when the next ASSERT leaves the test early, the hook does not
  // outlive what it refers to.
  auto run = std::async(std::launch::async, [&] { return a_.sync_now(); });
  ASSERT_EQ(in_request.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  // The run holds no connection now, so the restore's exclusive gate does not wait for it.
  const auto restored = testing::invoke_text(a_.app, "restore_app_data_command",
                                             dump_compact(Json{{"backupPath", backup}, {"password", "secret-password"}}));
  release.set_value();
  EXPECT_TRUE(restored.starts_with("ok ")) << restored;
  // The restored copy holds no binding, which the run's apply finds.
  EXPECT_EQ(run.get(), "err \"同步账号已解除绑定，请重新同步\"");
  service_->on_request(nullptr);
}

}  // namespace
}  // namespace tessoly::sync
