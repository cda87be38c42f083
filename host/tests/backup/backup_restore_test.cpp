// Restoring: the fixture written by an independent implementation, every refusal with its message
// and nothing left behind, the migration and clean-up of the copy, and the safety backup.
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "backup/backup.hpp"
#include "backup/copy_schema.hpp"
#include "backup/restore.hpp"
#include "backup_test_support.hpp"
#include "store/idle_connection.hpp"
#include "store/migrations.hpp"

namespace tessoly::backup {
namespace {

using namespace testing;
using tessoly::testing::TempDir;

constexpr const char* kPassword = "restore-pass-1";

// The success message is kRestoredMessage followed directly by the path of the safety backup, so
// cutting off the prefix leaves the path.
std::filesystem::path safety_path_of(const std::string& message) {
  const std::string prefix = kRestoredMessage;
  EXPECT_TRUE(message.starts_with(prefix)) << message;
  return message.substr(prefix.size());
}

// Lower-case hex with the high half of each byte first: 0xAB gives 10 and 11, hence "ab".
std::string sha256_hex(const Bytes& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(bytes.data(), bytes.size(), digest);
  std::string hex;
  for (unsigned char byte : digest) {
    static const char* digits = "0123456789abcdef";
    hex += digits[byte >> 4];
    hex += digits[byte & 15];
  }
  return hex;
}

// Compares the restored rows value by value with what the fixture is known to hold, so that a
// migration step that loses or alters a column shows up here.
TEST(RestoreBackup, RestoresTheIndependentFixture) {
  const std::filesystem::path fixtures = TESSOLY_SHARED_FIXTURES;
  const auto sample = fixtures / "backup" / "sample-v14.tessoly-backup";
  ASSERT_TRUE(std::filesystem::exists(sample)) << "shared fixtures not found beside the repository: " << sample;
  const auto decrypted = decrypt_by_format(read_bytes(sample), "backup-pass-2026");
  ASSERT_TRUE(decrypted);
  // Pins the decrypted bytes first. If this fails, the fixture or the decryption changed; if only
  // the later checks fail, the cause lies in the restore.
  EXPECT_EQ(sha256_hex(*decrypted), "174947fae91fab1e0cd729e51b50e53ef78492fa1b015b36095d37be6f7b36d5");

  TempDir dir;
  LiveDatabase live(dir.path() / "app");
  auto result = restore_backup(live.app(), sample.string(), "backup-pass-2026");
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(std::filesystem::exists(safety_path_of(*result)));

  auto conn = store::open_db(live.app());
  ASSERT_TRUE(conn) << conn.error();
  // The restored database must be at the current schema version, whatever version the backup was
  // at.
  EXPECT_EQ(one_value(*conn, "PRAGMA user_version"), "15");
  // Seven counts in one string, in the order users, settings, categories, tasks, anniversaries,
  // anniversary records and outbox. The outbox has to be empty after a restore.
  EXPECT_EQ(one_value(*conn,
                      "SELECT (SELECT count(*) FROM users) || ',' || (SELECT count(*) FROM app_settings) || ',' || "
                      "(SELECT count(*) FROM categories) || ',' || (SELECT count(*) FROM tasks) || ',' || "
                      "(SELECT count(*) FROM anniversaries) || ',' || (SELECT count(*) FROM anniversary_records) || "
                      "',' || (SELECT count(*) FROM sync_outbox)"),
            "1,2,2,3,1,1,0");
  // rows_of gives one string per row with the columns joined by '|'.
  EXPECT_EQ(rows_of(*conn,
                    "SELECT id, username, created_at, show_completed_all, show_completed_week, show_completed_month "
                    "FROM users"),
            (std::vector<std::string>{"91b9ce2b-2f9c-490e-86a9-99f1ec8b1127|xiaolin|1793582100000|0|0|0"}));
  // The stored hash must still accept the fixture user's password; 14 is the length of
  // "fixture-pass-1".
  EXPECT_EQ(argon2id_verify(one_value(*conn, "SELECT password_hash FROM users").c_str(), "fixture-pass-1", 14),
            ARGON2_OK);
  // Exactly these two settings remain. The device id is the one from the backup, and the rows
  // checked further down carry it too.
  EXPECT_EQ(rows_of(*conn, "SELECT setting_key, setting_value FROM app_settings ORDER BY setting_key"),
            (std::vector<std::string>{"active_user_id|91b9ce2b-2f9c-490e-86a9-99f1ec8b1127",
                                      "sync_device_id|a8e78fc1-a7d9-4ac0-80b1-0302b3bdaadc"}));
  EXPECT_EQ(rows_of(*conn,
                    "SELECT id, name, color, icon, sort_order, created_at, updated_at FROM categories ORDER BY id"),
            (std::vector<std::string>{
                "3d722854-b754-4dba-b536-a26dffa93f8a|工作|#4D82D5|briefcase-business|0|1793582400000|1793582400000",
                "744d6546-4b20-43da-ae3a-61b94c2ccd9b|生活|#13A66A|house|1|1793582460000|1793880000000"}));
  // NULL and an empty text stay apart: the third task has no notes ("||") but a NULL category. Its
  // parent is the first task, so this link must survive as well.
  EXPECT_EQ(
      rows_of(*conn,
              "SELECT id, title, category_id, parent_task_id, planned_date, planned_time, planned_end_time, "
              "schedule_kind, priority, status, progress, sort_order, reminder_offsets, notes, repeat_rule, "
              "occurrence_overrides, failure_reason, completed_at, created_at, updated_at FROM tasks ORDER BY id"),
      (std::vector<std::string>{
          "2bac850b-0623-4e21-9dbc-0671d5158453|整理第一季度工作计划|3d722854-b754-4dba-b536-a26dffa93f8a|NULL|"
          "2027-01-15|NULL|NULL|all_day|important_not_urgent|todo|0|0|[]|先列提纲，再和团队对齐。|{\"kind\":\"none\"}|{}|"
          "NULL|NULL|1796090400000|1796090700000",
          "3f929b56-0cd5-4b6e-ba1c-c0cb05c48d0f|牙医复诊|744d6546-4b20-43da-ae3a-61b94c2ccd9b|NULL|2027-01-18|15:30|"
          "NULL|point|urgent_important|todo|0|0|[15,60]|带上医保卡|{\"kind\":\"none\"}|{}|NULL|NULL|1796171400000|"
          "1796171400000",
          "c953aa48-9f61-4850-866d-b421a149af5b|收集各部门的数据|NULL|2bac850b-0623-4e21-9dbc-0671d5158453|NULL|"
          "NULL|NULL|all_day|not_urgent_not_important|todo|0|0|[]||{\"kind\":\"none\"}|{}|NULL|NULL|1796090700000|"
          "1796090700000"}));
  EXPECT_EQ(rows_of(*conn,
                    "SELECT id, kind, title, date, notes, pinned, theme, photos_json, cover_index, created_at, "
                    "updated_at FROM anniversaries"),
            (std::vector<std::string>{"cac2dc97-0ca0-4fc3-b693-67664933594b|birthday|小雨生日|1990-05-01|记得订蛋糕|1|"
                                      "warm|[]|0|1793710800000|1793710800000"}));
  EXPECT_EQ(rows_of(*conn,
                    "SELECT anniversary_id, date, notes, confirmed_at, title, kind, original_date, created_at, "
                    "updated_at FROM anniversary_records"),
            (std::vector<std::string>{"cac2dc97-0ca0-4fc3-b693-67664933594b|2026-05-01|一起去吃了火锅|1793711100000|"
                                      "小雨生日|birthday|1990-05-01|1793711100000|1793711100000"}));
  // A row marked as deleted, or one carrying another device's id, would be counted here, so each
  // table must give 0.
  for (const char* table : {"categories", "tasks", "anniversaries", "anniversary_records"}) {
    SCOPED_TRACE(table);
    EXPECT_EQ(one_value(*conn, std::string("SELECT count(*) FROM ") + table +
                                   " WHERE deleted_at IS NOT NULL OR device_id <> "
                                   "'a8e78fc1-a7d9-4ac0-80b1-0302b3bdaadc'"),
              "0");
  }
  EXPECT_TRUE(temporary_files_in(live.folder()).empty());
}

// The writer now works in pieces, while this file is sealed in a single call. Both must give the
// same format, or existing backups could no longer be read.
TEST(RestoreBackup, RestoresAFileOfSeveralPiecesSealedInOneGoAsEarlierBuildsWroteIt) {
  TempDir dir;
  LiveDatabase source(dir.path() / "source");
  // 2097152 + 777 = 2097929 characters, enough for several pieces and an uneven last one.
  source.set_setting("large", std::string(2 * 1024 * 1024 + 777, 'r'));
  auto conn = store::Connection::open(source.db());
  ASSERT_TRUE(conn) << conn.error();
  // Moves the pages from the write-ahead log into the main file. Only that file is read below, so
  // without this step the large value could be missing from the backup.
  exec_or_fail(*conn, "PRAGMA wal_checkpoint(TRUNCATE)");
  const auto file = dir.path() / "earlier.tessoly-backup";
  write_bytes(file, seal_by_format(read_bytes(source.db()), kPassword));

  LiveDatabase live(dir.path() / "app");
  auto result = restore_backup(live.app(), file.string(), kPassword);
  ASSERT_TRUE(result) << result.error();
  auto restored = store::open_db(live.app());
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_EQ(one_value(*restored, "SELECT length(setting_value) FROM app_settings WHERE setting_key = 'large'"),
            std::to_string(2 * 1024 * 1024 + 777));
  EXPECT_TRUE(temporary_files_in(live.folder()).empty());
}

// Goes there and back: the restore replaces the live data, then its safety backup brings the old
// data back.
TEST(RestoreBackup, TheSafetyBackupRestoresThePreviousData) {
  TempDir dir;
  LiveDatabase source(dir.path() / "source");
  source.set_setting("marker", "from the backup");
  const auto file = dir.path() / "source.tessoly-backup";
  ASSERT_TRUE(backup_app_data(source.app(), file.string(), kPassword));

  LiveDatabase live(dir.path() / "app");
  live.set_setting("marker", "before the restore");
  // Taken before the restore, as the reference for the second half of the test.
  const auto before = live.settings();
  auto restored = restore_backup(live.app(), file.string(), kPassword);
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_EQ(safety_path_of(*restored).parent_path(), live.folder() / "backups");
  EXPECT_TRUE(safety_path_of(*restored).filename().string().starts_with("before-restore-"));
  // All settings are compared, not just the marker, because the restore replaces the database as a
  // whole and does not merge.
  EXPECT_EQ(live.settings(), source.settings());

  // The safety backup opens with the password given for the restore, so the user needs no second
  // one.
  auto back = restore_backup(live.app(), safety_path_of(*restored).string(), kPassword);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(live.settings(), before);
  EXPECT_TRUE(temporary_files_in(live.folder()).empty());
}

// The files this process has open under the name of the database, by what their links read.
std::vector<std::string> open_database_files(const std::filesystem::path& database) {
  std::vector<std::string> links;
  // Each entry is a symbolic link named after a descriptor. Reading one can fail, for instance
  // when its descriptor has been closed meanwhile; such an entry is skipped.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink(entry.path(), error).string();
    // The prefix also matches the "-wal" and "-shm" files, and a path to which the kernel has
    // added " (deleted)".
    if (!error && target.starts_with(database.string())) links.push_back(target);
  }
  return links;
}

// A connection still open on the old file would go on reading replaced data, so the test looks at
// the process's descriptors and not only at query results.
TEST(RestoreBackup, TheIdleConnectionIsClosedForTheSwapAndOpenedOnTheRestoredFile) {
  TempDir dir;
  LiveDatabase source(dir.path() / "source");
  source.set_setting("marker", "from the backup");
  const auto file = dir.path() / "source.tessoly-backup";
  ASSERT_TRUE(backup_app_data(source.app(), file.string(), kPassword));

  LiveDatabase live(dir.path() / "app");
  live.set_setting("marker", "before the restore");
  // Drops the connection however the test ends, since a failed ASSERT returns early. Declared
  // after dir and live, it is destroyed before them, so the connection is closed before the folder
  // goes.
  struct Dropped {
    ~Dropped() { store::drop_idle_connection(); }
  } dropped;
  ASSERT_TRUE(store::keep_idle_connection(live.app()));
  // Held, it would keep the gate from closing until the wait ran out.
  auto restored = restore_backup(live.app(), file.string(), kPassword);
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_EQ(live.settings(), source.settings());
  // Restoring must leave an idle connection behind again, as there was one before.
  EXPECT_TRUE(store::has_idle_connection());
  const auto open_files = open_database_files(live.db());
  // The main database file itself has to be among the open ones; a match on "-wal" alone would not
  // do.
  EXPECT_NE(std::find(open_files.begin(), open_files.end(), live.db().string()), open_files.end());
  // Linux appends "(deleted)" to the link of an open file whose name is gone, which would give
  // away a descriptor left on the replaced database.
  for (const auto& target : open_files) EXPECT_EQ(target.find("(deleted)"), std::string::npos) << target;
}

// In LIKE an underscore matches any character and ASCII case is ignored, so a pattern
// 'sync_account:%' would also delete SYNC_ACCOUNT:u1 and syncXaccount:u1. Both must survive; only
// the exact prefix goes.
TEST(RestoreBackup, RemovesOnlyKeysWithTheExactSyncAccountPrefix) {
  TempDir dir;
  LiveDatabase source(dir.path() / "source");
  for (const char* key : {"sync_account:u1", "SYNC_ACCOUNT:u1", "syncXaccount:u1", "sync_setting_version:u1:x"}) {
    source.set_setting(key, "{}");
  }
  {
    // The inner block closes this connection before the backup is made.
    auto conn = store::open_db(source.app());
    ASSERT_TRUE(conn);
    exec_or_fail(*conn,
                 "INSERT INTO users (id, username, password_hash, created_at) VALUES ('u1', 'a', 'h', 1);"
                 "INSERT INTO sync_outbox (owner_id, entity, entity_id, updated_at) VALUES ('u1', 'task', 't', 1);");
  }
  const auto file = dir.path() / "b";
  ASSERT_TRUE(backup_app_data(source.app(), file.string(), kPassword));

  LiveDatabase live(dir.path() / "app");
  ASSERT_TRUE(restore_backup(live.app(), file.string(), kPassword));
  auto conn = store::open_db(live.app());
  ASSERT_TRUE(conn);
  // The device id is left out because this test does not fix its value. The order is by byte: 'S'
  // sorts before 's', and 'X' (0x58) before '_' (0x5F).
  EXPECT_EQ(rows_of(*conn, "SELECT setting_key FROM app_settings WHERE setting_key <> 'sync_device_id' ORDER BY 1"),
            (std::vector<std::string>{"SYNC_ACCOUNT:u1", "syncXaccount:u1", "sync_setting_version:u1:x"}));
  // The backup held one outbox row, so this shows that the restore emptied the table.
  EXPECT_EQ(one_value(*conn, "SELECT count(*) FROM sync_outbox"), "0");
}

// Builds a database at version 2, seals it and expects the restore to carry it through every later
// migration.
TEST(RestoreBackup, MigratesAnOldBackupWithItsTagsTable) {
  TempDir dir;
  const Bytes v2 = database_bytes(dir.path() / "v2.sqlite3", [](store::Connection& conn) {
    ASSERT_TRUE(store::migrate_schema_to(conn, 2));
    // Migrating to version 2 here yields a table named categories, but a backup of that version is
    // accepted only with tags, hence the rename. Leaving WAL mode at the end puts all pages in the
    // one file that gets sealed.
    exec_or_fail(conn,
                 "ALTER TABLE categories RENAME TO tags;"
                 "INSERT INTO users (id, username, password_hash, created_at) VALUES ('u1', 'a', 'h', 1);"
                 "INSERT INTO tags (id, owner_id, name, color, created_at, updated_at) "
                 "VALUES ('c1', 'u1', '学习计划', '#000', 1, 1);"
                 "PRAGMA journal_mode = DELETE;");
  });
  write_bytes(dir.path() / "v2.tessoly-backup", seal_by_format(v2, kPassword));

  LiveDatabase live(dir.path() / "app");
  auto result = restore_backup(live.app(), (dir.path() / "v2.tessoly-backup").string(), kPassword);
  ASSERT_TRUE(result) << result.error();
  auto conn = store::open_db(live.app());
  ASSERT_TRUE(conn);
  EXPECT_EQ(one_value(*conn, "PRAGMA user_version"), "15");
  // The row was inserted without an icon, so "book-open" must have been supplied on the way to
  // version 15.
  EXPECT_EQ(one_value(*conn, "SELECT name || '|' || icon FROM categories"), "学习计划|book-open");
}

// ---- refusals ----

struct RefusalRow {
  // Shown by SCOPED_TRACE, so a failure in the long table names its row.
  const char* name;
  // Writes the backup file to restore and returns its path (the live database already exists).
  std::function<std::filesystem::path(const std::filesystem::path& scratch, const LiveDatabase& live)> make_file;
  std::string password;
  std::string message;
};

// Works on its own copy and inverts the lowest bit, so the byte is certain to change. An index
// past the end throws instead of writing outside.
Bytes flipped(Bytes bytes, std::size_t index) {
  bytes.at(index) ^= 0x01;
  return bytes;
}

// The rest is zeros. The size must be at least 16, because the copy of the magic does not check
// for room.
Bytes with_magic(std::size_t size) {
  Bytes bytes(size, 0);
  const std::string magic = "TESSOLY-BACKUP-1";
  std::copy(magic.begin(), magic.end(), bytes.begin());
  return bytes;
}

// One fixed name for all candidates; the test empties the scratch folder before each row.
std::filesystem::path write_file(const std::filesystem::path& scratch, const Bytes& bytes) {
  const auto path = scratch / "candidate.tessoly-backup";
  write_bytes(path, bytes);
  return path;
}

// Gives a file that decrypts correctly, so the refusal must come from the checks on the database
// inside it and not from the seal.
std::filesystem::path sealed_database(const std::filesystem::path& scratch,
                                      const std::function<void(store::Connection&)>& build) {
  return write_file(scratch, seal_by_format(database_bytes(scratch / "plain.sqlite3", build), kPassword));
}

// Extending by resize_file writes no data: the file reports the full size and reads as zeros, but
// on a file system with sparse files it takes up next to no space.
std::filesystem::path sparse_file(const std::filesystem::path& scratch, std::uintmax_t size) {
  const auto path = scratch / "huge.tessoly-backup";
  write_bytes(path, {});
  std::filesystem::resize_file(path, size);
  return path;
}

// Runs each row against the same live database and expects the exact message, no temporary file
// and no safety backup.
TEST(RestoreBackup, RefusalsLeaveTheLiveDatabaseAndNoTemporaryFile) {
  TempDir dir;
  LiveDatabase source(dir.path() / "source");
  source.set_setting("marker", "backup");
  const auto good = dir.path() / "good.tessoly-backup";
  ASSERT_TRUE(backup_app_data(source.app(), good.string(), kPassword));
  const Bytes image = read_bytes(good);
  // Decrypted in pieces: a damage after the first piece is found only at the tag, after the copy
  // has been written.
  LiveDatabase large_source(dir.path() / "large-source");
  // 2 MiB of text, so that damage can be placed beyond the first piece.
  large_source.set_setting("large", std::string(2 * 1024 * 1024, 'l'));
  const auto large = dir.path() / "large.tessoly-backup";
  ASSERT_TRUE(backup_app_data(large_source.app(), large.string(), kPassword));
  const Bytes large_image = read_bytes(large);

  // A flipped byte in each region of the file.
  auto flip_at = [&](std::size_t index) {
    // Captures image by reference, which stays valid until the test ends, but index by value,
    // since that parameter is gone once flip_at returns.
    return [&image, index](const std::filesystem::path& scratch, const LiveDatabase&) {
      return write_file(scratch, flipped(image, index));
    };
  };
  auto flip_large_at = [&](std::size_t index) {
    return [&large_image, index](const std::filesystem::path& scratch, const LiveDatabase&) {
      return write_file(scratch, flipped(large_image, index));
    };
  };
  // Keeps its own copy of the bytes, because the argument is usually a temporary.
  auto file_of = [](Bytes bytes) {
    return [bytes](const std::filesystem::path& scratch, const LiveDatabase&) { return write_file(scratch, bytes); };
  };
  auto database_of = [](std::function<void(store::Connection&)> build) {
    return [build](const std::filesystem::path& scratch, const LiveDatabase&) {
      return sealed_database(scratch, build);
    };
  };
  // Ignores the scratch folder and returns the intact backup, so that only the password can be the
  // reason for the refusal.
  auto good_file = [&](const std::filesystem::path&, const LiveDatabase&) { return good; };

  // Offsets: magic 0 to 15, salt 16 to 31, nonce 32 to 43, ciphertext from 44, tag in the last 16
  // bytes. Damage after the magic looks just like a wrong password, hence one message for both.
  // The large file is hit at 44 + 1048576 + 3 = 1048623, past the first MiB of ciphertext. A file
  // of 44 bytes is all header and counts as a wrong format; with 45 to 59 there is something after
  // the header but too little for a tag, which reads as a wrong password.
  const std::vector<RefusalRow> rows = {
      {"magic", flip_at(0), kPassword, kInvalidFormatMessage},
      {"salt", flip_at(16), kPassword, kWrongPasswordMessage},
      {"end of salt", flip_at(31), kPassword, kWrongPasswordMessage},
      {"nonce", flip_at(32), kPassword, kWrongPasswordMessage},
      {"first ciphertext byte", flip_at(44), kPassword, kWrongPasswordMessage},
      {"middle of the ciphertext", flip_at(image.size() / 2), kPassword, kWrongPasswordMessage},
      {"first tag byte", flip_at(image.size() - 16), kPassword, kWrongPasswordMessage},
      {"last tag byte", flip_at(image.size() - 1), kPassword, kWrongPasswordMessage},
      {"wrong password", good_file, "restore-pass-2", kWrongPasswordMessage},
      {"second piece of a large file", flip_large_at(44 + (1 << 20) + 3), kPassword, kWrongPasswordMessage},
      {"last tag byte of a large file", flip_large_at(large_image.size() - 1), kPassword, kWrongPasswordMessage},
      {"a large file without its last byte",
       file_of(Bytes(large_image.begin(), large_image.end() - 1)), kPassword, kWrongPasswordMessage},
      {"short password before the format is looked at", file_of(Bytes(10, 'x')), "1234567", kShortPasswordMessage},
      {"44 bytes with the magic", file_of(with_magic(44)), kPassword, kInvalidFormatMessage},
      {"45 bytes with the magic", file_of(with_magic(45)), kPassword, kWrongPasswordMessage},
      {"59 bytes with the magic", file_of(with_magic(59)), kPassword, kWrongPasswordMessage},
      {"another magic", file_of(Bytes(200, 'T')), kPassword, kInvalidFormatMessage},
      {"missing file", [](const std::filesystem::path& s, const LiveDatabase&) { return s / "none"; }, kPassword,
       kCannotReadBackupMessage},
      // Refused unread: a FIFO would block the command's thread until someone wrote to it.
      {"a folder", [](const std::filesystem::path& s, const LiveDatabase&) { return s; }, kPassword,
       kNotABackupFileMessage},
      {"a FIFO",
       [](const std::filesystem::path& s, const LiveDatabase&) {
         const auto fifo = s / "backup.fifo";
         // A FIFO with no writer: an ordinary blocking open for reading would hang the test
         // instead of failing it.
         EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
         return fifo;
       },
       kPassword, kNotABackupFileMessage},
      {"a device", [](const std::filesystem::path&, const LiveDatabase&) { return std::filesystem::path("/dev/zero"); },
       kPassword, kNotABackupFileMessage},
      {"a link to a FIFO",
       [](const std::filesystem::path& s, const LiveDatabase&) {
         const auto fifo = s / "linked.fifo";
         EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
         // The link has an ordinary backup name, so the refusal must look at the type of what it
         // leads to and not at the link itself.
         std::filesystem::create_symlink(fifo, s / "link.tessoly-backup");
         return s / "link.tessoly-backup";
       },
       kPassword, kNotABackupFileMessage},
      {"one byte over the size limit is refused unread",
       [](const std::filesystem::path& s, const LiveDatabase&) { return sparse_file(s, kMaxBackupFileBytes + 1); },
       kPassword, kBackupTooLargeMessage},
      {"exactly the size limit is read",
       [](const std::filesystem::path& s, const LiveDatabase&) { return sparse_file(s, kMaxBackupFileBytes); },
       kPassword, kInvalidFormatMessage},
      {"plaintext that is no database", file_of(seal_by_format(Bytes(4096, 'z'), kPassword)), kPassword,
       kCannotCheckCopyMessage},
      {"database of a newer version", database_of([](store::Connection& conn) {
         // One above the current version 15. The file has a users table but none of the others,
         // and still the answer must be that it is too new.
         exec_or_fail(conn, "CREATE TABLE users (id TEXT); PRAGMA user_version = 16;");
       }),
       kPassword, kNewerBackupMessage},
      {"SQLite file of another program", database_of([](store::Connection& conn) {
         // No version is set and none of this program's tables exist.
         exec_or_fail(conn, "CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT);");
       }),
       kPassword, kNotThisProgramMessage},
      {"version 11 without anniversary records", database_of([](store::Connection& conn) {
         ASSERT_TRUE(store::migrate_schema_to(conn, 11));
         // Only one table is missing, and it has a message of its own instead of the general one
         // about another program's file.
         exec_or_fail(conn, "DROP TABLE anniversary_records; PRAGMA journal_mode = DELETE;");
       }),
       kPassword, kRecordsMissingMessage},
      {"version 10 without anniversaries", database_of([](store::Connection& conn) {
         ASSERT_TRUE(store::migrate_schema_to(conn, 10));
         // The same for version 10, the anniversaries table and its own message.
         exec_or_fail(conn, "DROP TABLE anniversaries; PRAGMA journal_mode = DELETE;");
       }),
       kPassword, kAnniversariesMissingMessage},
      {"version 2 with categories instead of tags", database_of([](store::Connection& conn) {
         // The counterpart of the migration test above: without the rename to tags a file at
         // version 2 is not recognised.
         ASSERT_TRUE(store::migrate_schema_to(conn, 2));
         exec_or_fail(conn, "PRAGMA journal_mode = DELETE;");
       }),
       kPassword, kNotThisProgramMessage},
      {"failing migration of the copy", database_of([](store::Connection& conn) {
         ASSERT_TRUE(store::migrate_schema_to(conn, 6));
         // With foreign keys off the insert may name a category that does not exist. The
         // migration's own check then finds the broken reference, so its error has to reach the
         // caller and the half-migrated copy has to go.
         exec_or_fail(conn,
                      "PRAGMA foreign_keys = OFF;"
                      "INSERT INTO users (id, username, password_hash, created_at) VALUES ('u1', 'a', 'h', 1);"
                      "INSERT INTO tasks (id, owner_id, title, status, created_at, updated_at, category_id) "
                      "VALUES ('t1', 'u1', 'T', 'todo', 1, 1, 'gone');"
                      "PRAGMA journal_mode = DELETE;");
       }),
       kPassword, store::kForeignKeyCheckMessage},
      {"a trigger with an endless query before the outbox is emptied", database_of([](store::Connection& conn) {
         ASSERT_TRUE(store::migrate_schema(conn));
         // The recursion has no end, so emptying the outbox would never return if this trigger
         // fired. A row trigger fires only for rows actually deleted, hence the one outbox row.
         // The schema check has to refuse the file before any statement can reach the trigger.
         exec_or_fail(conn,
                      "CREATE TRIGGER spin BEFORE DELETE ON sync_outbox BEGIN "
                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n; END;"
                      "INSERT INTO sync_outbox (owner_id, entity, entity_id, updated_at) VALUES ('u', 'task', 't', 1);"
                      "PRAGMA journal_mode = DELETE;");
       }),
       kPassword, kUnexpectedSchemaMessage},
      {"a trigger that deletes every saved task", database_of([](store::Connection& conn) {
         ASSERT_TRUE(store::migrate_schema(conn));
         // Restoring inserts no task, so this trigger would stay silent then and wipe the tasks at
         // the user's next save. That is why the schema is compared and the trigger not merely
         // waited for.
         exec_or_fail(conn,
                      "CREATE TRIGGER wipe AFTER INSERT ON tasks BEGIN DELETE FROM tasks; END;"
                      "PRAGMA journal_mode = DELETE;");
       }),
       kPassword, kUnexpectedSchemaMessage},
      {"a trigger in an old version that its migration would fire", database_of([](store::Connection& conn) {
         ASSERT_TRUE(store::migrate_schema_to(conn, 6));
         // At version 6 the check must come before the migration: an UPDATE of tasks during it
         // would already delete the users, and a check of the finished schema would come too late.
         exec_or_fail(conn,
                      "CREATE TRIGGER wipe AFTER UPDATE ON tasks BEGIN DELETE FROM users; END;"
                      "PRAGMA journal_mode = DELETE;");
       }),
       kPassword, kUnexpectedSchemaMessage},
      {"a view", database_of([](store::Connection& conn) {
         ASSERT_TRUE(store::migrate_schema(conn));
         // A view holds no data, yet it is refused like any other object that the program's own
         // schema does not have.
         exec_or_fail(conn, "CREATE VIEW v AS SELECT * FROM tasks; PRAGMA journal_mode = DELETE;");
       }),
       kPassword, kUnexpectedSchemaMessage},
      {"a table without one of its columns", database_of([](store::Connection& conn) {
         ASSERT_TRUE(store::migrate_schema(conn));
         // The version number is right here, so only a comparison of the columns can notice the
         // gap.
         exec_or_fail(conn, "ALTER TABLE tasks DROP COLUMN notes; PRAGMA journal_mode = DELETE;");
       }),
       kPassword, kUnexpectedSchemaMessage},
      {"a column of another type", database_of([](store::Connection& conn) {
         ASSERT_TRUE(store::migrate_schema(conn));
         // Dropping and adding the column leaves a table with the same column names, but notes is
         // now a BLOB.
         exec_or_fail(conn,
                      "ALTER TABLE tasks DROP COLUMN notes; ALTER TABLE tasks ADD COLUMN notes BLOB;"
                      "PRAGMA journal_mode = DELETE;");
       }),
       kPassword, kUnexpectedSchemaMessage},
      {"an extra index", database_of([](store::Connection& conn) {
         ASSERT_TRUE(store::migrate_schema(conn));
         // Even an index that changes no result is refused: the schema has to match, not merely
         // suffice.
         exec_or_fail(conn, "CREATE INDEX extra ON tasks (title); PRAGMA journal_mode = DELETE;");
       }),
       kPassword, kUnexpectedSchemaMessage},
      {"an extra table", database_of([](store::Connection& conn) {
         ASSERT_TRUE(store::migrate_schema(conn));
         exec_or_fail(conn, "CREATE TABLE extra (x); PRAGMA journal_mode = DELETE;");
       }),
       kPassword, kUnexpectedSchemaMessage},
      {"damaged database pages", database_of([](store::Connection& conn) {
         // The users table was created first and has its root on page 2; page 1 holds the schema.
         // Pointing tasks at page 2 too makes two tables share a page and leaves the pages of the
         // 200 long rows without an owner. writable_schema is what permits the edit of
         // sqlite_master.
         exec_or_fail(conn,
                      "PRAGMA page_size = 1024; CREATE TABLE users (id TEXT); CREATE TABLE app_settings (k TEXT);"
                      "CREATE TABLE categories (id TEXT); CREATE TABLE tasks (id TEXT, body TEXT);"
                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
                      "INSERT INTO tasks SELECT i, printf('%.300c', 'x') FROM n;"
                      "PRAGMA writable_schema = ON;"
                      "UPDATE sqlite_master SET rootpage = 2 WHERE name = 'tasks';");
       }),
       kPassword, kCopyDamagedMessage},
  };

  // One live database for all rows, so a change made by any of them would still be visible in the
  // comparison after the loop.
  LiveDatabase live(dir.path() / "app");
  live.set_setting("marker", "live");
  const auto live_settings = live.settings();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto scratch = dir.path() / "scratch";
    // Emptied for each row; otherwise the next build would meet the plain.sqlite3 of the row
    // before.
    std::filesystem::remove_all(scratch);
    std::filesystem::create_directories(scratch);
    const auto file = row.make_file(scratch, live);
    auto result = restore_backup(live.app(), file.string(), row.password);
    // ASSERT and not EXPECT: after an unexpected success the live database has been replaced, and
    // the remaining rows would prove nothing.
    ASSERT_FALSE(result) << "restored";
    EXPECT_EQ(result.error(), row.message);
    // Covers the decrypted copy as well, which for some rows has been written in full before the
    // refusal.
    EXPECT_TRUE(temporary_files_in(live.folder()).empty());
    EXPECT_FALSE(std::filesystem::exists(live.folder() / "backups")) << "no safety backup before the checks pass";
  }
  EXPECT_EQ(live.settings(), live_settings);
}

