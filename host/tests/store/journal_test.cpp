/*
 * Tests the sync journal, which notes for each local write what has to be sent and which device
 * wrote it. A change puts the device id on the changed row, or in a version record for a setting,
 * and leaves one outbox row per owner, kind and entity id. Data can reach the journal through
 * record_change, after a write, or through update_tasks_journaled, which runs the task statement
 * itself. Both need an open transaction, so that data and journal are kept or dropped together.
 * The device id is created on first need and shared by all connections to the file.
 */
#include "store/journal.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "store/database.hpp"
#include "support/db_fixture.hpp"
#include "support/store_fixture.hpp"

namespace tessoly::store {
namespace {

using testing::exec_or_fail;
using testing::one_value;
using testing::rows_of;
using Rows = std::vector<std::string>;

// Adds two users to the open database, so tests can show that a write for "u1" leaves the rows of
// "u2" alone.
class JournalTest : public testing::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so without this check the
    // insert would run on a database that may not be open.
    if (HasFatalFailure()) return;
    exec_or_fail(db(),
                 "INSERT INTO users (id, username, password_hash, created_at) VALUES "
                 "('u1', 'one', 'x', 0), ('u2', 'two', 'x', 0)");
  }

  // A second connection to the same file as db(), which sees only what db() has committed.
  Connection open() {
    auto opened = open_db(app());
    EXPECT_TRUE(opened) << opened.error();
    return std::move(*opened);
  }
  // Gives "<no row>" as long as no device id has been made.
  std::string device_row() { return one_value(db(), "SELECT setting_value FROM app_settings WHERE setting_key = 'sync_device_id'"); }

  // The arguments are pasted into the SQL, so they must not contain a quote. device_id is not set
  // here and starts out empty, which is how tests recognise a task that was never stamped.
  void insert_task(const std::string& id, const std::string& owner, const std::string& status = "todo") {
    exec_or_fail(db(), "INSERT INTO tasks (id, owner_id, title, status, created_at, updated_at) VALUES ('" + id + "', '" +
                           owner + "', 'T', '" + status + "', 1, 1)");
  }
};

TEST(EntityIds, AnniversaryRecordsAndSettingVersions) {
  // A record has no id of its own: it is named by its anniversary's id, "@" and the date.
  EXPECT_EQ(anniversary_record_entity_id("a-1", "2024-02-29"), "a-1@2024-02-29");
  EXPECT_EQ(setting_version_key("u1", "show_completed.week"), "sync_setting_version:u1:show_completed.week");
}

