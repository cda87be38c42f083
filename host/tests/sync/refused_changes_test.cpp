// Remote changes the store cannot take, through two data folders and the service double: they
// never stop a run on any device, what can be applied is, the cursor moves on, local changes
// leave, and the refused ones are kept and counted in the status.
#include <gtest/gtest.h>

#include "sync_run_fixture.hpp"
#include "sync_store_fixture.hpp"

namespace tessoly::sync {
namespace {

using testing::Installation;
using Rows = std::vector<std::string>;

Json remote_task(const std::string& id, std::int64_t time, Json data) {
  data["title"] = id;
  return Json{{"entity", "task"}, {"id", id}, {"updatedAt", time}, {"deviceId", "dev-c"}, {"data", std::move(data)}};
}

class RefusedChangesTest : public testing::TwoInstallationsTest {
 protected:
  static Json sync(Installation& device) {
    const auto reply = device.sync_now();
    EXPECT_TRUE(reply.starts_with("ok ")) << reply;
    auto status = parse_json(reply.substr(std::min<std::size_t>(3, reply.size())));
    return status ? *status : Json();
  }
  static std::int64_t cursor(Installation& device) {
    auto conn = device.open();
    auto account = read_sync_account(conn, "user-1");
    return account && *account ? (*account)->cursor : -1;
  }
};

TEST_F(RefusedChangesTest, AChangeTheStoreCannotTakeNeverBlocksTheRestOnAnyDevice) {
  a_.bind();
  b_.bind();
  // A third device sent a task whose status this store does not know, one whose parent never
  // existed, and a good one between them.
  service_->add_change(ann_, remote_task("archived", 5, {{"status", "archived"}}));
  service_->add_change(ann_, remote_task("good", 5, {}));
  service_->add_change(ann_, remote_task("orphan", 5, {{"parentTaskId", "never-existed"}}));
  a_.new_task("from-a", "from a", 10);

  for (auto* device : {&a_, &b_}) {
    const auto status = sync(*device);
    EXPECT_EQ(status.value("error", Json()), nullptr);
    EXPECT_EQ(status.value("refusedCount", -1), 2);
    EXPECT_EQ(status.value("pendingCount", -1), 0);
    EXPECT_GT(cursor(*device), 0);
    EXPECT_EQ(device->rows("SELECT entity_id || '|' || data FROM sync_refused_changes ORDER BY entity_id"),
              (Rows{R"(archived|{"status":"archived","title":"archived"})",
                    R"(orphan|{"parentTaskId":"never-existed","title":"orphan"})"}));
  }
  EXPECT_EQ(a_.rows("SELECT id FROM tasks ORDER BY id"), (Rows{"from-a", "good"}));
  EXPECT_EQ(b_.rows("SELECT id FROM tasks ORDER BY id"), (Rows{"from-a", "good"}));

  // Later runs go on from the moved cursor; a good version of a refused record applies and is no
  // longer counted.
  b_.edit_task("good", "edited on b", 20);
  service_->add_change(ann_, remote_task("archived", 6, {{"status", "done"}}));
  EXPECT_EQ(sync(b_).value("refusedCount", -1), 1);
  EXPECT_EQ(sync(a_).value("refusedCount", -1), 1);
  EXPECT_EQ(a_.rows("SELECT id || '|' || title || '|' || status FROM tasks ORDER BY id"),
            (Rows{"archived|archived|done", "from-a|from a|todo", "good|edited on b|todo"}));
  EXPECT_EQ(a_.rows("SELECT entity_id FROM sync_refused_changes"), (Rows{"orphan"}));

  // They came from the account, which still holds them: unbinding drops them with it.
  const auto unbound = testing::invoke_text(a_.app, "sync_unbind");
  EXPECT_TRUE(unbound.ends_with(R"("refusedCount":0})")) << unbound;
  EXPECT_EQ(a_.value("SELECT COUNT(*) FROM sync_refused_changes"), "0");
}

}  // namespace
}  // namespace tessoly::sync
