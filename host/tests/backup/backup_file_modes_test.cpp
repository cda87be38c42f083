// User data are readable by their owner alone: the data folder, the database with its side files,
// backups, safety backups and the files a restore leaves in place, whatever the umask.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "backup/backup.hpp"
#include "backup/restore.hpp"
#include "backup_test_support.hpp"
#include "store/connection_gate.hpp"

namespace tessoly::backup {
namespace {

using namespace testing;
using tessoly::testing::TempDir;

constexpr const char* kPassword = "modes-pass-1";

// Holds the process umask at a chosen value until the end of the scope. umask() returns the mask
// it replaces, so the constructor sets and saves in one call and the destructor puts the saved
// mask back.
class Umask {
 public:
  explicit Umask(mode_t mask) : saved_(::umask(mask)) {}
  ~Umask() { ::umask(saved_); }

 private:
  mode_t saved_;
};

// Gives the permission bits as four octal digits. A regular file with st_mode 0100600 loses its
// type bits to the mask and reads "0600"; a path that can't be read gives "missing", which matches
// no expected mode.
std::string mode_of(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return "missing";
  char text[8];
  std::snprintf(text, sizeof text, "%04o", info.st_mode & 07777);
  return text;
}

TEST(FileModes, UserDataAreOwnerOnlyAfterFirstStartBackupAndRestore) {
  // Under 022 a plain create gives 0644 and a plain mkdir 0755, so the owner-only modes below
  // can't come from the umask.
  const Umask everyone_reads(022);
  TempDir dir;
  const auto folder = dir.path() / "share" / "app";
  const FolderAppHandle app(folder);
  const auto db = folder / store::kDatabaseFileName;
  struct Row {
    std::filesystem::path path;
    const char* mode;
  };
  auto expect_modes = [](const std::vector<Row>& rows) {
    for (const auto& row : rows) EXPECT_EQ(mode_of(row.path), row.mode) << row.path;
  };

  {
    auto conn = store::open_db(app);  // the first start
    ASSERT_TRUE(conn) << conn.error();
    exec_or_fail(*conn, "INSERT INTO app_settings VALUES ('marker', 'x')");
    // Checked while conn is open, because SQLite removes the -wal and -shm files when the last
    // connection closes.
    expect_modes({{dir.path() / "share", "0700"},
                  {folder, "0700"},
                  {db, "0600"},
                  {db.native() + "-wal", "0600"},
                  {db.native() + "-shm", "0600"},
                  {store::connection_gate_path(db), "0600"}});
  }

  const auto backup = dir.path() / "mine.tessoly-backup";
  ASSERT_TRUE(backup_app_data(app, backup.string(), kPassword));
  expect_modes({{backup, "0600"}});

  auto restored = restore_backup(app, backup.string(), kPassword);
  ASSERT_TRUE(restored) << restored.error();
  const std::filesystem::path safety = restored->substr(std::string(kRestoredMessage).size());
  expect_modes({{folder / "backups", "0700"}, {safety, "0600"}, {db, "0600"}});
  // The swap replaced the database, so a new connection has to make its side files afresh.
  auto conn = store::open_db(app);
  ASSERT_TRUE(conn) << conn.error();
  expect_modes({{db.native() + "-wal", "0600"}, {db.native() + "-shm", "0600"}});
}

}  // namespace
}  // namespace tessoly::backup
