/*
 * Drives schema migration on real SQLite files and checks the tables, the rewritten rows and the
 * stored `user_version` afterwards. The older-file tests share one path: bring a file to an old
 * version, seed it, close it, reopen it, run `migrate_schema`, then compare with expected rows and
 * with the schema signature of a freshly made file. Failure tests check that a step which can't
 * finish leaves the version and tables as they were before it. A fixed clock makes the timestamps
 * of rewritten rows predictable. When a schema version is added, the literal "15" in several tests
 * and the upper bound of the version loop have to move with it.
 */
#include "store/migrations.hpp"

#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "store/database.hpp"
#include "support/db_fixture.hpp"
#include "support/scoped_clock.hpp"
#include "support/temp_dir.hpp"

namespace tessoly::store {
namespace {

using testing::exec_or_fail;
using testing::one_value;
using testing::rows_of;
using testing::TempDir;
using Rows = std::vector<std::string>;

// Tables, columns, indexes and foreign keys: what must match between a fresh and a migrated file.
Rows schema_signature(Connection& conn) {
  // Every list is sorted by name or read in SQLite's own order, so two equal schemas give equal
  // rows whatever order their tables and indexes were created in. CHECK clauses, the condition of
  // a partial index and DEFERRABLE are not part of the result; a change in those needs an
  // assertion of its own.
  Rows out;
  for (const auto& table : rows_of(conn, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
    out.push_back("table " + table);
    // `table_info` also gives position, type, NOT NULL, default and primary key, so a column
    // appended by a step has to stand in the same place as in a fresh file.
    for (const auto& column : rows_of(conn, "PRAGMA table_info(" + table + ")")) out.push_back(" column " + column);
    for (const auto& index :
         rows_of(conn, "SELECT name FROM pragma_index_list('" + table + "') ORDER BY name")) {
      // `unique` is an SQL keyword and must be quoted to be read as a column. `origin` tells a
      // CREATE INDEX from an index behind UNIQUE or PRIMARY KEY, so swapping one for the other
      // shows up as a difference.
      out.push_back(" index " + one_value(conn, "SELECT name || '|' || \"unique\" || '|' || origin || '|' || partial "
                                                "FROM pragma_index_list('" + table + "') WHERE name = '" + index + "'"));
      // The order of columns within an index matters to its use, hence `seqno` is part of the row.
      for (const auto& part : rows_of(conn, "SELECT seqno, name FROM pragma_index_info('" + index + "')")) {
        out.push_back("  on " + part);
      }
    }
    // The row includes the key's `id`, which SQLite assigns from the order of declaration, so the
    // same keys declared in another order count as a difference.
    for (const auto& key : rows_of(conn, "SELECT * FROM pragma_foreign_key_list('" + table + "') ORDER BY id, seq")) {
      out.push_back(" foreign key " + key);
    }
  }
  return out;
}

// Opens without migrating, which lets a test look at a file exactly as it was left. EXPECT is used
// because ASSERT returns without a value and can't stand in a function that returns one.
Connection open_file(const std::filesystem::path& path) {
  auto conn = Connection::open(path);
  EXPECT_TRUE(conn) << conn.error();
  return std::move(*conn);
}

// GoogleTest builds a new fixture for each test, so fixed file names such as `fresh.sqlite3` can
// recur in different tests.
class MigrationTest : public ::testing::Test {
 protected:
  // Rows that a step rewrites are expected with `updated_at` 777, while seeds use small values
  // such as 1, so the expected rows also show which rows a step left alone.
  testing::ScopedClock clock_{[] { return std::int64_t{777}; }};

  // Uses the same file name on each call, so a second call within one test would read a file that
  // is already current.
  Rows fresh_signature() {
    auto conn = open_file(dir_.path() / "fresh.sqlite3");
    EXPECT_TRUE(migrate_schema(conn));
    return schema_signature(conn);
  }

  TempDir dir_;
};

TEST_F(MigrationTest, FreshFileHasExactlyTheCurrentTables) {
  auto conn = open_file(dir_.path() / "fresh.sqlite3");
  ASSERT_TRUE(migrate_schema(conn));
  EXPECT_EQ(one_value(conn, "PRAGMA user_version"), "15");
  // The comparison is exact, so an interim table left behind by a rebuild fails here. SQLite's own
  // tables are listed in `sqlite_master` too: an AUTOINCREMENT column would add `sqlite_sequence`.
  EXPECT_EQ(rows_of(conn, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
            (Rows{"anniversaries", "anniversary_records", "app_settings", "categories", "sync_outbox", "sync_refused_changes",
                  "tasks", "users"}));
  // Ordering by `cid` compares the declared order, which matters to an INSERT without a column
  // list.
  auto columns = [&](const std::string& table) {
    return rows_of(conn, "SELECT name FROM pragma_table_info('" + table + "') ORDER BY cid");
  };
  EXPECT_EQ(columns("users"), (Rows{"id", "username", "password_hash", "created_at", "show_completed",
                                    "show_completed_all", "show_completed_week", "show_completed_month"}));
  EXPECT_EQ(columns("app_settings"), (Rows{"setting_key", "setting_value"}));
  EXPECT_EQ(columns("categories"), (Rows{"id", "owner_id", "name", "color", "icon", "sort_order", "created_at",
                                         "updated_at", "deleted_at", "device_id"}));
  EXPECT_EQ(columns("tasks"),
            (Rows{"id", "owner_id", "title", "category_id", "planned_date", "planned_time", "status", "notes",
                  "created_at", "completed_at", "updated_at", "planned_end_time", "schedule_kind", "priority",
                  "repeat_rule", "occurrence_overrides", "parent_task_id", "reminder_offsets", "failure_reason",
                  "sort_order", "deleted_at", "device_id", "progress"}));
  EXPECT_EQ(columns("anniversaries"), (Rows{"id", "owner_id", "kind", "title", "date", "notes", "pinned", "theme",
                                            "photos_json", "cover_index", "created_at", "updated_at", "deleted_at",
                                            "device_id"}));
  EXPECT_EQ(columns("anniversary_records"),
            (Rows{"anniversary_id", "owner_id", "date", "notes", "confirmed_at", "title", "kind", "original_date",
                  "created_at", "updated_at", "deleted_at", "device_id"}));
  EXPECT_EQ(columns("sync_outbox"), (Rows{"owner_id", "entity", "entity_id", "updated_at"}));
  // Indexes that SQLite makes itself for UNIQUE and PRIMARY KEY have a NULL `sql`, so this keeps
  // the ones made by CREATE INDEX.
  EXPECT_EQ(rows_of(conn, "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name"),
            (Rows{"anniversaries_owner", "anniversary_records_owner_date", "idx_anniversaries_owner_updated",
                  "idx_anniversary_records_owner_updated", "idx_categories_owner_live_name", "idx_categories_owner_sort",
                  "idx_categories_owner_updated", "idx_tasks_owner_date", "idx_tasks_owner_updated", "idx_tasks_parent"}));
  // `table` and `from` are keywords, hence the quotes. CASCADE means that deleting a parent task's
  // row deletes its children as well.
  EXPECT_EQ(one_value(conn, "SELECT \"table\" || '|' || \"from\" || '|' || on_delete FROM "
                            "pragma_foreign_key_list('tasks') WHERE \"from\" = 'parent_task_id'"),
            "tasks|parent_task_id|CASCADE");
  EXPECT_NE(one_value(conn, "SELECT sql FROM sqlite_master WHERE name = 'tasks'").find("DEFERRABLE INITIALLY DEFERRED"),
            std::string::npos);
}

TEST_F(MigrationTest, CurrentFileRunsNoStep) {
  auto conn = open_file(dir_.path() / "f.sqlite3");
  ASSERT_TRUE(migrate_schema(conn));
  exec_or_fail(conn, "CREATE TABLE marker (x); INSERT INTO marker VALUES (1);");
  // The counter belongs to the connection and counts rows inserted, updated or deleted since it
  // was opened, so the second migration must run on this same connection for the comparison to
  // mean anything.
  const auto changes_before = sqlite3_total_changes(conn.raw());
  ASSERT_TRUE(migrate_schema(conn));
  EXPECT_EQ(sqlite3_total_changes(conn.raw()), changes_before);
}

struct OlderFileCase {
  const char* name;
  int version;
  // Must fit the schema of that version, not the current one: `INSERT INTO users VALUES` takes
  // four values at version 4 but eight at version 8, after the flag columns were added.
  const char* seed;  // SQL run on the file at `version`
  const char* query;  // read after migrating to the current version
  // Columns are joined with `|`, a NULL reads as NULL and an empty text as nothing. The ending
  // `NULL|0||0` of the version 1 case is thus a NULL `failure_reason`, `sort_order` 0, an empty
  // `device_id` and `progress` 0.
  Rows expected;
};

// In the version 13 case, A has 1 of 8 children done, 12.5 and so 13; F has 23 of 40, 57.5 and so
// 58; G has 29 of 200, 14.5 and so 15. F and G matter because a floating-point fraction times 100
// can land just under the half and round down. C stays at 99 with both children done, since the
// task itself is still open. D's one child is removed and E repeats, so both get 0. In the version
// 8 case, `cc` was created first and gets 0, then `ca` and `cb` tie at 10 and their ids decide.
const OlderFileCase kOlderFiles[] = {
    {"empty file", 0, "", "SELECT COUNT(*) FROM tasks", {"0"}},
    {"version 1 keeps its rows and gains the defaults", 1,
     "INSERT INTO users VALUES ('u1', 'ann', 'h', 1);"
     "INSERT INTO tasks (id, owner_id, title, status, created_at, updated_at) VALUES ('t1', 'u1', 'T', 'todo', 1, 2);",
     "SELECT id, schedule_kind, priority, repeat_rule, occurrence_overrides, reminder_offsets, failure_reason,"
     " sort_order, device_id, progress FROM tasks",
     {"t1|all_day|not_urgent_not_important|{\"kind\":\"none\"}|{}|[]|NULL|0||0"}},
    {"version 2: icons from category names, first keyword row wins", 2,
     "INSERT INTO users VALUES ('u1', 'ann', 'h', 1);"
     "INSERT INTO categories (id, owner_id, name, color, icon, created_at, updated_at) VALUES"
     " ('c1', 'u1', '学习计划', '#fff', 'tags', 1, 1), ('c2', 'u1', '购物清单', '#fff', 'tags', 1, 1),"
     " ('c3', 'u1', '杂项', '#fff', 'tags', 1, 1), ('c4', 'u1', '生活与工作', '#fff', 'tags', 1, 1),"
     " ('c5', 'u1', '阅读', '#fff', 'star', 1, 1), ('c6', 'u1', '旅行', '#fff', 'tags', 1, 1),"
     " ('c7', 'u1', '早餐', '#fff', 'tags', 1, 1);",
     "SELECT id, icon FROM categories ORDER BY id",
     {"c1|book-open", "c2|shopping-bag", "c3|tags", "c4|briefcase-business", "c5|star", "c6|plane", "c7|utensils"}},
    {"version 4: repeating tasks finished as a whole become a finished occurrence", 4,
     "INSERT INTO users VALUES ('u1', 'ann', 'h', 1);"
     "INSERT INTO tasks (id, owner_id, title, status, created_at, updated_at, completed_at, planned_date,"
     " repeat_rule, occurrence_overrides, parent_task_id) VALUES"
     " ('w1', 'u1', 'T', 'done', 1, 1, 5, '2026-03-02', '{\"kind\":\"weekly\"}', '{}', NULL),"
     " ('w2', 'u1', 'T', 'done', 1, 1, 5, '2026-03-03', '{\"kind\":\"weekly\"}',"
     "  '{\"2026-03-03\":{\"x\":1,\"status\":\"todo\"}}', NULL),"
     " ('w3', 'u1', 'T', 'done', 1, 1, 5, '2026-03-04', '{\"kind\":\"daily\"}', 'oops', NULL),"
     " ('w4', 'u1', 'T', 'done', 1, 1, 5, '2026-03-05', '{\"kind\":\"daily\"}', '{\"a\":{},\"2026-03-05\":5}', NULL),"
     " ('n1', 'u1', 'T', 'done', 1, 1, 5, '2026-03-06', '{\"kind\":\"none\"}', '{}', NULL),"
     " ('n2', 'u1', 'T', 'done', 1, 1, 5, '2026-03-06', 'not json', '{}', NULL),"
     " ('n3', 'u1', 'T', 'done', 1, 1, 5, '2026-03-06', '{\"kind\":\"daily\"}', '{}', 'p0'),"
     " ('n4', 'u1', 'T', 'done', 1, 1, 5, NULL, '{\"kind\":\"daily\"}', '{}', NULL),"
     " ('n5', 'u1', 'T', 'done', 1, 1, 5, '2026-03-06', '{\"every\":2}', '{}', NULL),"
     " ('p0', 'u1', 'T', 'todo', 1, 1, NULL, NULL, '{\"kind\":\"none\"}', '{}', NULL);",
     "SELECT id, status, completed_at, occurrence_overrides, updated_at, progress FROM tasks ORDER BY id",
     {"n1|done|5|{}|1|100", "n2|done|5|{}|1|100", "n3|done|5|{}|1|100", "n4|done|5|{}|1|100", "n5|done|5|{}|1|100",
      "p0|todo|NULL|{}|1|99", "w1|todo|NULL|{\"2026-03-02\":{\"status\":\"done\"}}|777|0",
      "w2|todo|NULL|{\"2026-03-03\":{\"status\":\"todo\",\"x\":1}}|777|0",
      "w3|todo|NULL|{\"2026-03-04\":{\"status\":\"done\"}}|777|0",
      "w4|todo|NULL|{\"2026-03-05\":{\"status\":\"done\"},\"a\":{}}|777|0"}},
    {"version 6: the single show-completed flag is copied into the three view flags", 6,
     "INSERT INTO users (id, username, password_hash, created_at, show_completed) VALUES"
     " ('u1', 'ann', 'h', 1, 1), ('u2', 'bob', 'h', 1, 0);",
     "SELECT id, show_completed_all, show_completed_week, show_completed_month FROM users ORDER BY id",
     {"u1|1|1|1", "u2|0|0|0"}},
    {"version 8: children are numbered by creation, ties by id", 8,
     "INSERT INTO users VALUES ('u1', 'ann', 'h', 1, 0, 0, 0, 0);"
     "INSERT INTO tasks (id, owner_id, title, status, created_at, updated_at, parent_task_id) VALUES"
     " ('P', 'u1', 'T', 'todo', 1, 1, NULL), ('Q', 'u1', 'T', 'todo', 1, 1, NULL),"
     " ('cb', 'u1', 'T', 'todo', 10, 1, 'P'), ('ca', 'u1', 'T', 'todo', 10, 1, 'P'),"
     " ('cc', 'u1', 'T', 'todo', 5, 1, 'P'), ('q1', 'u1', 'T', 'todo', 99, 1, 'Q');",
     "SELECT id, sort_order FROM tasks ORDER BY id",
     {"P|0", "Q|0", "ca|1", "cb|2", "cc|0", "q1|0"}},
    {"version 12: finished children of repeating tasks are recorded in the planned occurrence", 12,
     "INSERT INTO users VALUES ('u1', 'ann', 'h', 1, 0, 0, 0, 0);"
     "INSERT INTO tasks (id, owner_id, title, status, created_at, updated_at, planned_date, repeat_rule,"
     " occurrence_overrides, parent_task_id, sort_order, deleted_at) VALUES"
     " ('R', 'u1', 'T', 'todo', 1, 1, '2026-05-04', '{\"kind\":\"weekly\"}',"
     "  '{\"2026-05-04\":{\"status\":\"todo\",\"childDoneIds\":[\"x\",5,\"c1\"]},\"2026-05-11\":{}}', NULL, 0, NULL),"
     " ('c1', 'u1', 'T', 'done', 1, 1, NULL, '{\"kind\":\"none\"}', '{}', 'R', 1, NULL),"
     " ('c2', 'u1', 'T', 'done', 1, 1, NULL, '{\"kind\":\"none\"}', '{}', 'R', 0, NULL),"
     " ('c3', 'u1', 'T', 'todo', 1, 1, NULL, '{\"kind\":\"none\"}', '{}', 'R', 2, NULL),"
     " ('c4', 'u1', 'T', 'done', 1, 1, NULL, '{\"kind\":\"none\"}', '{}', 'R', 3, 9),"
     " ('S', 'u1', 'T', 'todo', 1, 1, '  ', '{\"kind\":\"weekly\"}', '{}', NULL, 0, NULL),"
     " ('s1', 'u1', 'T', 'done', 1, 1, NULL, '{\"kind\":\"none\"}', '{}', 'S', 0, NULL),"
     " ('V', 'u1', 'T', 'todo', 1, 1, '2026-05-04', '{\"kind\":\"weekly\"}', '{\"2026-05-04\":[1]}', NULL, 0, NULL),"
     " ('v1', 'u1', 'T', 'done', 1, 1, NULL, '{\"kind\":\"none\"}', '{}', 'V', 0, NULL);",
     "SELECT id, occurrence_overrides, updated_at FROM tasks WHERE parent_task_id IS NULL ORDER BY id",
     {"R|{\"2026-05-04\":{\"childDoneIds\":[\"x\",\"c1\",\"c2\"],\"status\":\"todo\"},\"2026-05-11\":{}}|777",
      "S|{}|1", "V|{\"2026-05-04\":{\"childDoneIds\":[\"v1\"]}}|777"}},
    {"version 13: progress from live children, rounded half away from zero in integers", 13,
     "INSERT INTO users VALUES ('u1', 'ann', 'h', 1, 0, 0, 0, 0);"
     "INSERT INTO tasks (id, owner_id, title, status, created_at, updated_at, repeat_rule, parent_task_id, deleted_at)"
     " VALUES ('A', 'u1', 'T', 'todo', 1, 1, '{\"kind\":\"none\"}', NULL, NULL),"
     " ('B', 'u1', 'T', 'todo', 1, 1, '{}', NULL, NULL),"
     " ('C', 'u1', 'T', 'todo', 1, 1, '{\"kind\":\"none\"}', NULL, NULL),"
     " ('D', 'u1', 'T', 'todo', 1, 1, '{\"kind\":\"none\"}', NULL, NULL),"
     " ('E', 'u1', 'T', 'todo', 1, 1, '{\"kind\":\"weekly\"}', NULL, NULL),"
     " ('F', 'u1', 'T', 'todo', 1, 1, '{\"kind\":\"none\"}', NULL, NULL),"
     " ('G', 'u1', 'T', 'todo', 1, 1, '{\"kind\":\"none\"}', NULL, NULL),"
     " ('H', 'u1', 'T', 'done', 1, 1, '{\"kind\":\"none\"}', NULL, NULL),"
     " ('I', 'u1', 'T', 'done', 1, 1, '{\"kind\":\"none\"}', NULL, 5),"
     " ('b1', 'u1', 'T', 'done', 1, 1, '{\"kind\":\"none\"}', 'B', NULL),"
     " ('b2', 'u1', 'T', 'done', 1, 1, '{\"kind\":\"none\"}', 'B', NULL),"
     " ('b3', 'u1', 'T', 'failed', 1, 1, '{\"kind\":\"none\"}', 'B', NULL),"
     " ('c1', 'u1', 'T', 'done', 1, 1, '{\"kind\":\"none\"}', 'C', NULL),"
     " ('c2', 'u1', 'T', 'done', 1, 1, '{\"kind\":\"none\"}', 'C', NULL),"
     " ('d1', 'u1', 'T', 'done', 1, 1, '{\"kind\":\"none\"}', 'D', 3),"
     " ('e1', 'u1', 'T', 'done', 1, 1, '{\"kind\":\"none\"}', 'E', NULL);"
     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200)"
     " INSERT INTO tasks (id, owner_id, title, status, created_at, updated_at, parent_task_id)"
     " SELECT 'a' || i, 'u1', 'T', CASE WHEN i = 1 THEN 'done' ELSE 'todo' END, 1, 1, 'A' FROM n WHERE i <= 8"
     " UNION ALL SELECT 'f' || i, 'u1', 'T', CASE WHEN i <= 23 THEN 'done' ELSE 'todo' END, 1, 1, 'F' FROM n WHERE i <= 40"
     " UNION ALL SELECT 'g' || i, 'u1', 'T', CASE WHEN i <= 29 THEN 'done' ELSE 'todo' END, 1, 1, 'G' FROM n;",
     "SELECT id, progress FROM tasks WHERE parent_task_id IS NULL ORDER BY id",
     {"A|13", "B|67", "C|99", "D|0", "E|0", "F|58", "G|15", "H|100", "I|0"}},
    {"version 14: categories rebuilt without the unique name of removed ones; tasks keep theirs", 14,
     "INSERT INTO users VALUES ('u1', 'ann', 'h', 1, 0, 0, 0, 0);"
     "INSERT INTO categories (id, owner_id, name, color, icon, sort_order, created_at, updated_at, deleted_at, device_id)"
     " VALUES ('c1', 'u1', 'Work', '#111111', 'house', 2, 3, 4, NULL, 'dev'), ('c2', 'u1', 'Old', '#222222', 'tags', 0, 1, 9, 9, '');"
     "INSERT INTO tasks (id, owner_id, title, status, created_at, updated_at, category_id)"
     " VALUES ('t1', 'u1', 'T', 'todo', 1, 1, 'c1'), ('t2', 'u1', 'T', 'todo', 1, 1, 'c2');",
     "SELECT 'task ' || id || ' ' || category_id FROM tasks UNION ALL "
     "SELECT id || '|' || name || '|' || color || '|' || icon || '|' || sort_order || '|' || created_at || '|' || updated_at "
     "|| '|' || ifnull(deleted_at, 'NULL') || '|' || device_id FROM categories ORDER BY 1",
     {"c1|Work|#111111|house|2|3|4|NULL|dev", "c2|Old|#222222|tags|0|1|9|9|", "task t1 c1", "task t2 c2"}},
};

// Each case also runs the steps after the one it is named for, so its expected rows show the
// combined result. That is why the version 4 case reads `progress`: p0 ends at 99 because its
// single child n3 is done while p0 itself is open.
TEST_F(MigrationTest, OlderFilesMigrateToTheSameSchemaWithTheirDataRewritten) {
  const Rows fresh = fresh_signature();
  for (const auto& c : kOlderFiles) {
    SCOPED_TRACE(c.name);
    // The index keeps names unique if two cases start at the same version. The subtraction works
    // only while `c` is a reference into the array; a copy would have an unrelated address.
    const auto path = dir_.path() / (std::string("v") + std::to_string(c.version) + "-" +
                                     std::to_string(&c - kOlderFiles) + ".sqlite3");
    {
      // This connection goes out of scope before the file is opened again, so the migration starts
      // from what is stored in the file.
      auto conn = open_file(path);
      ASSERT_TRUE(migrate_schema_to(conn, c.version));
      // Confirms that the partial migration stopped at the wanted version; otherwise the seed
      // would meet a different schema.
      ASSERT_EQ(one_value(conn, "PRAGMA user_version"), std::to_string(c.version));
      exec_or_fail(conn, c.seed);
    }
    auto conn = open_file(path);
    auto status = migrate_schema(conn);
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(one_value(conn, "PRAGMA user_version"), "15");
    EXPECT_EQ(schema_signature(conn), fresh);
    // In the version 12 case, R starts with `["x",5,"c1"]`: the number is dropped, c1 is not added
    // twice and c2 is appended, giving `["x","c1","c2"]`. Child c3 is still open and c4 is
    // removed, so neither is added. S has a blank planned date and stays untouched, while V's
    // array is replaced by an object.
    EXPECT_EQ(rows_of(conn, c.query), c.expected);
  }
}

TEST_F(MigrationTest, EveryIntermediateVersionEndsWithTheFreshSchema) {
  const Rows fresh = fresh_signature();
  // Covers versions below zero, zero itself and each version up to the one before the current.
  for (int version = -3; version <= 14; ++version) {
    SCOPED_TRACE(version);
    // Adding 10 keeps the minus sign out of the names: -3 becomes `plain7` and 14 becomes
    // `plain24`.
    const auto path = dir_.path() / ("plain" + std::to_string(version + 10) + ".sqlite3");
    {
      auto conn = open_file(path);
      if (version > 0) {
        ASSERT_TRUE(migrate_schema_to(conn, version));
      }
      // A negative number is written to an otherwise empty file and has to lead to the same schema
      // as a new file. Version 0 needs nothing here, since that is what SQLite reports for an
      // empty database.
      if (version < 0) exec_or_fail(conn, "PRAGMA user_version = " + std::to_string(version));
    }
    auto conn = open_file(path);
    ASSERT_TRUE(migrate_schema(conn));
    EXPECT_EQ(schema_signature(conn), fresh);
  }
}

TEST_F(MigrationTest, OrphanTaskStopsTheRebuildAndKeepsVersionSix) {
  const auto path = dir_.path() / "orphan.sqlite3";
  {
    auto conn = open_file(path);
    ASSERT_TRUE(migrate_schema_to(conn, 6));
    // Enforcement has to be off for the insert, or the missing category would be refused. The
    // setting belongs to the connection and isn't stored in the file, so the connections opened
    // below don't inherit it.
    exec_or_fail(conn,
                 "PRAGMA foreign_keys = OFF;"
                 "INSERT INTO users (id, username, password_hash, created_at) VALUES ('u1', 'ann', 'h', 1);"
                 "INSERT INTO tasks (id, owner_id, title, status, created_at, updated_at, category_id)"
                 " VALUES ('t1', 'u1', 'T', 'todo', 1, 1, 'missing');");
  }
  // The second attempt starts from what the first one left, so a half-finished rebuild would show
  // as a different error or a different state.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto conn = open_file(path);
    auto status = migrate_schema(conn);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), kForeignKeyCheckMessage);
    EXPECT_EQ(one_value(conn, "PRAGMA user_version"), "6");
    // Neither the new column nor the interim table may remain, and the orphan row itself must
    // still be there: the migration refuses the file instead of dropping or altering the data.
    EXPECT_FALSE(*column_exists(conn, "tasks", "failure_reason"));
    EXPECT_FALSE(*table_exists(conn, "tasks_v7"));
    EXPECT_EQ(one_value(conn, "SELECT id FROM tasks"), "t1");
  }
}

