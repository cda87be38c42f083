/*
 * Exercises the SQLite wrapper against real databases: typed column reads, constraint errors,
 * rollback, statement caching, moves of a connection, and two connections that want to write to
 * one file. Each test opens its own connections, so no state passes from one test to the next.
 * Setup goes through exec_or_fail, and stored results are read back with one_value, which steps
 * the raw SQLite handle and so does not rely on the Statement reads under test.
 */
#include "store/sqlite.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include "support/db_fixture.hpp"
#include "support/temp_dir.hpp"

namespace tessoly::store {
namespace {

using testing::TempDir;

TEST(Statement, ColumnReadsCheckTheStorageClass) {
  auto conn = Connection::open(":memory:");
  ASSERT_TRUE(conn);
  // Bare literals have no column affinity, so the columns keep the storage classes text, integer,
  // null and real as written.
  auto stmt = conn->prepare("SELECT 'text', 42, NULL, 1.5");
  ASSERT_TRUE(stmt);
  ASSERT_TRUE(*stmt->step());
  EXPECT_EQ(*stmt->text(0), "text");
  EXPECT_EQ(*stmt->int64(1), 42);
  EXPECT_FALSE(stmt->text(1));  // an integer is not silently turned into text
  EXPECT_FALSE(stmt->int64(0));
  EXPECT_FALSE(stmt->int64(3));  // nor a real into an integer
  // NULL is an error for the plain read but a successful empty value for the optional one, so
  // nullable columns need the optional form.
  EXPECT_FALSE(stmt->text(2));
  EXPECT_EQ(*stmt->optional_text(2), std::nullopt);
  EXPECT_EQ(*stmt->optional_int64(2), std::nullopt);
  EXPECT_NE(stmt->text(1).error().find("Integer"), std::string::npos);
}

TEST(Statement, AFailureKeepsSQLiteCodeBesideTheSameText) {
  auto conn = Connection::open(":memory:");
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->exec("CREATE TABLE t (a TEXT PRIMARY KEY, b TEXT NOT NULL UNIQUE, c INTEGER CHECK (c > 0));"
                         "INSERT INTO t VALUES ('a', 'b', 1);"));
  struct Case {
    const char* name;
    const char* sql;
    // The extended result code; the primary code SQLITE_CONSTRAINT is the same for all four cases
    // and could not tell them apart.
    int code;
    bool unique;
  };
  // Each insert breaks exactly one constraint against the seeded row ('a', 'b', 1), so the
  // expected code does not depend on the order in which SQLite checks them. For example, the first
  // repeats the key 'a' but brings a new 'x' for column b.
  const Case cases[] = {
      {"primary key", "INSERT INTO t VALUES ('a', 'x', 1)", SQLITE_CONSTRAINT_PRIMARYKEY, true},
      {"unique", "INSERT INTO t VALUES ('x', 'b', 1)", SQLITE_CONSTRAINT_UNIQUE, true},
      {"not null", "INSERT INTO t VALUES ('y', NULL, 1)", SQLITE_CONSTRAINT_NOTNULL, false},
      {"check", "INSERT INTO t VALUES ('z', 'z', 0)", SQLITE_CONSTRAINT_CHECK, false},
  };
  for (const auto& c : cases) {
    auto stmt = conn->prepare(c.sql);
    ASSERT_TRUE(stmt) << c.name;
    const auto ran = stmt->run();
    ASSERT_FALSE(ran) << c.name;
    EXPECT_EQ(ran.error().code, c.code) << c.name;
    EXPECT_TRUE(ran.error().is_constraint()) << c.name;
    EXPECT_EQ(ran.error().is_unique_violation(), c.unique) << c.name;
    // What TRY passes on is SQLite's own text, unchanged.
    const Status carried = [&]() -> Status {
      // The failed insert left the table unchanged, so running the same SQL again meets the same
      // constraint and gives the same text.
      auto again = TRY(conn->prepare(c.sql));
      TRY(again.run());
      return {};
    }();
    ASSERT_FALSE(carried) << c.name;
    EXPECT_EQ(carried.error(), ran.error().text) << c.name;
    EXPECT_NE(carried.error().find("constraint failed"), std::string::npos) << c.name;
  }
}

TEST(Transaction, RollsBackUnlessCommitted) {
  auto conn = Connection::open(":memory:");
  ASSERT_TRUE(conn);
  testing::exec_or_fail(*conn, "CREATE TABLE t (x INTEGER)");
  {
    // tx lives only in this block: leaving it without a commit is what triggers the rollback
    // checked below.
    auto tx = Transaction::begin(*conn);
    ASSERT_TRUE(tx);
    testing::exec_or_fail(*conn, "INSERT INTO t VALUES (1)");
  }
  EXPECT_FALSE(conn->in_transaction());
  EXPECT_EQ(testing::one_value(*conn, "SELECT COUNT(*) FROM t"), "0");
  {
    auto tx = Transaction::begin(*conn);
    ASSERT_TRUE(tx);
    testing::exec_or_fail(*conn, "INSERT INTO t VALUES (2)");
    ASSERT_TRUE(tx->commit());
  }
  EXPECT_EQ(testing::one_value(*conn, "SELECT COUNT(*) FROM t"), "1");
}

TEST(Transaction, FailedCommitIsRolledBack) {
  auto conn = Connection::open(":memory:");
  ASSERT_TRUE(conn);
  testing::exec_or_fail(*conn,
                        "PRAGMA foreign_keys = ON;"
                        "CREATE TABLE p (id TEXT PRIMARY KEY);"
                        "CREATE TABLE c (p TEXT REFERENCES p(id) DEFERRABLE INITIALLY DEFERRED);");
  {
    auto tx = Transaction::begin(*conn);
    ASSERT_TRUE(tx);
    testing::exec_or_fail(*conn, "INSERT INTO c VALUES ('missing')");
    EXPECT_FALSE(tx->commit());
  }
  // SQLite itself keeps the transaction open when a commit fails on a deferred foreign key, so
  // this holds only because the wrapper rolls back.
  EXPECT_FALSE(conn->in_transaction());
  EXPECT_EQ(testing::one_value(*conn, "SELECT COUNT(*) FROM c"), "0");
}

TEST(Connection, CachesAtMostSixteenStatementsAndStillServesMore) {
  auto conn = Connection::open(":memory:");
  ASSERT_TRUE(conn);
  std::vector<Statement> held;
  // Twenty different texts, four above the limit in the test's name, are all held at once, so none
  // can give way to a later one.
  for (int i = 0; i < 20; ++i) {
    auto stmt = conn->prepare("SELECT " + std::to_string(i));
    ASSERT_TRUE(stmt) << i;
    held.push_back(std::move(*stmt));
  }
  // Stepping starts only after the last prepare, which shows that the later prepares did not
  // disturb the earlier statements.
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(*held[static_cast<std::size_t>(i)].step());
    EXPECT_EQ(*held[static_cast<std::size_t>(i)].int64(0), i);
  }
  held.clear();
  // The earlier "SELECT 3" was left standing on its only row. Were it handed out again without a
  // reset, this step would report the end instead of a row.
  auto again = conn->prepare("SELECT 3");
  ASSERT_TRUE(again);
  ASSERT_TRUE(*again->step());
  EXPECT_EQ(*again->int64(0), 3);
}