// Every kind reads back from its text; a text that names none is kept as it came and applies last.
TEST(EntityKinds, ParseTheirTextsAndKeepAnyOther) {
  struct Case {
    std::string_view text;
    std::optional<Entity> entity;
    int apply_order;
  };
  // Lower numbers are applied first, so a category (0) is there before the tasks (2) that point to
  // it, and an anniversary (1) before its records (3). Letter case counts: "Task" is not a known
  // kind.
  const Case cases[] = {
      {"category", Entity::category, 0},
      {"anniversary", Entity::anniversary, 1},
      {"task", Entity::task, 2},
      {"anniversary_record", Entity::anniversary_record, 3},
      {"setting", Entity::setting, 4},
      {"Task", std::nullopt, 5},
      {"", std::nullopt, 5},
      {"note", std::nullopt, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    const EntityKind kind(c.text);
    EXPECT_EQ(kind.entity(), c.entity);
    EXPECT_EQ(kind.text(), c.text);
    EXPECT_EQ(kind.apply_order(), c.apply_order);
    // A kind built from the enum value must equal the one built from its text.
    if (c.entity) EXPECT_EQ(EntityKind(*c.entity), kind);
  }
  // The two orders differ: "note" sorts before "setting" here, yet its apply order of 5 puts it
  // after the setting's 4.
  EXPECT_LT(EntityKind("note"), EntityKind(Entity::setting));  // sorted by text, as stored
  EXPECT_NE(EntityKind("note"), EntityKind("notes"));
}

TEST_F(JournalTest, DeviceIdIsMadeOnceAndKept) {
  EXPECT_EQ(device_row(), "<no row>");
  auto first = get_or_create_device_id(db());
  ASSERT_TRUE(first) << first.error();
  // The shape of a random UUID, version 4, in lower case: the third group starts with the version
  // digit 4 and the fourth with 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(*first, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  EXPECT_EQ(device_row(), *first);
  // The second connection can only find the id if the first call has committed it.
  auto other = open();
  EXPECT_EQ(get_or_create_device_id(other).value(), *first);
  EXPECT_EQ(get_or_create_device_id(db()).value(), *first);
}

// The stored text is not checked for its form; replacing it would give the device a new identity.
TEST_F(JournalTest, StoredDeviceIdIsReturnedAsStored) {
  exec_or_fail(db(), "INSERT INTO app_settings VALUES ('sync_device_id', 'NOT-A-UUID')");
  EXPECT_EQ(get_or_create_device_id(db()).value(), "NOT-A-UUID");
}

// Runs `action` once, just before the connection starts its first statement that matches `prefix`.
class BeforeStatement {
 public:
  // SQLite keeps a pointer to this object, so it has to stay in place and be destroyed before the
  // connection. A connection has one trace callback at a time, so a second object on it would
  // replace the first.
  BeforeStatement(Connection& conn, std::string prefix, std::function<void()> action)
      : conn_(conn), prefix_(std::move(prefix)), action_(std::move(action)) {
    // This trace event comes when a statement begins to run, before it has had any effect.
    sqlite3_trace_v2(conn_.raw(), SQLITE_TRACE_STMT, &BeforeStatement::on_statement, this);
  }
  // Removes the callback, so that later statements do not reach a destroyed object.
  ~BeforeStatement() { sqlite3_trace_v2(conn_.raw(), 0, nullptr, nullptr); }

 private:
  // Static, because SQLite calls a plain function; the object comes back through the context
  // pointer given at registration.
  static int on_statement(unsigned, void* self_ptr, void* stmt, void*) {
    auto* self = static_cast<BeforeStatement*>(self_ptr);
    // The text as prepared, with its placeholders not filled in, so the prefix is compared with
    // the SQL as written.
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
    if (self->action_ && sql && std::string_view(sql).starts_with(self->prefix_)) {
      // Taken out of the member before it runs, so a matching statement started by the action
      // cannot start it a second time.
      auto action = std::move(self->action_);
      // A moved-from std::function is in an unspecified state, so it is emptied explicitly for the
      // check above.
      self->action_ = nullptr;
      action();
    }
    return 0;
  }
  Connection& conn_;
  std::string prefix_;
  std::function<void()> action_;
};

TEST_F(JournalTest, TwoFirstUsesOnTwoConnectionsAgreeOnOneId) {
  // The second connection has already found no id when the first one stores its own.
  auto other = open();
  // Stays empty until the hook runs, which tells "never ran" apart from "ran and failed".
  std::optional<Result<std::string>> first;
  // db() looks for an id, finds none and is about to insert its own. At that point the other
  // connection goes through its whole call and stores an id. The insert on db() then meets an
  // existing row, and the call has to return that row's id and not the one it had prepared.
  BeforeStatement race(db(), "INSERT INTO app_settings", [&] { first = get_or_create_device_id(other); });
  auto second = get_or_create_device_id(db());
  ASSERT_TRUE(first && *first) << (first ? first->error() : "the other connection never ran");
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, **first);
  EXPECT_EQ(device_row(), **first);
}