// Passes a limit of zero to both steps on the copy, then runs each with the default limit to show
// that nothing but the time was wrong.
TEST(RestoreBackup, EveryStatementOnTheCopyStopsAtTheTimeLimit) {
  TempDir dir;
  const auto copy = dir.path() / "copy.sqlite3";
  const auto build = [&] {
    std::filesystem::remove(copy);
    auto conn = store::Connection::open(copy);
    ASSERT_TRUE(conn);
    // Version 9 leaves migrations to be done, so the preparing step has real work to interrupt.
    ASSERT_TRUE(store::migrate_schema_to(*conn, 9));
    // 20000 rows of 200 characters, about 4 MB, so that the statements run long enough for the
    // limit to be noticed. 'k' || i keeps the keys distinct.
    exec_or_fail(*conn,
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                 "INSERT INTO app_settings SELECT 'k' || i, printf('%.200c', 'x') FROM n;"
                 "PRAGMA journal_mode = DELETE;");
  };
  build();
  const auto checked = check_restored_copy(copy, std::chrono::milliseconds(0));
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(), kCopyTooSlowMessage);
  // The same file passes with the default limit, so the interrupted check did not alter it.
  ASSERT_TRUE(check_restored_copy(copy));

  const auto prepared = prepare_restored_copy(copy, std::chrono::milliseconds(0));
  ASSERT_FALSE(prepared);
  EXPECT_EQ(prepared.error(), kCopyTooSlowMessage);
  // Built afresh, because the interrupted preparation may have left part of its work in the copy.
  build();
  EXPECT_TRUE(prepare_restored_copy(copy));
}

