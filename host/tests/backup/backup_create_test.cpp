// Writing backups: the file format checked by decrypting it with the format's own steps, the
// create-new rule, and the failures that must leave nothing behind.
#include <gtest/gtest.h>

#include <functional>

#include "backup/backup.hpp"
#include "backup_test_support.hpp"

namespace tessoly::backup {
namespace {

using namespace testing;
using tessoly::testing::TempDir;

constexpr const char* kPassword = "correct horse";

// Decrypts with the test support's own steps instead of the restore code, so an error made alike
// in writing and reading would still show.
TEST(CreateBackup, WritesTheFormatThatDecryptsToTheLiveDatabase) {
  TempDir dir;
  LiveDatabase live(dir.path() / "app");
  live.set_setting("marker", "备份前的数据");
  const std::string target = (dir.path() / "a.tessoly-backup").string();

  auto result = backup_app_data(live.app(), target, kPassword);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, target);

  const Bytes file = read_bytes(target);
  // 60 bytes is the fixed overhead: 16 of magic, 16 of salt, 12 of nonce and a 16-byte tag at the
  // end. A file of exactly that size would hold no data.
  ASSERT_GT(file.size(), 60u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 16), "TESSOLY-BACKUP-1");
  // Differs from the right password only in the case of its last letter.
  EXPECT_FALSE(decrypt_by_format(file, "correct horsE"));
  const auto plain = decrypt_by_format(file, kPassword);
  ASSERT_TRUE(plain);
  // The SQLite header is 16 bytes including its final NUL. The explicit length keeps that NUL,
  // where a string built from the bare literal would end after 15.
  EXPECT_EQ(std::string(plain->begin(), plain->begin() + 16), std::string("SQLite format 3\0", 16));

  const auto copy = dir.path() / "decrypted.sqlite3";
  write_bytes(copy, *plain);
  auto conn = store::Connection::open(copy);
  ASSERT_TRUE(conn) << conn.error();
  EXPECT_EQ(one_value(*conn, "PRAGMA quick_check"), "ok");
  // The current schema version; a new migration changes this number here and in the restore tests.
  EXPECT_EQ(one_value(*conn, "PRAGMA user_version"), "15");
  EXPECT_EQ(one_value(*conn, "SELECT setting_value FROM app_settings WHERE setting_key = 'marker'"), "备份前的数据");
  EXPECT_TRUE(temporary_files_in(live.folder()).empty());
}

// The value has 3145728 + 12345 = 3158073 characters, so the last piece is not a full one.
TEST(CreateBackup, ADatabaseOfSeveralPiecesDecryptsByTheFormatInOneGo) {
  TempDir dir;
  LiveDatabase live(dir.path() / "app");
  // Several megabytes and an odd tail, so that the file is written in pieces of different sizes.
  live.set_setting("large", std::string(3 * 1024 * 1024 + 12345, 'q'));
  const auto target = dir.path() / "large.tessoly-backup";
  ASSERT_TRUE(backup_app_data(live.app(), target.string(), kPassword));

  const Bytes file = read_bytes(target);
  ASSERT_GT(file.size(), 3u * 1024 * 1024);
  const auto plain = decrypt_by_format(file, kPassword);
  ASSERT_TRUE(plain);
  // The overhead stays at 60 bytes however many pieces are written: there is one nonce and one tag
  // for the whole file, not one per piece.
  EXPECT_EQ(file.size(), plain->size() + 60);
  const auto copy = dir.path() / "decrypted.sqlite3";
  write_bytes(copy, *plain);
  auto conn = store::Connection::open(copy);
  ASSERT_TRUE(conn) << conn.error();
  EXPECT_EQ(one_value(*conn, "PRAGMA quick_check"), "ok");
  EXPECT_EQ(one_value(*conn, "SELECT length(setting_value) FROM app_settings WHERE setting_key = 'large'"),
            std::to_string(3 * 1024 * 1024 + 12345));
}

// Bytes 16 to 43 are the salt and the nonce, 28 in all. They must be drawn anew for each backup
// even though data and password are the same.
TEST(CreateBackup, TwoBackupsOfTheSameDataDifferAfterTheMagic) {
  TempDir dir;
  LiveDatabase live(dir.path() / "app");
  ASSERT_TRUE(backup_app_data(live.app(), (dir.path() / "1").string(), kPassword));
  ASSERT_TRUE(backup_app_data(live.app(), (dir.path() / "2").string(), kPassword));
  const Bytes first = read_bytes(dir.path() / "1");
  const Bytes second = read_bytes(dir.path() / "2");
  // Must hold before std::equal below, which is given no end for the second range.
  ASSERT_EQ(first.size(), second.size());
  EXPECT_FALSE(std::equal(first.begin() + 16, first.begin() + 44, second.begin() + 16)) << "salt and nonce repeat";
  EXPECT_EQ(decrypt_by_format(first, kPassword), decrypt_by_format(second, kPassword));
}

