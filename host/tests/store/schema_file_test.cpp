// store/schema.sql is the current schema as a reader sees it; it must stay what the migrations
// build, or it misleads.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "store/migrations.hpp"
#include "support/db_fixture.hpp"
#include "support/temp_dir.hpp"

namespace tessoly::store {
namespace {

using testing::rows_of;

// The version and every statement that sqlite_master holds (tables, then indexes, then the rest),
// in the form the file writes them.
std::string schema_of(Connection& conn) {
  std::string text = "PRAGMA user_version = " + testing::one_value(conn, "PRAGMA user_version") + ";\n";
  for (const auto& sql : rows_of(conn, "SELECT sql FROM sqlite_master WHERE sql IS NOT NULL AND name NOT LIKE 'sqlite_%' "
                                       "ORDER BY CASE type WHEN 'table' THEN 0 WHEN 'index' THEN 1 ELSE 2 END, name")) {
    text += "\n" + sql + ";\n";
  }
  return text;
}

// Whitespace aside: runs of it read as one space, and none after "(" or before ")", so the file
// may put a column on each line.
std::string without_layout(std::string_view sql) {
  std::string out;
  bool space = false;
  for (const char c : sql) {
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      space = true;
      continue;
    }
    if (space && !out.empty() && out.back() != '(' && c != ')') out += ' ';
    space = false;
    out += c;
  }
  return out;
}

// The file without its leading comment lines and the blank lines after them.
std::string schema_file_body() {
  std::ifstream file(TESSOLY_SCHEMA_FILE);
  EXPECT_TRUE(file) << "cannot read " << TESSOLY_SCHEMA_FILE;
  std::string line, body;
  bool in_header = true;
  while (std::getline(file, line)) {
    if (in_header && (line.starts_with("--") || line.empty())) continue;
    in_header = false;
    body += line + "\n";
  }
  return body;
}

TEST(SchemaFile, IsWhatAFreshFileMigratesTo) {
  testing::TempDir dir;
  auto migrated = Connection::open(dir.path() / "fresh.sqlite3");
  ASSERT_TRUE(migrated) << migrated.error();
  ASSERT_TRUE(migrate_schema(*migrated));
  const auto expected = schema_of(*migrated);
  EXPECT_EQ(without_layout(schema_file_body()), without_layout(expected))
      << "store/schema.sql should read, after its comment:\n" << expected;

  // And the file, run as it stands, builds that schema.
  auto built = Connection::open(dir.path() / "from_file.sqlite3");
  ASSERT_TRUE(built) << built.error();
  testing::exec_or_fail(*built, schema_file_body());
  EXPECT_EQ(without_layout(schema_of(*built)), without_layout(expected));
}

}  // namespace
}  // namespace tessoly::store