// Owner, kind and entity id together form the key. Four writes for "c1" leave three rows: the
// second replaces the first, while the task and the category of "u2" stay apart.
TEST_F(JournalTest, OutboxKeepsOneRowPerEntityWithTheLatestWriteTime) {
  ASSERT_TRUE(enqueue_outbox(db(), "u1", Entity::category, "c1", 100));
  ASSERT_TRUE(enqueue_outbox(db(), "u1", Entity::category, "c1", 200));
  ASSERT_TRUE(enqueue_outbox(db(), "u1", Entity::task, "c1", 150));
  ASSERT_TRUE(enqueue_outbox(db(), "u2", Entity::category, "c1", 50));
  EXPECT_EQ(rows_of(db(), "SELECT owner_id, entity, entity_id, updated_at FROM sync_outbox ORDER BY owner_id, entity"),
            (Rows{"u1|category|c1|200", "u1|task|c1|150", "u2|category|c1|50"}));

  // A write whose clock stands earlier moves the time back.
  ASSERT_TRUE(enqueue_outbox(db(), "u1", Entity::category, "c1", 120));
  EXPECT_EQ(one_value(db(), "SELECT updated_at FROM sync_outbox WHERE owner_id = 'u1' AND entity = 'category'"), "120");
  EXPECT_EQ(one_value(db(), "SELECT COUNT(*) FROM app_settings"), "0");  // no version record, no device id
}

// "t1" comes before "t2" at the shared time 20, although it was added later. The row of "u2" has
// the earliest time, 5, and would come first if owners were mixed.
TEST_F(JournalTest, ListOutboxOrdersByTimeThenEntityIdAndKeepsToTheOwner) {
  ASSERT_TRUE(enqueue_outbox(db(), "u1", Entity::task, "t2", 20));
  ASSERT_TRUE(enqueue_outbox(db(), "u1", Entity::category, "c9", 10));
  ASSERT_TRUE(enqueue_outbox(db(), "u1", Entity::anniversary, "t1", 20));
  ASSERT_TRUE(enqueue_outbox(db(), "u2", Entity::task, "t0", 5));
  auto rows = list_outbox(db(), "u1");
  ASSERT_TRUE(rows) << rows.error();
  EXPECT_EQ(*rows, (std::vector<OutboxEntry>{{"category", "c9", 10}, {"anniversary", "t1", 20}, {"task", "t2", 20}}));
}

// A setting has no device column to stamp, so its time and device are kept as a JSON array in
// app_settings. Time -5 shows that negative times are stored as they come.
TEST_F(JournalTest, SettingWriteLeavesOutboxRowAndVersionRecord) {
  const auto device = get_or_create_device_id(db()).value();
  ASSERT_TRUE(enqueue_outbox(db(), "u1", Entity::setting, "show_completed.week", -5));
  EXPECT_EQ(one_value(db(), "SELECT updated_at FROM sync_outbox WHERE entity = 'setting' AND entity_id = 'show_completed.week'"),
            "-5");
  EXPECT_EQ(one_value(db(), "SELECT setting_value FROM app_settings WHERE setting_key = 'sync_setting_version:u1:show_completed.week'"),
            "[-5,\"" + device + "\"]");
  // The later write replaces the version record. This time does not fit into 32 bits, so it has to
  // stay a 64-bit number all the way into the JSON text.
  ASSERT_TRUE(enqueue_outbox(db(), "u1", Entity::setting, "show_completed.week", 1700000000123));
  EXPECT_EQ(one_value(db(), "SELECT setting_value FROM app_settings WHERE setting_key = 'sync_setting_version:u1:show_completed.week'"),
            "[1700000000123,\"" + device + "\"]");
}

TEST_F(JournalTest, SettingVersionEscapesTheDeviceIdAsJson) {
  ASSERT_TRUE(write_setting_version(db(), "u1", "desktop.last_task_priority", 7, "dev\"ice\\"));
  EXPECT_EQ(one_value(db(), "SELECT setting_value FROM app_settings WHERE setting_key = 'sync_setting_version:u1:desktop.last_task_priority'"),
            R"([7,"dev\"ice\\"])");
}