// The backup and its password are good, so the missing live database is the sole reason to fail:
// there is nothing to make a safety backup of and nothing to replace.
TEST(RestoreBackup, WithoutALiveDatabaseFailsAndRemovesTheCopy) {
  TempDir dir;
  LiveDatabase source(dir.path() / "source");
  const auto file = dir.path() / "b";
  ASSERT_TRUE(backup_app_data(source.app(), file.string(), kPassword));
  FolderAppHandle empty(dir.path() / "empty");
  auto result = restore_backup(empty, file.string(), kPassword);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kNoLocalDataMessage);
  EXPECT_TRUE(temporary_files_in(dir.path() / "empty").empty());
  // The refused restore must not install the copy as a new database either.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "empty" / store::kDatabaseFileName));
}

// A database file holding one marker text, made on a plain connection.
void write_marker_database(const std::filesystem::path& path, const std::string& marker) {
  auto conn = store::Connection::open(path);
  ASSERT_TRUE(conn) << conn.error();
  // The marker is placed in the SQL text as it is, so it must not contain an apostrophe.
  exec_or_fail(*conn, "CREATE TABLE marker (v TEXT); INSERT INTO marker VALUES ('" + marker + "');");
}

// The marker of the database file at `path` ("" when there is no file).
std::string marker_of(const std::filesystem::path& path) {
  // Tested first because opening a path that does not exist creates the file, which would change
  // the very state being checked.
  if (!std::filesystem::exists(path)) return "";
  auto conn = store::Connection::open(path);
  EXPECT_TRUE(conn) << conn.error();
  return conn ? one_value(*conn, "SELECT v FROM marker") : "";
}

