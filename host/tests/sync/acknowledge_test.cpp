/*
 * Checks when a pending outbox row may be dropped after a push: the record is exported again and
 * must equal the change that was sent, otherwise the row stays and its key is reported as unsent.
 * The same cases run through a reference in two steps, collecting and then acknowledging, and
 * through the single pass, so that both must agree. The data goes from a prepared change, through
 * an optional edit of the database, to the settling inside a transaction.
 */
#include "sync/acknowledge.hpp"

#include <gtest/gtest.h>

#include "store/sqlite.hpp"
#include "support/acknowledge_reference.hpp"
#include "support/db_fixture.hpp"
#include "sync/export.hpp"
#include "sync_store_fixture.hpp"

namespace tessoly::sync {
namespace {

using testing::rows_of;

// Starts each test from one anniversary and its outbox row, both at time 10.
class AcknowledgeTest : public testing::SyncStoreTest {
 protected:
  void SetUp() override {
    SyncStoreTest::SetUp();
    reset();
  }
  // Separate from SetUp because the table of cases calls it again for each round, after earlier
  // rounds have changed or removed the rows.
  void reset() {
    sql("DELETE FROM anniversaries; DELETE FROM sync_outbox;"
        "INSERT INTO anniversaries (id, owner_id, kind, title, date, photos_json, created_at, updated_at, device_id) VALUES "
        "('a1', 'user-1', 'holiday', 't', '2024-01-01', '[5]', 1, 10, 'dev');"
        "INSERT INTO sync_outbox (owner_id, entity, entity_id, updated_at) VALUES ('user-1', 'anniversary', 'a1', 10)");
  }
  // Exports the record as a push would, at the time of its outbox row. The result reflects the
  // database at the moment of the call, so it must be taken before the edit that a case makes.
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
  // Equality is by content: the order of members is ignored, but 5 and 5.0 differ. The case that
  // only sets deleted_at leaves both times at 10, so comparing times would miss it. A null
  // function stands for a change that was never sent.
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
  // The two steps of the reference (with the pending row once, and twice, which the reference
  // takes as once), and the one pass that the run uses.
  using Settle = std::function<Result<std::set<ChangeKey>>(store::Connection&, const std::vector<SyncChange>&)>;
  const auto two_steps = [&](std::vector<OutboxRow> rows) -> Settle {
    // The rows are captured by value because the parameter of the outer lambda is gone by the time
    // the inner one runs.
    return [&, rows](store::Connection& conn, const std::vector<SyncChange>& outgoing) -> Result<std::set<ChangeKey>> {
      // Collected first, while the outbox still holds the rows that the next step deletes.
      auto unsent = TRY(reference::collect_pushed_outbox_rows(conn, kOwner, "dev", outgoing, rows));
      TRY_VOID(reference::acknowledge_outbox(conn, kOwner, "dev", outgoing, rows));
      return unsent;
    };
  };
  const std::vector<std::pair<std::string, Settle>> paths = {
      {"two steps", two_steps({pending})},
      {"two steps, pending twice", two_steps({pending, pending})},
      {"one pass",
       [&](store::Connection& conn, const std::vector<SyncChange>& outgoing) {
         return settle_pushed_outbox_rows(conn, kOwner, "dev", outgoing, {pending});
       }},
  };
  for (const auto& [path, settle] : paths) {
    for (const auto& c : cases) {
      const std::string name = path + ", " + c.name;
      reset();
      std::vector<SyncChange> outgoing;
      if (c.alter_sent) {
        outgoing.push_back(sent());
        c.alter_sent(outgoing.back());
      }
      // Runs after the export and before the transaction, which is the window in which a user
      // could edit the record during a push.
      if (!c.after_prepare.empty()) sql(c.after_prepare);
      auto conn = open();
      auto transaction = store::Transaction::begin(conn);
      ASSERT_TRUE(transaction);
      const auto unsent = settle(conn, outgoing);
      ASSERT_TRUE(unsent) << name << ": " << unsent.error();
      // A confirmed row is missing from the unsent set and from the outbox; an unconfirmed one is
      // in both. The count below checks the second half.
      const std::set<ChangeKey> expected = c.confirmed ? std::set<ChangeKey>{} : std::set<ChangeKey>{{"anniversary", "a1"}};
      EXPECT_EQ(*unsent, expected) << name;
      ASSERT_TRUE(transaction->commit());
      EXPECT_EQ(rows_of(conn, "SELECT COUNT(*) FROM sync_outbox")[0], c.confirmed ? "0" : "1") << name;
    }
  }
}

TEST_F(AcknowledgeTest, ARowCreatedAfterThePrepareStaysAndAutocommitIsRefused) {
  sql("INSERT INTO sync_outbox (owner_id, entity, entity_id, updated_at) VALUES ('user-1', 'task', 'new', 12)");
  auto conn = open();
  // No transaction is open on this connection yet, so the acknowledgement must be refused.
  EXPECT_EQ(reference::acknowledge_outbox(conn, kOwner, "dev", {sent()}, {{"anniversary", "a1", 10}}),
            std::unexpected(std::string("同步写入必须由调用方开启事务")));
  auto transaction = store::Transaction::begin(conn);
  ASSERT_TRUE(transaction);
  const auto unsent = reference::collect_pushed_outbox_rows(conn, kOwner, "dev", {sent()}, {{"anniversary", "a1", 10}});
  ASSERT_TRUE(unsent);
  // The new task is reported although it is not in the list of pending rows, so the set is drawn
  // from the outbox as it now stands. The anniversary matches what was sent and is left out.
  EXPECT_EQ(*unsent, (std::set<ChangeKey>{{"task", "new"}}));
  ASSERT_TRUE(transaction->commit());
  // After the commit the connection is back in autocommit mode, and the single pass refuses with
  // the same message.
  EXPECT_EQ(settle_pushed_outbox_rows(conn, kOwner, "dev", {sent()}, {{"anniversary", "a1", 10}}),
            std::unexpected(std::string("同步写入必须由调用方开启事务")));
}

TEST_F(AcknowledgeTest, OnePassKeepsANewRowAndStoresTheVersionOfAPendingSettingNoLongerInTheOutbox) {
  // The new task row stays; the setting's outbox row went after the prepare, yet its export
  // still writes its version record, as the two steps would.
  constexpr const char* kVersion =
      "SELECT setting_value FROM app_settings WHERE setting_key = 'sync_setting_version:user-1:show_completed.week'";
  sql("INSERT INTO sync_outbox (owner_id, entity, entity_id, updated_at) VALUES ('user-1', 'task', 'new', 12)");
  auto conn = open();
  // Makes sure that no version record exists yet, so the one found at the end must come from the
  // pass.
  ASSERT_TRUE(rows_of(conn, kVersion).empty());
  auto transaction = store::Transaction::begin(conn);
  ASSERT_TRUE(transaction);
  // The setting is listed as pending at time 7 but has no outbox row and was not among the sent
  // changes.
  const auto unsent = settle_pushed_outbox_rows(conn, kOwner, "dev", {sent()},
                                                {{"anniversary", "a1", 10}, {"setting", "show_completed.week", 7}});
  ASSERT_TRUE(unsent) << unsent.error();
  // The setting is not reported as unsent, because it has no outbox row left to keep.
  EXPECT_EQ(*unsent, (std::set<ChangeKey>{{"task", "new"}}));
  EXPECT_EQ(rows_of(conn, "SELECT entity || ':' || entity_id FROM sync_outbox"), std::vector<std::string>{"task:new"});
  // The time comes from the pending entry and the device from the argument.
  EXPECT_EQ(rows_of(conn, kVersion), std::vector<std::string>{R"([7,"dev"])"});
}

}  // namespace
}  // namespace tessoly::sync
