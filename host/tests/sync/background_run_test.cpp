// Background and debounced sync on a virtual clock, and the order in which sync operations take
// the run lock.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>

#include "common/runtime.hpp"
#include "support/scoped_sync_timers.hpp"
#include "sync/background.hpp"
#include "sync/run_lock.hpp"
#include "sync_run_fixture.hpp"
#include "sync_store_fixture.hpp"

namespace tessoly::sync {
namespace {

using std::chrono::milliseconds;
using testing::Installation;

constexpr const char* kPull = "/api/v1/tessoly/sync/pull";

// Waits (at most 10 s) for the condition.
template <typename F>
bool eventually(F condition) {
  // The deadline runs on the real clock, not on the virtual one: it bounds how long other threads
  // may take, and virtual time moves only when a test advances it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// Gives each test a bound installation and virtual timers. A test moves the clock with advance_to
// and sees runs from outside, through the requests the service receives, the events of the app and
// the number of waiters on the run lock.
class BackgroundSyncTest : public testing::SyncStoreTest {
 protected:
  void SetUp() override {
    SyncStoreTest::SetUp();
    service_->add_user("ann", "pw");
    a_.bind();
    // Drops the requests made while setting up, so that a test can expect an empty list when no
    // sync ran.
    service_->clear_requests();
  }
  void TearDown() override {
    // The hooks capture this or locals of the test, so they are removed before those are gone.
    service_->on_request(nullptr);
    // The last failure is kept outside the fixture and would otherwise be seen by the next test.
    clear_last_sync_failure();
    SyncStoreTest::TearDown();
  }
  // The virtual time of each pull the service saw.
  std::vector<milliseconds> pulls_at() {
    std::lock_guard lock(mutex_);
    return pulls_;
  }
  void record_pulls() {
    service_->on_request([this](const testing::RecordedRequest& request) {
      if (!request.target.starts_with(kPull)) return;
      // The hook does not run on the test's thread, so pulls_ is shared with pulls_at() under the
      // mutex.
      std::lock_guard lock(mutex_);
      pulls_.push_back(timers_.now());
    });
  }

  // The service holds the first pull it receives until release_first_pull() (at most 20 s).
  void stall_first_pull() {
    // A promise hands out its future only once, so a test may call this once; sharing the future
    // makes the capture copyable.
    service_->on_request([this, released = release_.get_future().share()](const testing::RecordedRequest& request) {
      // The counter moves for pulls only, because the path is tested first. Later pulls pass
      // straight through, which also keeps in_first_pull_ from being set twice, as that would
      // throw.
      if (request.target.starts_with(kPull) && ++stalled_pulls_ == 1) {
        in_first_pull_.set_value();
        released.wait_for(std::chrono::seconds(20));
      }
    });
  }
  // Takes the promise's only future, so it can be called once per test.
  bool first_pull_reached() {
    return in_first_pull_.get_future().wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  }
  void release_first_pull() { release_.set_value(); }

  testing::ScopedSyncTimers timers_;
  Installation a_{dir_.path() / "a", "dev-a"};
  std::mutex mutex_;
  std::vector<milliseconds> pulls_;
  std::promise<void> in_first_pull_;
  std::promise<void> release_;
  std::atomic<int> stalled_pulls_{0};
};

// Each change restarts the two seconds: the changes at 0, 1000 and 1500 would be due at 2000, 3000
// and 3500, and only the last one runs. The pull is recorded at 3500 although the clock is sent on
// to 10,000, and the single entry shows that nothing ran after it.
TEST_F(BackgroundSyncTest, ABurstOfChangesGivesOneRunTwoSecondsAfterItsLast) {
  record_pulls();
  schedule_sync_after_change(a_.app);
  timers_.advance_to(milliseconds(1000));
  schedule_sync_after_change(a_.app);
  timers_.advance_to(milliseconds(1500));
  schedule_sync_after_change(a_.app);
  timers_.advance_to(milliseconds(3499));  // the first two delays have passed without a run
  EXPECT_TRUE(pulls_at().empty());
  timers_.advance_to(milliseconds(10'000));
  EXPECT_EQ(pulls_at(), std::vector<milliseconds>{milliseconds(3500)});
}

TEST_F(BackgroundSyncTest, AnUnboundAccountIsNotSynced) {
  auto conn = a_.open();
  auto account = read_sync_account(conn, "user-1");
  // Two checks: the outer one is that the read succeeded, the inner one that an account is stored
  // at all.
  ASSERT_TRUE(account && *account);
  (*account)->bound = false;
  ASSERT_TRUE(write_sync_account(conn, "user-1", **account));
  const auto events = a_.app->events().size();
  schedule_sync_after_change(a_.app);
  // The full delay has to pass, or the silence would only mean that the run was not due yet.
  timers_.advance_to(milliseconds(2000));
  EXPECT_TRUE(service_->requests().empty());
  EXPECT_EQ(a_.app->events().size(), events);
}

// The first change is due at 2000. Its pull is held, and from inside it a second change is made,
// due at 2000 + 2000 = 4000. That run comes due while the first still holds the lock, so it has to
// park and may pull only after the first has ended.
TEST_F(BackgroundSyncTest, AChangeDuringARunGivesALaterRunOnlyAfterTheFirstEnds) {
  std::promise<void> in_first;
  std::promise<void> release;
  auto released = release.get_future().share();
  std::vector<std::string> order;
  std::mutex order_mutex;
  int pulls = 0;
  service_->on_request([&, released](const testing::RecordedRequest& request) {
    if (!request.target.starts_with(kPull)) return;
    {
      // The inner scope gives the mutex back before the wait below; the same thread locks it again
      // afterwards, and std::mutex is not recursive.
      std::lock_guard lock(order_mutex);
      order.push_back("pull at " + std::to_string(timers_.now().count()));
    }
    if (++pulls == 1) {
      schedule_sync_after_change(a_.app);  // a change while the first run is under way
      in_first.set_value();
      released.wait_for(std::chrono::seconds(20));
      std::lock_guard lock(order_mutex);
      // Noted before the hook returns, so it is in the list before the service can answer and the
      // first run can go on to its end.
      order.push_back("first run answered");
    }
  });
  const auto events = a_.app->events().size();
  schedule_sync_after_change(a_.app);
  // Advanced on a thread of its own, so the test can go on while the run started by this step is
  // stalled.
  auto first = std::async(std::launch::async, [&] { timers_.advance_to(milliseconds(2000)); });
  ASSERT_EQ(in_first.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  // The second change's timer must exist before the clock is moved on to it.
  ASSERT_TRUE(timers_.wait_for_timer_at(milliseconds(4000)));
  auto second = std::async(std::launch::async, [&] { timers_.advance_to(milliseconds(4000)); });
  ASSERT_TRUE(eventually([] { return sync_run_lock().waiting() == 1; })) << "the second run waits for the lock";
  release.set_value();
  first.get();
  second.get();
  // The parked run resumes on the runtime: wait for its event.
  ASSERT_TRUE(eventually([&] { return a_.app->events().size() == events + 2; }));
  EXPECT_EQ(order, (std::vector<std::string>{"pull at 2000", "first run answered", "pull at 4000"}));
}

TEST_F(BackgroundSyncTest, ThePeriodicPassRunsAtStartAndThen300SecondsAfterEachPassEnds) {
  record_pulls();
  start_background_sync(a_.app);
  // The next timer is set only when a pass has ended, so its presence at 300,000 also says that
  // the pull of the first pass is already recorded.
  ASSERT_TRUE(timers_.wait_for_timer_at(milliseconds(300'000)));
  EXPECT_EQ(pulls_at(), std::vector<milliseconds>{milliseconds(0)});
  timers_.advance_to(milliseconds(300'000));
  EXPECT_TRUE(timers_.wait_for_timer_at(milliseconds(600'000)));
  EXPECT_EQ(pulls_at(), (std::vector<milliseconds>{milliseconds(0), milliseconds(300'000)}));
}

// One sync_now holds the lock in its stalled pull, then a bind and another sync_now queue behind
// it. The bind with an unknown strategy is refused without queueing, so its reply overtakes all
// three.
TEST_F(BackgroundSyncTest, OperationsTakeTheLockInTheOrderTheyAskedAndAnInvalidStrategyDoesNotWait) {
  stall_first_pull();
  std::mutex replies_mutex;
  std::vector<std::string> replies;
  const auto dispatch = [&](const std::string& name, const std::string& args) {
    commands::dispatch_command({name, parse_json(args), a_.app, [&, name](commands::Reply reply) {
                                  std::lock_guard lock(replies_mutex);
                                  replies.push_back(name + (reply.ok ? " ok" : " " + reply.json));
                                }});
  };
  const auto reply_count = [&] {
    std::lock_guard lock(replies_mutex);
    return replies.size();
  };
  dispatch("sync_now", "{}");
  ASSERT_TRUE(first_pull_reached());
  dispatch("sync_bind", R"({"strategy":"merge"})");
  // Each operation must be seen in the queue before the next is sent; otherwise the order in which
  // they ask would be left to the threads.
  ASSERT_TRUE(eventually([] { return sync_run_lock().waiting() == 1; }));
  dispatch("sync_now", "{}");
  ASSERT_TRUE(eventually([] { return sync_run_lock().waiting() == 2; }));
  const auto events = a_.app->events().size();
  // Strategies are case-sensitive: "merge" is accepted, "Merge" is not.
  dispatch("sync_bind", R"({"strategy":"Merge"})");
  ASSERT_TRUE(eventually([&] { return reply_count() == 1; })) << "answered while the lock is held";
  EXPECT_EQ(a_.app->events().size(), events);
  release_first_pull();
  ASSERT_TRUE(eventually([&] { return reply_count() == 4; }));
  EXPECT_EQ(replies, (std::vector<std::string>{"sync_bind \"绑定方式无效\"", "sync_now ok", "sync_bind ok", "sync_now ok"}));
  std::vector<std::string> targets;
  // Keeps the last path segment with its query, so the cursor of each pull is compared too.
  for (const auto& request : service_->requests()) targets.push_back(request.target.substr(request.target.rfind('/')));
  EXPECT_EQ(targets, (std::vector<std::string>{"/pull?cursor=0&limit=500", "/pull?cursor=0&limit=500", "/push",
                                               "/pull?cursor=0&limit=500", "/pull?cursor=5&limit=500"}));
}

TEST_F(BackgroundSyncTest, OperationsWaitingForTheLockHoldNoWorkerThread) {
  stall_first_pull();
  std::atomic<int> sync_replies{0};
  const auto dispatch_sync_now = [&] {
    commands::dispatch_command({"sync_now", parse_json("{}"), a_.app, [&](commands::Reply) { ++sync_replies; }});
  };
  dispatch_sync_now();
  ASSERT_TRUE(first_pull_reached());
  // More waiters than the pool has threads, one of which is stalled in the request.
  const auto waiters = runtime().thread_count() + 2;
  for (std::size_t i = 0; i < waiters; ++i) dispatch_sync_now();
  std::promise<commands::Reply> unrelated;
  commands::dispatch_command({"get_native_reminder_permission", parse_json("{}"), a_.app,
                              [&](commands::Reply reply) { unrelated.set_value(std::move(reply)); }});
  auto answered = unrelated.get_future();
  const bool in_time = answered.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  const bool all_parked = eventually([&] { return sync_run_lock().waiting() == waiters; });
  // Both results are taken first and asserted after the release, so a failed assertion does not
  // leave the first pull held.
  release_first_pull();
  ASSERT_TRUE(in_time) << "an unrelated command is answered while the run is stalled";
  EXPECT_TRUE(answered.get().ok);
  EXPECT_TRUE(all_parked);
  // The extra one is the stalled run itself. The callbacks refer to locals of this test, so all of
  // them must have run before it returns.
  ASSERT_TRUE(eventually([&] { return sync_replies == static_cast<int>(waiters) + 1; }));
}

}  // namespace
}  // namespace tessoly::sync