// An apostrophe ends a string literal in SQL, so a path placed in a statement without quoting
// would fail here.
TEST(CreateBackup, BackupOfAFolderWithAQuoteInItsName) {
  TempDir dir;
  LiveDatabase live(dir.path() / "it's mine");
  auto result = backup_app_data(live.app(), (dir.path() / "q.tessoly-backup").string(), kPassword);
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(decrypt_by_format(read_bytes(dir.path() / "q.tessoly-backup"), kPassword));
}

// The minimum is eight characters. Seven ASCII letters fail, eight Chinese ones pass, and six
// digits with a space on either side pass as eight, which also shows that the password is not
// trimmed before use.
TEST(CreateBackup, PasswordLengthCountsCharactersNotBytes) {
  struct Row {
    const char* name;
    std::string password;
    bool accepted;
  };
  const std::vector<Row> rows = {
      {"seven ASCII characters are too few", "1234567", false},
      {"eight Chinese characters of 24 bytes pass", "一二三四五六七八", true},
      {"leading and trailing spaces count", " 123456 ", true},
  };
  TempDir dir;
  LiveDatabase live(dir.path() / "app");
  int index = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A new name for each row (p0, p1, p2), because an existing target is refused.
    const auto target = dir.path() / ("p" + std::to_string(index++));
    auto result = backup_app_data(live.app(), target.string(), row.password);
    EXPECT_EQ(result.has_value(), row.accepted);
    if (row.accepted) {
      EXPECT_TRUE(decrypt_by_format(read_bytes(target), row.password));
    } else {
      EXPECT_EQ(result.error(), kShortPasswordMessage);
      EXPECT_FALSE(std::filesystem::exists(target));
    }
  }
}

// Random sources for the injection rows: the n-th call fails.
RandomSource failing_on_call(int failing_call) {
  // Shared, so that copies of the returned function, such as those made when the table is filled,
  // count the same calls.
  auto calls = std::make_shared<int>(0);
  return [calls, failing_call](std::size_t count) -> Result<Bytes> {
    // Counts before comparing: with 2 the first call delivers real bytes and the second fails.
    if (++*calls == failing_call) return fail("随机数生成失败: injected");
    return random_bytes(count);
  };
}

// Calls create_backup directly, since that is where the random source can be replaced. The salt is
// the first draw and the nonce the second, so the two injected rows stop at different points.
TEST(CreateBackup, FailuresLeaveNoSnapshotAndNoTarget) {
  struct Row {
    const char* name;
    bool live_database_exists;
    bool target_exists;
    std::string password;
    RandomSource random;
    std::string message;  // empty: the operating system's text, checked to be non-empty
  };
  const std::vector<Row> rows = {
      {"no live database", false, false, kPassword, random_bytes, kNoLocalDataMessage},
      {"short password", true, false, "short", random_bytes, kShortPasswordMessage},
      {"existing target is never overwritten", true, true, kPassword, random_bytes, ""},
      {"failing random source for the salt", true, false, kPassword, failing_on_call(1), "随机数生成失败: injected"},
      {"failing random source for the nonce", true, false, kPassword, failing_on_call(2), "随机数生成失败: injected"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const auto folder = dir.path() / "app";
    std::optional<LiveDatabase> live;
    if (row.live_database_exists) {
      live.emplace(folder);
    } else {
      // The folder exists without a database, so the row tests the missing file and not a missing
      // folder.
      std::filesystem::create_directories(folder);
    }
    const auto target = dir.path() / "target.tessoly-backup";
    // Four known bytes, compared afterwards to show that the refused backup neither truncated nor
    // removed a file it did not create.
    if (row.target_exists) write_bytes(target, Bytes{'k', 'e', 'e', 'p'});

    auto status = create_backup(folder / store::kDatabaseFileName, target, row.password, row.random);
    ASSERT_FALSE(status);
    if (row.message.empty()) {
      EXPECT_FALSE(status.error().empty());
    } else {
      EXPECT_EQ(status.error(), row.message);
    }
    if (row.target_exists) {
      EXPECT_EQ(read_bytes(target), (Bytes{'k', 'e', 'e', 'p'}));
    } else {
      EXPECT_FALSE(std::filesystem::exists(target));
    }
    // Checked in every row, because a failure after the snapshot was taken must remove it as well.
    EXPECT_TRUE(temporary_files_in(folder).empty());
  }
}

}  // namespace
}  // namespace tessoly::backup
