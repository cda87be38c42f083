// Two data folders ("devices") of one service account, end to end through the service double:
// the first binds by upload, the second by merge, both edit, and the second unbinds.
#include <gtest/gtest.h>

#include "sync_run_fixture.hpp"
#include "sync_store_fixture.hpp"

namespace tessoly::sync {
namespace {

using testing::Fault;
using testing::Installation;

constexpr const char* kBatch = "/api/v1/tessoly/sync/init/batch";

class TwoDevicesTest : public testing::SyncStoreTest {
 protected:
  void SetUp() override {
    SyncStoreTest::SetUp();
    ann_ = service_->add_user("ann", "pw");
  }
  void TearDown() override {
    service_->on_request(nullptr);
    clear_last_sync_failure();
    SyncStoreTest::TearDown();
  }

  std::string ann_;
  Installation a_{dir_.path() / "a", "dev-a"};
  Installation b_{dir_.path() / "b", "dev-b"};
};

TEST_F(TwoDevicesTest, UploadOnOneMergeOnTheOtherEditsConvergeAndTheSecondUnbinds) {
  a_.sign_in();
  a_.add_tasks(1000);
  // The first upload is interrupted once, in the middle of its batches.
  auto dropped = std::make_shared<bool>(false);
  service_->on_request([this, dropped](const testing::RecordedRequest& request) {
    if (*dropped || !request.target.starts_with(kBatch) || parse_json(request.body)->at("index") != 3) return;
    *dropped = true;
    service_->fail_next(kBatch, Fault::close_before_status());
  });
  EXPECT_EQ(a_.bind_by("upload"), "err \"无法连接同步服务，请检查网络后重试\"");
  EXPECT_TRUE(a_.bind_by("upload").starts_with(R"(ok {"configured":true,"bound":true,)"));
  EXPECT_EQ(a_.value("SELECT COUNT(*) FROM sync_outbox"), "0");

  b_.sign_in();
  // Merge is for an account whose data came first; an upload would be refused by the service.
  EXPECT_EQ(b_.bind_by("upload"), "err \"云端已有数据\"");
  ASSERT_TRUE(testing::invoke_text(b_.app, "sync_cancel_initialization").starts_with("ok "));
  EXPECT_TRUE(b_.bind_by("merge").starts_with(R"(ok {"configured":true,"bound":true,)"));
  EXPECT_EQ(b_.value("SELECT COUNT(*) FROM tasks"), "1000");
  EXPECT_EQ(b_.titles(), a_.titles());

  a_.edit_task("t1000", "edited on a", 30);
  b_.edit_task("t1001", "edited on b", 40);
  a_.edit_task("t1002", "a, earlier", 50);
  b_.edit_task("t1002", "b, later", 60);
  EXPECT_TRUE(a_.sync_now().starts_with("ok "));
  EXPECT_TRUE(b_.sync_now().starts_with("ok "));
  EXPECT_TRUE(a_.sync_now().starts_with("ok "));
  EXPECT_EQ(b_.titles(), a_.titles());
  EXPECT_EQ(a_.value("SELECT title FROM tasks WHERE id = 't1002'"), "b, later");
  EXPECT_EQ(a_.value("SELECT title FROM tasks WHERE id = 't1001'"), "edited on b");
  EXPECT_EQ(b_.value("SELECT title FROM tasks WHERE id = 't1000'"), "edited on a");

  // B unbinds: its data stays, its session is told, and A syncs on with its own.
  const auto unbound = testing::invoke_text(b_.app, "sync_unbind");
  EXPECT_TRUE(unbound.starts_with(R"(ok {"configured":true,"bound":false,"username":"",)")) << unbound;
  EXPECT_EQ(b_.value("SELECT COUNT(*) FROM tasks"), "1000");
  EXPECT_EQ(b_.sync_now(), "err \"请先登录同步账号\"");
  EXPECT_TRUE(a_.sync_now().starts_with("ok "));
}

}  // namespace
}  // namespace tessoly::sync