// One synced row of each table for u1 (the anniversary id holds an "@" of its own) and a category of u2.
void insert_one_row_of_each_kind(Connection& conn) {
  exec_or_fail(conn,
               "INSERT INTO categories (id, owner_id, name, color, created_at, updated_at) VALUES "
               "('c1', 'u1', 'Work', '#000000', 1, 1), ('c2', 'u2', 'Home', '#000000', 1, 1);"
               "INSERT INTO anniversaries (id, owner_id, kind, title, date, created_at, updated_at) VALUES "
               "('a@1', 'u1', 'birthday', 'B', '2000-02-29', 1, 1);"
               "INSERT INTO anniversary_records (anniversary_id, owner_id, date, title, kind, original_date, "
               "created_at, updated_at) VALUES ('a@1', 'u1', '2024-02-29', 'B', 'birthday', '2000-02-29', 1, 1);"
               "INSERT INTO tasks (id, owner_id, title, status, created_at, updated_at) VALUES "
               "('t1', 'u1', 'T', 'todo', 1, 1)");
}

// After each call two things must hold: the device id is on the entity's row, and the outbox has a
// row with the time of that call.
TEST_F(JournalTest, RecordChangeStampsTheRowAndJournalsItsEntity) {
  insert_one_row_of_each_kind(db());
  struct Case {
    const char* name;
    Entity entity;
    const char* id;
    const char* stamp_query;  // where the device id lands
    const char* kind;
  };
  // The record id "a@1@2024-02-29" has to be split at its last "@", giving "a@1" and the date; a
  // split at the first would look for an anniversary "a". The setting's query joins both parts of
  // its version record as device@time.
  const Case cases[] = {
      {"category", Entity::category, "c1", "SELECT device_id FROM categories WHERE id = 'c1'", "category"},
      {"anniversary", Entity::anniversary, "a@1", "SELECT device_id FROM anniversaries", "anniversary"},
      {"anniversary record", Entity::anniversary_record, "a@1@2024-02-29", "SELECT device_id FROM anniversary_records",
       "anniversary_record"},
      {"task", Entity::task, "t1", "SELECT device_id FROM tasks", "task"},
      {"setting", Entity::setting, "show_completed.week",
       "SELECT json_extract(setting_value, '$[1]') || '@' || json_extract(setting_value, '$[0]') FROM app_settings "
       "WHERE setting_key = 'sync_setting_version:u1:show_completed.week'",
       "setting"},
  };
  std::int64_t time = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a time of its own, 101 to 105, so a matching outbox row can only come from
    // that case.
    ++time;
    auto tx = Transaction::begin(db());
    ASSERT_TRUE(tx);
    auto recorded = record_change(db(), "u1", c.entity, c.id, time);
    ASSERT_TRUE(recorded) << recorded.error();
    ASSERT_TRUE(tx->commit());
    // Read after the commit, because the first recorded change is what creates the device id.
    const std::string device = device_row();
    const std::string stamp = one_value(db(), c.stamp_query);
    EXPECT_EQ(stamp, c.entity == Entity::setting ? device + "@" + std::to_string(time) : device);
    EXPECT_EQ(one_value(db(), std::string("SELECT owner_id || '|' || updated_at FROM sync_outbox WHERE entity = '") +
                                  c.kind + "' AND entity_id = '" + c.id + "'"),
              "u1|" + std::to_string(time));
  }
  // Five cases, five rows: no call journaled anything besides its own entity.
  EXPECT_EQ(one_value(db(), "SELECT COUNT(*) FROM sync_outbox"), "5");
  EXPECT_EQ(one_value(db(), "SELECT device_id FROM categories WHERE id = 'c2'"), "") << "another owner's row";
}

