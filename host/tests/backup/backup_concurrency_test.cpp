// Writers on other connections while a backup is taken and while a restore swaps the file:
// nothing they wrote may be lost.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "backup/backup.hpp"
#include "backup/restore.hpp"
#include "backup_test_support.hpp"
#include "store/connection_gate.hpp"
#include "support/child_process.hpp"

namespace tessoly::backup {
namespace {

using namespace testing;
using tessoly::testing::TempDir;

constexpr const char* kPassword = "concurrent-1";

// Rows read "key|value": "w:10000|x" gives "w:10000". A row without a bar is kept whole.
std::set<std::string> keys_with_prefix(const std::vector<std::string>& rows, const std::string& prefix) {
  std::set<std::string> keys;
  for (const auto& row : rows) {
    if (row.starts_with(prefix)) keys.insert(row.substr(0, row.find('|')));
  }
  return keys;
}

TEST(BackupConcurrency, ASnapshotTakenWhileAnotherConnectionWritesIsConsistent) {
  TempDir dir;
  LiveDatabase live(dir.path() / "app");
  std::atomic<int> written{0};
  std::atomic<bool> stop{false};
  std::string writer_error;
  std::thread writer([&] {
    auto conn = store::open_db(live.app());
    if (!conn) {
      writer_error = conn.error();
      return;
    }
    // Writes on until the backup has returned and at least 100 rows exist, so commits go on for as
    // long as the snapshot is being taken.
    while (!stop || written < 100) {
      auto stmt = conn->prepare("INSERT INTO app_settings (setting_key, setting_value) VALUES (?1, 'x')");
      // Counting from 10000 keeps the numbers at five digits, so the sorted order of the set is
      // also the order of the commits.
      if (!stmt || !stmt->bind(1, "w:" + std::to_string(10000 + written.load())).run()) {
        writer_error = conn->error_text();
        return;
      }
      // Raised only after the insert succeeded, so a count of 20 seen by the main thread means 20
      // committed rows.
      ++written;
    }
  });
  while (written < 20) std::this_thread::yield();
  const auto target = dir.path() / "during.tessoly-backup";
  auto result = backup_app_data(live.app(), target.string(), kPassword);
  // The writer is stopped and joined before any ASSERT can leave the test: destroying a joinable
  // thread ends the process. The join also makes writer_error safe to read here.
  stop = true;
  writer.join();
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(writer_error, "");

  const auto plain = decrypt_by_format(read_bytes(target), kPassword);
  ASSERT_TRUE(plain);
  const auto in_snapshot = keys_with_prefix(settings_of_image(dir.path() / "snap.sqlite3", *plain), "w:");
  // Twenty rows were committed before the backup began, so a snapshot with fewer has lost some.
  ASSERT_GE(in_snapshot.size(), 20u);
  // Commits are sequential, so a consistent snapshot holds exactly the first k of them.
  int expected = 10000;
  // The keys must run w:10000, w:10001 and so on; a missing commit shifts every later key away
  // from its expected number.
  for (const auto& key : in_snapshot) EXPECT_EQ(key, "w:" + std::to_string(expected++));
  EXPECT_EQ(keys_with_prefix(live.settings(), "w:").size(), static_cast<std::size_t>(written.load()));
}

// Whether a restore, within 30 s, takes the gate's turnstile: it then bars new connections and waits
// for the open ones to close.
bool restore_waits_for_connections(const std::filesystem::path& database) {
  // Open file description locks conflict between separate opens even within one process, so this
  // descriptor can see a lock that another thread's restore holds. The gate file must already
  // exist, as nothing here creates it.
  const int fd = ::open(store::connection_gate_path(database).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool barred = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!barred && std::chrono::steady_clock::now() < deadline) {
    struct flock probe {};
    probe.l_type = F_RDLCK;  // conflicts only with the restore's exclusive hold
    probe.l_whence = SEEK_SET;
    probe.l_start = 1;  // the turnstile byte
    probe.l_len = 1;
    // F_OFD_GETLK takes no lock; it overwrites the probe with the lock in the way, or sets F_UNLCK
    // if there is none. That is why the probe is rebuilt on each round.
    barred = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    if (!barred) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::close(fd);
  return barred;
}

// A backup to restore whose data holds none of the writers' keys.
std::filesystem::path other_backup(const std::filesystem::path& folder) {
  LiveDatabase source(folder / "source");
  // Marks the backup's data, so a test can tell that the restored file is the one in place.
  source.set_setting("origin", "backup");
  const auto file = folder / "other.tessoly-backup";
  EXPECT_TRUE(backup_app_data(source.app(), file.string(), kPassword));
  return file;
}

// The restore's message is kRestoredMessage followed by the path of the safety backup, so cutting
// off the prefix leaves the path. The safety backup opens with the password given to
// restore_backup, which is kPassword in these tests.
std::vector<std::string> safety_settings(const std::filesystem::path& scratch, const std::string& message) {
  const auto safety = message.substr(std::string(kRestoredMessage).size());
  const auto plain = decrypt_by_format(read_bytes(safety), kPassword);
  EXPECT_TRUE(plain);
  return plain ? settings_of_image(scratch, *plain) : std::vector<std::string>{};
}

// One connection stays open across the start of the restore and writes once before it and once
// while it waits. Both rows must reach the safety backup, so the restore may copy the old data
// only after this connection has closed at the end of the writer's lambda.
TEST(BackupConcurrency, AConnectionOpenWhenTheRestoreStartsWritesIntoTheSafetyBackup) {
  TempDir dir;
  const auto file = other_backup(dir.path());
  LiveDatabase live(dir.path() / "app");
  std::atomic<bool> first_written{false};
  std::string writer_error;
  std::thread writer([&] {
    auto conn = store::open_db(live.app());
    if (!conn) {
      writer_error = conn.error();
      return;
    }
    for (int i = 0; i < 2; ++i) {
      if (!conn->exec("INSERT INTO app_settings VALUES ('held:" + std::to_string(i) + "', 'x')")) {
        writer_error = conn->error_text();
        return;
      }
      // Lets the main thread start the restore, which the wait below depends on.
      first_written = true;
      // The second write comes once the restore bars new connections and waits for this one.
      if (i == 0 && !restore_waits_for_connections(live.db())) {
        writer_error = "the restore never waited for the open connection";
        return;
      }
    }
  });
  while (!first_written) std::this_thread::yield();
  auto result = restore_backup(live.app(), file.string(), kPassword);
  writer.join();
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(writer_error, "");
  EXPECT_EQ(keys_with_prefix(safety_settings(dir.path() / "s.sqlite3", *result), "held:"),
            (std::set<std::string>{"held:0", "held:1"}));
  EXPECT_EQ(keys_with_prefix(live.settings(), "origin"), (std::set<std::string>{"origin"}));
}

TEST(BackupConcurrency, WritesOfShortConnectionsAcrossARestoreLandInOneOfTheTwoFiles) {
  TempDir dir;
  const auto file = other_backup(dir.path());
  LiveDatabase live(dir.path() / "app");
  std::atomic<int> written{0};
  std::atomic<bool> stop{false};
  std::string writer_error;
  std::thread writer([&] {
    while (!stop || written < 60) {
      // The connection closes at the end of each round, which gives the restore gaps in which to
      // get in.
      auto conn = store::open_db(live.app());
      if (!conn) {
        writer_error = conn.error();
        return;
      }
      if (!conn->exec("INSERT INTO app_settings VALUES ('loop:" + std::to_string(10000 + written.load()) + "', 'x')")) {
        writer_error = conn->error_text();
        return;
      }
      ++written;
    }
  });
  while (written < 10) std::this_thread::yield();
  auto result = restore_backup(live.app(), file.string(), kPassword);
  stop = true;
  writer.join();
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(writer_error, "");

  auto landed = keys_with_prefix(safety_settings(dir.path() / "s.sqlite3", *result), "loop:");
  const auto after = keys_with_prefix(live.settings(), "loop:");
  // The old data is in the safety backup and later writes are in the live file. Each write has its
  // own key, so the union is smaller than the count exactly when a write is in neither.
  landed.insert(after.begin(), after.end());
  EXPECT_EQ(landed.size(), static_cast<std::size_t>(written.load()));
  EXPECT_TRUE(temporary_files_in(live.folder()).empty());
}

// Another process saving one setting per connection, as its commands do, while this one restores:
// every save it was told succeeded must be in the restored file or in the safety backup.
TEST(BackupConcurrency, WritesOfOtherProcessesAcrossARestoreLandInOneOfTheTwoFiles) {
  TempDir dir;
  const auto file = other_backup(dir.path());
  LiveDatabase live(dir.path() / "app");
  auto writer = [&](int id) {
    return [&live, id](const tessoly::testing::ParentLink& parent) {
      int saved = 0;
      int after_stop = 0;
      for (int attempt = 0; after_stop < 20; ++attempt) {
        // The attempt that first sees the stop request counts as 1, and the loop ends at 20, so
        // each child makes 20 attempts from then on, after the restore has returned.
        if (after_stop > 0 || parent.told_to_stop()) ++after_stop;
        // Numbered by attempt rather than by save, so a failed attempt's key is not used again.
        const std::string key = "proc" + std::to_string(id) + ":" + std::to_string(attempt);
        auto conn = store::open_db(live.app());
        if (!conn) {
          parent.send("failed:" + conn.error());
        } else if (auto saved_now = conn->exec("INSERT INTO app_settings VALUES ('" + key + "', 'x')"); !saved_now) {
          parent.send("failed:" + saved_now.error());
        } else {
          // Sent only after the insert succeeded, so each key the parent receives is a promise it
          // can hold the files to.
          parent.send(key);
          ++saved;
        }
        // May be sent more than once: if the attempt after the tenth save fails, saved is still
        // 10.
        if (saved == 10) parent.send("started");
      }
      parent.send("done");
      return 0;
    };
  };
  std::vector<std::unique_ptr<tessoly::testing::ChildProcess>> children;
  for (int id = 0; id < 2; ++id) children.push_back(std::make_unique<tessoly::testing::ChildProcess>(writer(id)));
  std::vector<std::set<std::string>> acknowledged(children.size());
  for (std::size_t i = 0; i < children.size(); ++i) {
    ASSERT_TRUE(children[i]->started());
    // Returns once a child has ten saves, so both writers are at work before the restore begins.
    for (auto line = children[i]->read_line(); line && *line != "started"; line = children[i]->read_line()) {
      acknowledged[i].insert(*line);
    }
  }

  auto result = restore_backup(live.app(), file.string(), kPassword);
  std::set<std::string> all_acknowledged;
  for (std::size_t i = 0; i < children.size(); ++i) {
    children[i]->tell_to_stop();
    for (auto line = children[i]->read_line(); line && *line != "done"; line = children[i]->read_line()) {
      if (line->starts_with("failed:")) ADD_FAILURE() << *line;
      // Repeated "started" lines are not keys and would otherwise count as lost.
      if (*line != "started") acknowledged[i].insert(*line);
    }
    EXPECT_EQ(children[i]->wait(), 0);
    all_acknowledged.insert(acknowledged[i].begin(), acknowledged[i].end());
  }
  // Checked only now, so that the children are stopped and waited for even when the restore
  // failed.
  ASSERT_TRUE(result) << result.error();

  auto landed = keys_with_prefix(safety_settings(dir.path() / "s.sqlite3", *result), "proc");
  const auto after = keys_with_prefix(live.settings(), "proc");
  landed.insert(after.begin(), after.end());
  std::vector<std::string> lost;
  // set_difference needs sorted input, which std::set provides. Listing the lost keys makes a
  // failure say which writes vanished.
  std::set_difference(all_acknowledged.begin(), all_acknowledged.end(), landed.begin(), landed.end(),
                      std::back_inserter(lost));
  EXPECT_EQ(lost, std::vector<std::string>{});
  // Each child saves 10 keys before "started" and 20 more from the stop request on, so two
  // children give at least 60. A lower count means that too little was tried.
  EXPECT_GE(all_acknowledged.size(), 2u * 30u);
}

}  // namespace
}  // namespace tessoly::backup