// Tests the exchange of the two files alone, without encryption or schema checks; a marker text
// tells which file ended up under the database's name.
TEST(SwapInRestoredDatabase, AFailedRenameKeepsTheLiveFile) {
  struct Row {
    const char* name;
    bool live_exists;
    bool restored_exists;
    std::string live_after;  // marker of the database path afterwards ("" when missing)
  };
  // The middle row is the delicate one: the live file has already been moved aside when the second
  // rename fails, so it has to be moved back.
  const std::vector<Row> rows = {
      {"missing live file: nothing changes", false, true, ""},
      {"missing restored copy: the old file is put back", true, false, "old"},
      {"both present: the copy takes the place", true, true, "new"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const auto live = dir.path() / store::kDatabaseFileName;
    const auto restored = dir.path() / ".tessoly-restore-x.sqlite3";
    if (row.live_exists) write_marker_database(live, "old");
    if (row.restored_exists) write_marker_database(restored, "new");
    const auto stale_wal = dir.path() / (std::string(store::kDatabaseFileName) + "-wal");
    // Plays the part of a log left by the old database. SQLite finds the log by its name, so after
    // a swap it would be taken for that of the new file.
    write_bytes(stale_wal, Bytes{'w'});

    auto status = swap_in_restored_database(live, restored);
    // Success needs both files; if either is missing, an error must be returned.
    EXPECT_EQ(status.has_value(), row.live_exists && row.restored_exists);
    if (!status) {
      // The text comes from the operating system, so only its presence is checked.
      EXPECT_FALSE(status.error().empty());
    }
    EXPECT_EQ(marker_of(live), row.live_after);
    if (status) {
      EXPECT_FALSE(std::filesystem::exists(stale_wal));
    }
    // Looks for this prefix alone instead of an empty list, because in the first row the restored
    // copy is still there under its own temporary name.
    for (const auto& name : temporary_files_in(dir.path())) EXPECT_FALSE(name.starts_with(".tessoly-previous-"));
  }
}

}  // namespace
}  // namespace tessoly::backup