TEST_F(JournalTest, RecordChangeIsRefusedOutsideATransactionAndForAMissingRow) {
  insert_one_row_of_each_kind(db());
  struct Case {
    const char* name;
    bool in_transaction;
    Entity entity;
    const char* id;
    const char* error;
  };
  // The messages separate a missing transaction from a missing row. A row of another owner counts
  // as missing, and so does a record id without "@", as it names no date.
  const Case cases[] = {
      {"no transaction", false, Entity::category, "c1", "变更记录必须与写入在同一事务中"},
      {"no transaction for a setting", false, Entity::setting, "show_completed.week", "变更记录必须与写入在同一事务中"},
      {"another owner's row", true, Entity::category, "c2", "变更的记录不存在"},
      {"no such task", true, Entity::task, "missing", "变更的记录不存在"},
      {"a record id without its date", true, Entity::anniversary_record, "a1", "变更的记录不存在"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<Transaction> tx;
    // Never committed, so the transaction is rolled back when it goes out of scope at the end of
    // the case.
    if (c.in_transaction) tx.emplace(std::move(Transaction::begin(db()).value()));
    const auto recorded = record_change(db(), "u1", c.entity, c.id, 5);
    ASSERT_FALSE(recorded);
    EXPECT_EQ(recorded.error(), c.error);
  }
  EXPECT_EQ(one_value(db(), "SELECT COUNT(*) FROM sync_outbox"), "0");
  // Outside a transaction nothing would take a new device id back, so its absence shows that the
  // transaction check comes before the id is made.
  EXPECT_EQ(device_row(), "<no row>");
  EXPECT_EQ(one_value(db(), "SELECT COUNT(*) FROM tasks WHERE device_id <> ''"), "0");
}

// The refusal has to come before the statement runs, since without a transaction the new title
// would be stored at once. The title is therefore still "T" afterwards.
TEST_F(JournalTest, JournaledTaskUpdateIsRefusedOutsideATransaction) {
  insert_task("t1", "u1");
  auto changed = update_tasks_journaled(db(), "u1", "UPDATE tasks SET title = 'new', updated_at = 5 WHERE owner_id = ?1",
                                        {SqlValue("u1")}, 5);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error(), "变更记录必须与写入在同一事务中");
  EXPECT_EQ(rows_of(db(), "SELECT title, device_id FROM tasks"), (Rows{"T|"}));
}

TEST_F(JournalTest, JournaledTaskUpdateStampsAndJournalsEveryChangedTask) {
  // Only "t1" and "t3" match the statement: "t2" is done and "t4" belongs to "u2".
  insert_task("t1", "u1");
  insert_task("t2", "u1", "done");
  insert_task("t3", "u1");
  insert_task("t4", "u2");
  auto tx = Transaction::begin(db());
  ASSERT_TRUE(tx);
  // The time is given twice, once bound for updated_at and once as the last argument for the
  // outbox rows; callers pass the same value to keep the two in step.
  auto changed = update_tasks_journaled(db(), "u1", "UPDATE tasks SET title = ?1, updated_at = ?2 WHERE owner_id = ?3 AND status = 'todo'",
                                        {SqlValue("new"), SqlValue(std::int64_t{500}), SqlValue("u1")}, 500);
  ASSERT_TRUE(changed) << changed.error();
  ASSERT_TRUE(tx->commit());
  EXPECT_EQ(*changed, 2);
  const auto device = device_row();
  EXPECT_EQ(rows_of(db(), "SELECT id, title, device_id FROM tasks ORDER BY id"),
            (Rows{"t1|new|" + device, "t2|T|", "t3|new|" + device, "t4|T|"}));
  // One outbox row per changed task, although a single statement changed both.
  EXPECT_EQ(rows_of(db(), "SELECT owner_id, entity, entity_id, updated_at FROM sync_outbox ORDER BY entity_id"),
            (Rows{"u1|task|t1|500", "u1|task|t3|500"}));
}