TEST_F(MigrationTest, UnguardedStepFailsOnAColumnItWouldAddAgain) {
  const auto path = dir_.path() / "dup.sqlite3";
  {
    auto conn = open_file(path);
    ASSERT_TRUE(migrate_schema_to(conn, 1));
    // Puts a column in place that a later step adds without looking first, while the stored
    // version still says 1.
    exec_or_fail(conn, "ALTER TABLE tasks ADD COLUMN priority TEXT;");
  }
  auto conn = open_file(path);
  auto status = migrate_schema(conn);
  ASSERT_FALSE(status);
  // Looks for SQLite's own message inside the error, so text around it doesn't matter.
  EXPECT_NE(status.error().find("duplicate column name: priority"), std::string::npos) << status.error();
  EXPECT_EQ(one_value(conn, "PRAGMA user_version"), "1");
  EXPECT_FALSE(*column_exists(conn, "tasks", "planned_end_time"));  // the step left no trace
}

// A file from before the numbered steps: categories in `tags`, tasks pointing at them through `tag_id`.
constexpr const char* kLegacyTagsFile =
    "CREATE TABLE users (id TEXT PRIMARY KEY, username TEXT NOT NULL UNIQUE COLLATE NOCASE,"
    " password_hash TEXT NOT NULL, created_at INTEGER NOT NULL);"
    "CREATE TABLE tags (id TEXT PRIMARY KEY, owner_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
    " name TEXT NOT NULL, color TEXT NOT NULL, sort_order INTEGER NOT NULL DEFAULT 0,"
    " created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, UNIQUE(owner_id, name));"
    "CREATE INDEX idx_tags_owner_sort ON tags(owner_id, sort_order);"
    "CREATE TABLE tasks (id TEXT PRIMARY KEY, owner_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
    " title TEXT NOT NULL, tag_id TEXT REFERENCES tags(id) ON DELETE SET NULL, planned_date TEXT, planned_time TEXT,"
    " status TEXT NOT NULL CHECK(status IN ('todo', 'done')), notes TEXT NOT NULL DEFAULT '',"
    " created_at INTEGER NOT NULL, completed_at INTEGER, updated_at INTEGER NOT NULL);"
    "INSERT INTO users VALUES ('u1', 'ann', 'h', 1);"
    "INSERT INTO tags (id, owner_id, name, color, created_at, updated_at) VALUES ('g1', 'u1', '健康打卡', '#0f0', 1, 1);"
    "INSERT INTO tasks (id, owner_id, title, tag_id, status, created_at, updated_at)"
    " VALUES ('t1', 'u1', 'Run', 'g1', 'todo', 1, 1);";

