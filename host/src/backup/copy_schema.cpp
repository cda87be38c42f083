/*
 * Decides whether a restored copy has the schema this program would create itself. A schema
 * becomes a sorted list of text lines, and the copy's list must equal that of an in-memory
 * database migrated from empty. Triggers and views are refused separately, since the lines
 * describe tables, columns and indexes alone.
 */
#include "backup/copy_schema.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "store/migrations.hpp"

namespace tessoly::backup {
namespace {

// Table names come from the copy, so they reach the pragmas only as bound arguments of their
// table-valued forms, never as SQL text.
constexpr const char* kColumnsSql =
    "SELECT 'column ' || quote(m.name) || ' ' || quote(c.name) || ' ' || quote(c.type) || ' ' || c.\"notnull\" || "
    "' ' || quote(c.dflt_value) || ' ' || c.pk || ' ' || c.hidden "
    "FROM sqlite_master AS m JOIN pragma_table_xinfo(m.name) AS c WHERE m.type = 'table'";

// A unique index i made by CREATE INDEX on t(a) reads: index 't' c 1 0 'i' 'a' 0 'BINARY'. Indexes
// behind UNIQUE or PRIMARY KEY get '-' because SQLite names those itself.
constexpr const char* kIndexesSql =
    "SELECT 'index ' || quote(m.name) || ' ' || l.origin || ' ' || l.\"unique\" || ' ' || l.partial || ' ' || "
    "CASE WHEN l.origin = 'c' THEN quote(l.name) ELSE '-' END || ' ' || "
    "(SELECT group_concat(quote(x.name) || ' ' || x.\"desc\" || ' ' || quote(x.coll), ', ') "
    " FROM (SELECT * FROM pragma_index_xinfo(l.name) WHERE key = 1 ORDER BY seqno) AS x) "
    "FROM sqlite_master AS m JOIN pragma_index_list(m.name) AS l WHERE m.type = 'table'";

constexpr const char* kTablesSql = "SELECT 'table ' || quote(name) FROM sqlite_master WHERE type = 'table'";

Result<std::vector<std::string>> describe_schema(store::Connection& conn) {
  std::vector<std::string> lines;
  for (const char* sql : {kTablesSql, kColumnsSql, kIndexesSql}) {
    auto stmt = TRY(conn.prepare_uncached(sql));
    while (TRY(stmt.step())) lines.push_back(TRY(stmt.text(0)));
  }
  // Sorting removes the creation order, which may differ between a migrated file and a fresh one.
  // Duplicates stay, so the number of equal lines counts too.
  std::sort(lines.begin(), lines.end());
  return lines;
}

Result<std::vector<std::string>> fresh_schema() {
  auto fresh = TRY(store::Connection::open(":memory:"));
  TRY_VOID(store::migrate_schema(fresh));
  return describe_schema(fresh);
}

}  // namespace

Status refuse_triggers_and_views(store::Connection& copy) {
  auto stmt = TRY(copy.prepare_uncached("SELECT count(*) FROM sqlite_master WHERE type IN ('trigger', 'view')"));
  if (!TRY(stmt.step())) return fail(kUnexpectedSchemaMessage);
  if (TRY(stmt.int64(0)) != 0) return fail(kUnexpectedSchemaMessage);
  return {};
}

Status check_schema_matches_fresh(store::Connection& copy) {
  const auto expected = TRY(fresh_schema());
  const auto found = describe_schema(copy);
  // A copy that cannot be described is refused like one that differs.
  if (!found || *found != expected) return fail(kUnexpectedSchemaMessage);
  return {};
}

}  // namespace tessoly::backup
