/*
 * Shows what one connection kept open between commands does to SQLite's write-ahead log. The last
 * connection to close checkpoints the log and deletes it, so while the idle connection lives, a
 * command's own close skips that work. keep_idle_connection and drop_idle_connection start and end
 * it, and an IdleConnectionPause closes it for a scope and reopens it afterwards if it is still
 * wanted.
 */
#include "store/idle_connection.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "store/database.hpp"
#include "support/db_fixture.hpp"
#include "support/temp_dir.hpp"

namespace tessoly::store {
namespace {

class IdleConnectionTest : public ::testing::Test {
 protected:
  // The idle connection is reached through free functions and outlives a test object, so each test
  // must drop it. This body runs before the members are destroyed, so the file is closed before
  // its folder goes.
  ~IdleConnectionTest() override { drop_idle_connection(); }

  // One command's worth: open, write, close.
  void write_once(const std::string& key) {
    auto conn = open_db(app_);
    ASSERT_TRUE(conn) << conn.error();
    testing::exec_or_fail(*conn, "INSERT INTO app_settings VALUES ('" + key + "', 'x')");
  }
  std::filesystem::path wal() const { return dir_.path() / "data" / (std::string(kDatabaseFileName) + "-wal"); }
  // A log file can exist and be empty, so its size is checked as well.
  bool wal_holds_frames() const { return std::filesystem::exists(wal()) && std::filesystem::file_size(wal()) > 0; }

  testing::TempDir dir_;
  // Declared after dir_ because its initializer reads dir_'s path, and members are initialized in
  // declaration order.
  FolderAppHandle app_{dir_.path() / "data"};
};

TEST_F(IdleConnectionTest, ACommandsCloseLeavesTheLogToTheIdleConnection) {
  write_once("before");
  EXPECT_FALSE(std::filesystem::exists(wal())) << "the last close checkpoints and removes the log";

  ASSERT_TRUE(keep_idle_connection(app_));
  EXPECT_TRUE(has_idle_connection());
  write_once("during");
  EXPECT_TRUE(wal_holds_frames()) << "no checkpoint at the command's close";

  drop_idle_connection();
  EXPECT_FALSE(has_idle_connection());
  EXPECT_FALSE(std::filesystem::exists(wal()));
  auto conn = open_db(app_);
  ASSERT_TRUE(conn);
  EXPECT_EQ(testing::one_value(*conn, "SELECT COUNT(*) FROM app_settings WHERE setting_key IN ('before', 'during')"),
            "2");
}

// Pauses nest, and only the end of the outermost one reopens the connection. Asking for it during
// a pause succeeds but opens nothing yet.
TEST_F(IdleConnectionTest, PausesCloseItUntilTheLastOneEnds) {
  ASSERT_TRUE(keep_idle_connection(app_));
  {
    IdleConnectionPause outer;
    EXPECT_FALSE(has_idle_connection());
    {
      IdleConnectionPause inner;
      EXPECT_FALSE(has_idle_connection());
      ASSERT_TRUE(keep_idle_connection(app_));  // asked for meanwhile: opened by the last pause
      EXPECT_FALSE(has_idle_connection());
    }
    EXPECT_FALSE(has_idle_connection());
    write_once("paused");
    EXPECT_FALSE(std::filesystem::exists(wal())) << "no connection was left open";
  }
  EXPECT_TRUE(has_idle_connection());
  drop_idle_connection();
  { IdleConnectionPause after_drop; }
  EXPECT_FALSE(has_idle_connection()) << "a pause does not bring back a dropped connection";
}

// Version 99 is newer than this code accepts, so keeping a connection fails with the same error as
// a direct open. The failed request isn't remembered either: the pause that follows has nothing to
// reopen.
TEST_F(IdleConnectionTest, AFileItCannotOpenLeavesNone) {
  write_once("x");
  {
    auto conn = open_db(app_);
    ASSERT_TRUE(conn);
    testing::exec_or_fail(*conn, "PRAGMA user_version = 99");
  }
  const auto kept = keep_idle_connection(app_);
  ASSERT_FALSE(kept);
  auto direct = open_db(app_);
  ASSERT_FALSE(direct);
  EXPECT_EQ(kept.error(), direct.error());
  EXPECT_FALSE(has_idle_connection());
  { IdleConnectionPause pause; }
  EXPECT_FALSE(has_idle_connection());
}

}  // namespace
}  // namespace tessoly::store