TEST_F(MigrationTest, LegacyTagsTableMigratesWithItsData) {
  struct Case {
    const char* name;
    const char* extra;  // what an earlier program may have left beside the legacy tables
    int version;
  };
  // In the second case the file claims version 2 and already has an empty `categories` next to the
  // filled `tags`. The rows must still come from `tags`, so neither the version number nor the
  // existence of `categories` can be taken as proof that the data has moved.
  const Case cases[] = {
      {"untouched legacy file at version 0", "", 0},
      {"empty categories left by an earlier step 1", 
       "CREATE TABLE categories (id TEXT PRIMARY KEY, owner_id TEXT NOT NULL, name TEXT NOT NULL,"
       " color TEXT NOT NULL, icon TEXT NOT NULL DEFAULT 'tags', sort_order INTEGER NOT NULL DEFAULT 0,"
       " created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, UNIQUE(owner_id, name));"
       "CREATE INDEX idx_categories_owner_sort ON categories(owner_id, sort_order);"
       "ALTER TABLE tasks ADD COLUMN planned_end_time TEXT;"
       "ALTER TABLE tasks ADD COLUMN schedule_kind TEXT NOT NULL DEFAULT 'all_day';"
       "ALTER TABLE tasks ADD COLUMN priority TEXT NOT NULL DEFAULT 'not_urgent_not_important';"
       "ALTER TABLE tasks ADD COLUMN repeat_rule TEXT NOT NULL DEFAULT '{\"kind\":\"none\"}';"
       "ALTER TABLE tasks ADD COLUMN occurrence_overrides TEXT NOT NULL DEFAULT '{}';"
       "ALTER TABLE tasks ADD COLUMN parent_task_id TEXT REFERENCES tasks(id) ON DELETE CASCADE;",
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir_.path() / (std::string("legacy-") + std::to_string(c.version) + ".sqlite3");
    {
      auto conn = open_file(path);
      exec_or_fail(conn, kLegacyTagsFile);
      // Runs after the legacy tables exist, because the extra statements alter `tasks`.
      exec_or_fail(conn, c.extra);
      // The version is set by hand because these tables are not built by the numbered steps.
      exec_or_fail(conn, "PRAGMA user_version = " + std::to_string(c.version));
    }
    auto conn = open_file(path);
    auto status = migrate_schema(conn);
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(one_value(conn, "PRAGMA user_version"), "15");
    EXPECT_FALSE(*table_exists(conn, "tags"));
    // The legacy table has no icon column, so the icon here is derived from the category's name,
    // as in the version 2 case above.
    EXPECT_EQ(rows_of(conn, "SELECT id, name, icon FROM categories"), (Rows{"g1|健康打卡|heart-pulse"}));
    EXPECT_EQ(rows_of(conn, "SELECT id, category_id FROM tasks"), (Rows{"t1|g1"}));
    // Moving the value from `tag_id` to `category_id` isn't enough: the key must also point at the
    // new table, as `tags` is gone.
    EXPECT_EQ(one_value(conn, "SELECT \"table\" FROM pragma_foreign_key_list('tasks') WHERE \"from\" = 'category_id'"),
              "categories");
    EXPECT_EQ(rows_of(conn, "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'categories'"
                            " AND sql IS NOT NULL ORDER BY name"),
              (Rows{"idx_categories_owner_live_name", "idx_categories_owner_sort", "idx_categories_owner_updated"}));
    EXPECT_EQ(one_value(conn, "SELECT COUNT(*) FROM pragma_foreign_key_check"), "0");
  }
}

TEST_F(MigrationTest, ConnectionsMigratingOneFreshFileAtOnceAllSucceed) {
  // Whether the threads really collide depends on timing, so several rounds with a new file each
  // raise the chance.
  for (int round = 0; round < 8; ++round) {
    const auto path = dir_.path() / ("race" + std::to_string(round) + ".sqlite3");
    constexpr int kThreads = 4;
    // Holds the threads until the last one arrives, so that they open the file at nearly the same
    // moment. The count must equal the number of threads, or they would wait forever.
    std::latch start(kThreads);
    // Sized before the threads start, giving each its own element. They can then write without a
    // lock, as long as the vector isn't resized meanwhile.
    std::vector<std::string> errors(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      // `i` is captured by value because the loop goes on changing it. The references stay valid
      // because the threads are joined before the round ends.
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        auto conn = open_db_at(path);
        if (!conn) errors[static_cast<std::size_t>(i)] = conn.error();
      });
    }
    // Joining comes before `errors` is read; reading earlier would race with the threads that
    // write to it.
    for (auto& thread : threads) thread.join();
    for (const auto& error : errors) EXPECT_EQ(error, "") << "round " << round;
    // Opened without migrating, so the version read here is the one the threads stored.
    auto conn = open_file(path);
    EXPECT_EQ(one_value(conn, "PRAGMA user_version"), "15");
  }
}