// The id exists already and belongs to "u2", so the insert turns into an update whose WHERE does
// not hold. SQLite then changes no row and reports no error.
TEST_F(JournalTest, JournaledUpsertThatChangesNothingJournalsNothing) {
  insert_task("t1", "u2");
  auto tx = Transaction::begin(db());
  ASSERT_TRUE(tx);
  auto changed = update_tasks_journaled(
      db(), "u1",
      "INSERT INTO tasks (id, owner_id, title, status, created_at, updated_at) VALUES (?1, ?2, 'x', 'todo', ?3, ?3)\n"
      "ON CONFLICT(id) DO UPDATE SET title = excluded.title, updated_at = excluded.updated_at "
      "WHERE tasks.owner_id = excluded.owner_id",
      {SqlValue("t1"), SqlValue("u1"), SqlValue(std::int64_t{9})}, 9);
  ASSERT_TRUE(changed) << changed.error();
  ASSERT_TRUE(tx->commit());
  // Zero is a success here, so a caller that needs the write to take effect has to look at the
  // count.
  EXPECT_EQ(*changed, 0);
  EXPECT_EQ(one_value(db(), "SELECT COUNT(*) FROM sync_outbox"), "0");
  EXPECT_EQ(rows_of(db(), "SELECT id, owner_id, title, device_id FROM tasks"), (Rows{"t1|u2|T|"}));
  EXPECT_NE(device_row(), "<no row>");  // asked for even when nothing changed
}

TEST_F(JournalTest, JournaledUpdateBindsNullAndOptionalParameters) {
  insert_task("t1", "u1");
  auto tx = Transaction::begin(db());
  ASSERT_TRUE(tx);
  // std::nullopt and an empty optional both bind as NULL, while a filled optional binds its value.
  auto changed = update_tasks_journaled(
      db(), "u1", "UPDATE tasks SET failure_reason = ?1, planned_date = ?2, completed_at = ?3, updated_at = ?4 WHERE id = ?5 AND owner_id = ?6",
      {SqlValue(std::nullopt), SqlValue(std::optional<std::string>("2026-01-02")), SqlValue(std::optional<std::int64_t>()),
       SqlValue(std::int64_t{3}), SqlValue(std::string("t1")), SqlValue("u1")},
      3);
  ASSERT_TRUE(changed) << changed.error();
  ASSERT_TRUE(tx->commit());
  // Joining with NULL gives NULL in SQL, so the two columns expected to be NULL are first turned
  // into text.
  EXPECT_EQ(one_value(db(), "SELECT IFNULL(failure_reason, 'NULL') || '|' || planned_date || '|' || IFNULL(completed_at, 'NULL') FROM tasks"),
            "NULL|2026-01-02|NULL");
}

TEST_F(JournalTest, AFailedJournalWriteUndoesTheWholeWrite) {
  insert_task("t1", "u1");
  {
    // The transaction lives in this block only, and its end without a commit is what undoes the
    // write.
    auto tx = Transaction::begin(db());
    ASSERT_TRUE(tx);
    // The outbox row is refused after the task statement has run.
    exec_or_fail(db(), "CREATE TEMP TRIGGER refuse_outbox BEFORE INSERT ON main.sync_outbox BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // RAISE(ABORT) takes back just the refused insert and leaves the transaction open with the
    // task change still in it, so the error alone does not restore the title.
    auto changed = update_tasks_journaled(db(), "u1", "UPDATE tasks SET title = 'new', updated_at = 5 WHERE owner_id = ?1",
                                          {SqlValue("u1")}, 5);
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error(), "refused");
  }
  EXPECT_EQ(rows_of(db(), "SELECT title, device_id FROM tasks"), (Rows{"T|"}));
  // The device id was first needed inside the same transaction, so its row is rolled back along
  // with the task change.
  EXPECT_EQ(device_row(), "<no row>");
}

}  // namespace
}  // namespace tessoly::store
