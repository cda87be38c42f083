#pragma once
// The shape of a restored copy's schema: a hostile backup can carry triggers or views that run
// code at the restore's own statements or at every later command, or tables that break the
// program's queries, all inside a valid encryption. The program's schema has no trigger and no
// view, and its tables, columns and indexes are those of a fresh file.
#include "common/result.hpp"
#include "store/sqlite.hpp"

namespace tessoly::backup {

inline constexpr const char* kUnexpectedSchemaMessage = "备份中的数据库结构异常，已拒绝恢复";

// Reads only the schema table, so nothing of the copy runs.
Status refuse_triggers_and_views(store::Connection& copy);

// Compares the migrated copy with a fresh file built in memory: tables, their columns (name,
// declared type, not-null, default, primary-key position, hidden) and indexes (table, kind,
// uniqueness, partial, key columns; the name of those made by CREATE INDEX).
Status check_schema_matches_fresh(store::Connection& copy);

}  // namespace tessoly::backup