TEST_F(MigrationTest, NonTextValueInARewrittenRowFailsTheStep) {
  const auto path = dir_.path() / "types.sqlite3";
  {
    auto conn = open_file(path);
    ASSERT_TRUE(migrate_schema_to(conn, 4));
    // The row meets the conditions for the version 4 rewrite: done, repeating, dated and without a
    // parent. Its overrides are a blob literal, and a TEXT column stores a blob unchanged, so the
    // step meets a value that isn't text.
    exec_or_fail(conn,
                 "INSERT INTO users VALUES ('u1', 'ann', 'h', 1);"
                 "INSERT INTO tasks (id, owner_id, title, status, created_at, updated_at, planned_date, repeat_rule,"
                 " occurrence_overrides) VALUES ('t1', 'u1', 'T', 'done', 1, 1, '2026-03-02', '{\"kind\":\"daily\"}', X'7B7D');");
  }
  auto conn = open_file(path);
  auto status = migrate_schema(conn);
  ASSERT_FALSE(status);
  // Unreadable text in this column is replaced, as w3 shows in the version 4 case, but a value of
  // the wrong type stops the step and the file stays at version 4.
  EXPECT_NE(status.error().find("Invalid column type"), std::string::npos) << status.error();
  EXPECT_EQ(one_value(conn, "PRAGMA user_version"), "4");
}

}  // namespace
}  // namespace tessoly::store