TEST(Connection, StatementsAndTransactionsFollowTheConnectionWhenItMoves) {
  auto opened = Connection::open(":memory:");
  ASSERT_TRUE(opened);
  std::optional<Connection> third;  // declared first, so it outlives the statement and the transaction
  std::optional<Connection> first(std::move(*opened));
  testing::exec_or_fail(*first, "CREATE TABLE t (x INTEGER)");
  auto tx = Transaction::begin(*first);
  ASSERT_TRUE(tx);
  auto insert = first->prepare("INSERT INTO t VALUES (?1)");
  ASSERT_TRUE(insert);

  Connection second = std::move(*first);
  first.reset();  // the object the statement and the transaction were made from is gone
  third.emplace(std::move(second));

  auto inserted = insert->bind(1, 5).run();
  ASSERT_TRUE(inserted) << inserted.error();
  EXPECT_EQ(*inserted, 1);
  ASSERT_TRUE(tx->commit());
  EXPECT_FALSE(third->in_transaction());
  EXPECT_EQ(testing::one_value(*third, "SELECT x FROM t"), "5");
}

TEST(Transaction, SecondWriterWaitsInsteadOfFailing) {
  TempDir dir;
  const auto path = dir.path() / "w.sqlite3";
  auto a = Connection::open(path);
  auto b = Connection::open(path);
  ASSERT_TRUE(a && b);
  sqlite3_busy_timeout(b->raw(), 5000);
  // a waits as a busy timeout would, and says when its first wait begins.
  std::promise<void> a_waits;
  auto a_waiting = a_waits.get_future();
  // A connection has one busy handler, so this replaces any timeout set on a. The count is 0 on
  // the first call for a lock, and a promise can be set only once, so a may have just one wait in
  // this test.
  sqlite3_busy_handler(
      a->raw(),
      [](void* signal, int count) -> int {
        if (count == 0) static_cast<std::promise<void>*>(signal)->set_value();
        sqlite3_sleep(1);
        // Returning 0 makes SQLite give up with a busy error, which happens here after 5000 sleeps
        // of at least 1 ms.
        return count < 5000;
      },
      &a_waits);
  testing::exec_or_fail(*a, "PRAGMA journal_mode = WAL; CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (0);");
  // b reads, then a commits a write, then b writes: with IMMEDIATE, b's transaction holds the lock from the start.
  auto tx_b = Transaction::begin(*b);
  ASSERT_TRUE(tx_b);
  EXPECT_EQ(testing::one_value(*b, "SELECT x FROM t"), "0");
  std::thread writer([&] {
    auto tx_a = Transaction::begin(*a);
    ASSERT_TRUE(tx_a) << tx_a.error();
    testing::exec_or_fail(*a, "UPDATE t SET x = x + 1");
    ASSERT_TRUE(tx_a->commit());
  });
  // Holding b back until a is waiting ensures the two really compete; otherwise a could begin
  // after b's commit and the test would pass without any wait.
  EXPECT_EQ(a_waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "a never waited for b";
  testing::exec_or_fail(*b, "UPDATE t SET x = x + 10");
  ASSERT_TRUE(tx_b->commit());
  writer.join();
  // b's update makes 0 into 10 and a's then makes it 11; a lost update would leave 1 or 10. The
  // join comes first because the thread uses a as well.
  EXPECT_EQ(testing::one_value(*a, "SELECT x FROM t"), "11");
}

}  // namespace
}  // namespace tessoly::store
