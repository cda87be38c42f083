// A restore or backup killed half-way, then a start: the live data are always the old or the
// restored ones, and no plaintext copy outlives the next start.
#include <gtest/gtest.h>
#include <unistd.h>

#include "backup/restore.hpp"
#include "backup/temp_database_file.hpp"
#include "store/connection_gate.hpp"
#include "backup_test_support.hpp"
#include "store/leftover_files.hpp"
#include "store/migrations.hpp"

namespace tessoly::backup {
namespace {

using namespace testing;
using tessoly::testing::TempDir;

// Reads the marker through open_db, so a call also sets off the recovery of leftover files that
// the first open does. Tests therefore call it before they look at the folder. A failed open is
// recorded as a test failure and gives "".
std::string marker_setting(const FolderAppHandle& app) {
  auto conn = store::open_db(app);
  EXPECT_TRUE(conn) << conn.error();
  return conn ? one_value(*conn, "SELECT setting_value FROM app_settings WHERE setting_key = 'marker'") : "";
}

// A database of the current schema with the marker setting, made without open_db.
void write_database(const std::filesystem::path& path, const std::string& marker) {
  auto conn = store::Connection::open(path);
  ASSERT_TRUE(conn) << conn.error();
  ASSERT_TRUE(store::migrate_schema(*conn));
  exec_or_fail(*conn, "INSERT INTO app_settings VALUES ('marker', '" + marker + "')");
}

// Filters the temporary files by kind. The closing "-" belongs to the match, so a kind whose name
// merely begins with the wanted one isn't counted.
std::vector<std::string> files_of_kind(const std::filesystem::path& folder, std::string_view kind) {
  std::vector<std::string> found;
  for (const auto& name : temporary_files_in(folder)) {
    if (name.starts_with(std::string(store::kTemporaryFilePrefix) + std::string(kind) + "-")) found.push_back(name);
  }
  return found;
}

// Each row runs the whole swap in a child process that exits inside the step callback, then plays
// the next start in the parent. The parent shares no connection with the child and sees just the
// files left on disk.
TEST(InterruptedSwap, ACrashAfterAnyStepLeavesOldOrRestoredDataForTheNextStart) {
  struct Row {
    const char* name;
    SwapStep crash_after;
    std::string data_after;
  };
  // The rename into place is the turning point: a crash before it must bring back the old data, a
  // crash after it must leave the restored data.
  const std::vector<Row> rows = {
      {"after the live file was kept", SwapStep::previous_kept, "old"},
      {"after its side files were removed", SwapStep::side_files_removed, "old"},
      {"after the copy was renamed into place", SwapStep::restored_in_place, "restored"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const auto folder = dir.path() / "app";
    const FolderAppHandle app(folder);
    // The child opens, writes and swaps the files and dies; this process has never opened them.
    EXPECT_EXIT(
        {
          const auto live = *store::database_path(app);
          {
            auto conn = store::open_db(app);
            if (!conn || !conn->exec("INSERT INTO app_settings VALUES ('marker', 'old')")) ::_exit(2);
          }
          const auto copy = temporary_database_path(live, store::kRestoreKind);
          write_database(copy, "restored");
          if (!prepare_restored_copy(copy)) ::_exit(3);
          auto gate = store::ConnectionGate::hold(live);
          if (!gate || !gate->close_to_others()) ::_exit(4);
          (void)swap_in_restored_database(live, copy, [&](SwapStep step) {
            // _exit runs no destructors, so neither the gate nor the swap can clean up, much as if
            // the process had been killed. Code 0 comes from this line alone: 2, 3 and 4 mean the
            // preparation failed, and 5 means the swap returned without reaching the wanted step.
            if (step == row.crash_after) ::_exit(0);
          });
          ::_exit(5);
        },
        ::testing::ExitedWithCode(0), "");

    // This open is the next start. It has to come before the listings below, which look at what it
    // left.
    EXPECT_EQ(marker_setting(app), row.data_after);
    EXPECT_EQ(files_of_kind(folder, store::kRestoreKind), std::vector<std::string>{});
    EXPECT_EQ(files_of_kind(folder, store::kSnapshotKind), std::vector<std::string>{});
    // When the copy is already in place, the old data may still lie beside it. Older data next to
    // a live file are kept, as the LeftoverFiles rows require, so no count is asserted for that
    // row.
    if (row.data_after == "old") {
      EXPECT_EQ(files_of_kind(folder, store::kPreviousKind), std::vector<std::string>{});
    }
  }
}

// Each row lays out a folder as an interrupted run might have left it, opens the database once,
// then compares the marker and the number of previous files still there.
TEST(LeftoverFiles, TheFirstOpenPutsBackTheLiveFileAndRemovesPlaintextCopies) {
  struct Row {
    const char* name;
    std::function<void(const std::filesystem::path& live)> leave;
    std::string data_after;
    std::size_t previous_files_after;
  };
  // Builds a temporary name in the folder of the live file, since recovery looks beside the
  // database. The id "a" gives a name ending in "-a.sqlite3".
  auto beside = [](const std::filesystem::path& live, std::string_view kind, const char* id) {
    return live.parent_path() / (std::string(store::kTemporaryFilePrefix) + std::string(kind) + "-" + id + ".sqlite3");
  };
  // The suffix goes after the full file name, as SQLite does it, and doesn't replace the
  // extension.
  auto with_side_files = [](const std::filesystem::path& path) {
    for (const char* suffix : {"-wal", "-shm", "-journal"}) write_bytes(path.native() + suffix, Bytes{'x'});
  };
  const std::vector<Row> rows = {
      {"a live file renamed away by an earlier build is put back",
       [&](const std::filesystem::path& live) { write_database(beside(live, store::kPreviousKind, "a"), "old"); },
       "old", 0},
      {"of several files renamed away the newest is put back and the others kept",
       [&](const std::filesystem::path& live) {
         write_database(beside(live, store::kPreviousKind, "a"), "older");
         write_database(beside(live, store::kPreviousKind, "b"), "old");
         // Modification time decides which file is newest. With "a" set back one hour, "b" is put
         // back as the live file, and "a" stays as the one previous file counted.
         std::filesystem::last_write_time(beside(live, store::kPreviousKind, "a"),
                                          std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
       },
       "old", 1},
      {"stray snapshots and restore copies go with their side files",
       [&](const std::filesystem::path& live) {
         write_database(live, "live");
         for (auto kind : {store::kSnapshotKind, store::kRestoreKind}) {
           // The id "s" is used for stray copies alone, so the name check after the open can find
           // them in every row.
           write_database(beside(live, kind, "s"), "plaintext");
           with_side_files(beside(live, kind, "s"));
         }
       },
       "live", 0},
      {"a second name of the live file goes",
       [&](const std::filesystem::path& live) {
         write_database(live, "live");
         // A hard link is the same file under another name. Removing it loses no data, so no
         // previous file is expected to remain, unlike in the next row, where the previous file
         // holds data of its own.
         std::filesystem::create_hard_link(live, beside(live, store::kPreviousKind, "a"));
       },
       "live", 0},
      {"older data beside a live file are kept",
       [&](const std::filesystem::path& live) {
         write_database(live, "live");
         write_database(beside(live, store::kPreviousKind, "a"), "old");
       },
       "live", 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const auto folder = dir.path() / "app";
    // The folder is made here because the row writes its files before open_db has run.
    std::filesystem::create_directories(folder);
    const FolderAppHandle app(folder);
    row.leave(folder / store::kDatabaseFileName);

    EXPECT_EQ(marker_setting(app), row.data_after);
    EXPECT_EQ(files_of_kind(folder, store::kPreviousKind).size(), row.previous_files_after);
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const auto name = entry.path().filename().string();
      // Searches inside the name and not just at its end, so "-s.sqlite3-wal" and the other side
      // files are caught as well.
      EXPECT_FALSE(name.find("-s.sqlite3") != std::string::npos) << name;
    }
  }
}

// Recovery reports success both times. While the gate is held it must leave the snapshot alone, as
// its owner may still be writing it; once the gate is released the same call removes it.
TEST(LeftoverFiles, NothingIsTidiedWhileAnotherConnectionHoldsTheGate) {
  TempDir dir;
  const auto folder = dir.path() / "app";
  std::filesystem::create_directories(folder);
  const auto live = folder / store::kDatabaseFileName;
  write_database(live, "live");
  const auto snapshot = folder / ".tessoly-snapshot-busy.sqlite3";
  // One byte is no SQLite database, so the file has to be recognised by its name.
  write_bytes(snapshot, Bytes{'x'});
  auto held = store::ConnectionGate::hold(live);  // a backup of another process, say
  ASSERT_TRUE(held);
  ASSERT_TRUE(store::recover_leftover_files(live));
  EXPECT_TRUE(std::filesystem::exists(snapshot));
  held->release();
  ASSERT_TRUE(store::recover_leftover_files(live));
  EXPECT_FALSE(std::filesystem::exists(snapshot));
}

}  // namespace
}  // namespace tessoly::backup
