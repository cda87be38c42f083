#pragma once
// Small helpers for tests that look into a database file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/sqlite.hpp"

namespace tessoly::testing {

// Every row of a query as "a|b|c" (NULL written as "NULL").
inline std::vector<std::string> rows_of(store::Connection& conn, const std::string& sql) {
  std::vector<std::string> rows;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(conn.raw(), sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sqlite3_errmsg(conn.raw()) << " in " << sql;
    return rows;
  }
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    std::string row;
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
      if (i > 0) row += "|";
      const auto* text = sqlite3_column_text(stmt, i);
      row += text ? reinterpret_cast<const char*>(text) : "NULL";
    }
    rows.push_back(row);
  }
  sqlite3_finalize(stmt);
  return rows;
}

inline std::string one_value(store::Connection& conn, const std::string& sql) {
  auto rows = rows_of(conn, sql);
  return rows.empty() ? "<no row>" : rows.front();
}

inline void exec_or_fail(store::Connection& conn, const std::string& sql) {
  auto status = conn.exec(sql);
  ASSERT_TRUE(status) << status.error() << " in " << sql;
}

}  // namespace tessoly::testing
