/*
 * Checks where the database file is placed and in what state open_db leaves it, working on real
 * files in a temporary folder. An app handle names the data folder, database_path creates it and
 * adds the file name, and open_db opens that file and brings it to the current schema version.
 * Files that are too new or not a database must be refused. The exact-match rules of the schema
 * probes and the fixed error texts are covered too.
 */
#include "store/database.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "store/migrations.hpp"
#include "support/db_fixture.hpp"
#include "support/temp_dir.hpp"

namespace tessoly::store {
namespace {

using testing::one_value;
using testing::TempDir;

// Binary mode keeps the bytes free of newline translation, so two reads can be compared for
// equality.
std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(DatabasePath, CreatesTheDataFolder) {
  TempDir dir;
  FolderAppHandle app(dir.path() / "a" / "b" / "app.tessoly.desktop");
  auto path = database_path(app);
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, dir.path() / "a" / "b" / "app.tessoly.desktop" / "tessoly.sqlite3");
  EXPECT_TRUE(std::filesystem::is_directory(path->parent_path()));
}

TEST(DatabasePath, ReportsAFolderThatCannotBeCreated) {
  TempDir dir;
  // A regular file stands where a parent folder is needed, so creating "sub" below it has to fail
  // whatever the permissions are.
  std::ofstream(dir.path() / "file") << "x";
  FolderAppHandle app(dir.path() / "file" / "sub");
  auto path = database_path(app);
  ASSERT_FALSE(path);
  EXPECT_FALSE(path.error().empty());
}

TEST(DefaultAppDataDir, FollowsXdgDataHome) {
  TempDir dir;  // sets XDG_DATA_HOME
  auto folder = default_app_data_dir("app.tessoly.desktop");
  ASSERT_TRUE(folder);
  EXPECT_EQ(*folder, dir.path() / "app.tessoly.desktop");
}

TEST(OpenDb, FirstOpenCreatesAFileAtTheCurrentVersionInWalMode) {
  TempDir dir;
  FolderAppHandle app(dir.path() / "data");
  auto conn = open_db(app);
  ASSERT_TRUE(conn) << conn.error();
  // The WAL mode is stored in the file, but foreign_keys, synchronous and busy_timeout belong to
  // the connection, so open_db has to set them on each open. Synchronous 1 is NORMAL, and the
  // timeout is in milliseconds.
  EXPECT_EQ(one_value(*conn, "PRAGMA user_version"), "15");
  EXPECT_EQ(one_value(*conn, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(one_value(*conn, "PRAGMA foreign_keys"), "1");
  EXPECT_EQ(one_value(*conn, "PRAGMA synchronous"), "1");
  EXPECT_EQ(one_value(*conn, "PRAGMA busy_timeout"), "5000");
  // Opened while the first connection is still open: a file already at version 15 must open again
  // unchanged in version.
  auto again = open_db(app);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(one_value(*again, "PRAGMA user_version"), "15");
}

TEST(OpenDb, RefusesANewerFileAndLeavesItsBytesUntouched) {
  TempDir dir;
  FolderAppHandle app(dir.path());
  const auto path = dir.path() / "tessoly.sqlite3";
  {
    // The enclosing block closes this connection before the bytes are read below.
    auto conn = Connection::open(path);
    ASSERT_TRUE(conn);
    // Version 16 is one above the current 15. DELETE mode keeps all content in the main file, so
    // no -wal file is left over from the setup.
    testing::exec_or_fail(*conn, "PRAGMA journal_mode = DELETE; CREATE TABLE future (x); PRAGMA user_version = 16;");
  }
  const auto before = file_bytes(path);
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto conn = open_db(app);
    ASSERT_FALSE(conn);
    EXPECT_EQ(conn.error(), kNewerSchemaMessage);
  }
  // Switching to WAL rewrites bytes in the file header, so the version has to be checked before
  // the journal mode is set.
  EXPECT_EQ(file_bytes(path), before);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "tessoly.sqlite3-wal"));
}

TEST(OpenDb, ReportsAFileThatIsNotADatabase) {
  TempDir dir;
  FolderAppHandle app(dir.path());
  // SQLite takes an empty file for a new database, so this one is filled with bytes that are not
  // its header.
  std::ofstream(dir.path() / "tessoly.sqlite3", std::ios::binary) << std::string(4096, 'x');
  auto conn = open_db(app);
  ASSERT_FALSE(conn);
  EXPECT_NE(conn.error().find("not a database"), std::string::npos) << conn.error();
}

// SQL itself ignores case in table and column names, but the probes compare them exactly. A view
// does not count as a table, and asking for a column of a missing table gives false, not an error.
TEST(TableAndColumnProbes, AreExact) {
  TempDir dir;
  FolderAppHandle app(dir.path());
  auto conn = open_db(app);
  ASSERT_TRUE(conn);
  testing::exec_or_fail(*conn, "CREATE VIEW v AS SELECT 1");
  EXPECT_TRUE(*table_exists(*conn, "users"));
  EXPECT_FALSE(*table_exists(*conn, "Users"));
  EXPECT_FALSE(*table_exists(*conn, "v"));
  EXPECT_FALSE(*table_exists(*conn, "idx_tasks_parent"));
  EXPECT_TRUE(*column_exists(*conn, "tasks", "progress"));
  EXPECT_FALSE(*column_exists(*conn, "tasks", "Progress"));
  EXPECT_FALSE(*column_exists(*conn, "missing_table", "id"));
}

TEST(FixedMessages, HaveTheirTexts) {
  EXPECT_EQ(invalid_gregorian_date_error(), "请选择有效的公历日期");
  EXPECT_EQ(invalid_photo_error(), "照片无效或尺寸超过 1280px");
  EXPECT_EQ(task_update_failed_error(), "事项修改失败");
  EXPECT_EQ(task_save_failed_error(), "事项保存失败");
}

}  // namespace
}  // namespace tessoly::store
