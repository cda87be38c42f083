#include "sync/acknowledge.hpp"

#include <gtest/gtest.h>

#include "store/sqlite.hpp"
#include "support/db_fixture.hpp"
#include "sync/export.hpp"
#include "sync_store_fixture.hpp"

namespace tessoly::sync {
namespace {

using testing::rows_of;

class AcknowledgeTest : public testing::SyncStoreTest {
 protected:
  void SetUp() override {
    SyncStoreTest::SetUp();
    reset();
  }
  void reset() {
    sql("DELETE FROM anniversaries; DELETE FROM sync_outbox;"
        "INSERT INTO anniversaries (id, owner_id, kind, title, date, photos_json, created_at, updated_at, device_id) VALUES "
        "('a1', 'user-1', 'holiday', 't', '2024-01-01', '[5]', 1, 10, 'dev');"
        "INSERT INTO sync_outbox (owner_id, entity, entity_id, updated_at) VALUES ('user-1', 'anniversary', 'a1', 10)");
  }
  SyncChange sent() {
    auto conn = open();
    auto change = export_sync_change(conn, kOwner, "anniversary", "a1", "dev", 10);
    EXPECT_TRUE(change && *change);
    return **change;
  }
};

TEST_F(AcknowledgeTest, ARowIsConfirmedOnlyWhenItsExportEqualsWhatWasSent) {
  const OutboxRow pending{"anniversary", "a1", 10};
  struct Case {
    const char* name;
    std::function<void(SyncChange&)> alter_sent;
    std::string after_prepare;  // SQL run between the prepare and the apply
    bool confirmed;
  };
  const std::vector<Case> cases = {
      {"unchanged", [](SyncChange&) {}, "", true},
      {"data members in another order", [](SyncChange& c) { c.data = parse_json(R"({"title":"t","theme":"sky","pinned":false,"photos":[5],"notes":"","kind":"holiday","date":"2024-01-01","createdAt":1,"coverIndex":0})").value(); }, "", true},
      {"edited after the prepare",
       [](SyncChange&) {},
       "UPDATE anniversaries SET title = 'new', updated_at = 11 WHERE id = 'a1';"
       "UPDATE sync_outbox SET updated_at = 11",
       false},
      {"5 sent as 5.0", [](SyncChange& c) { c.data["photos"] = Json::array({5.0}); }, "", false},
      {"deletedAt sent but absent now", [](SyncChange& c) { c.deleted_at = 10; }, "", false},
      {"deletedAt present now but not sent", [](SyncChange&) {}, "UPDATE anniversaries SET deleted_at = 10", false},
      {"the record is gone", [](SyncChange&) {}, "DELETE FROM anniversaries", false},
      {"nothing was sent", nullptr, "", false},
  };
  for (const auto& c : cases) {
    reset();
    std::vector<SyncChange> outgoing;
    if (c.alter_sent) {
      outgoing.push_back(sent());
      c.alter_sent(outgoing.back());
    }
    if (!c.after_prepare.empty()) sql(c.after_prepare);
    auto conn = open();
    auto transaction = store::Transaction::begin(conn);
    ASSERT_TRUE(transaction);
    const auto unsent = collect_pushed_outbox_rows(conn, kOwner, "dev", outgoing, {pending});
    ASSERT_TRUE(unsent) << c.name << ": " << unsent.error();
    EXPECT_EQ(unsent->empty(), c.confirmed) << c.name;
    ASSERT_TRUE(acknowledge_outbox(conn, kOwner, "dev", outgoing, {pending})) << c.name;
    ASSERT_TRUE(transaction->commit());
    EXPECT_EQ(rows_of(conn, "SELECT COUNT(*) FROM sync_outbox")[0], c.confirmed ? "0" : "1") << c.name;
  }
}

TEST_F(AcknowledgeTest, ARowCreatedAfterThePrepareStaysAndAutocommitIsRefused) {
  sql("INSERT INTO sync_outbox (owner_id, entity, entity_id, updated_at) VALUES ('user-1', 'task', 'new', 12)");
  auto conn = open();
  EXPECT_EQ(acknowledge_outbox(conn, kOwner, "dev", {sent()}, {{"anniversary", "a1", 10}}),
            std::unexpected(std::string("同步写入必须由调用方开启事务")));
  auto transaction = store::Transaction::begin(conn);
  ASSERT_TRUE(transaction);
  const auto unsent = collect_pushed_outbox_rows(conn, kOwner, "dev", {sent()}, {{"anniversary", "a1", 10}});
  ASSERT_TRUE(unsent);
  EXPECT_EQ(*unsent, (std::set<ChangeKey>{{"task", "new"}}));
}

}  // namespace
}  // namespace tessoly::sync
