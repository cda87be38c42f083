#include "backup/restore.hpp"

#include <openssl/crypto.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <optional>
#include <system_error>
#include <vector>

#include "backup/backup.hpp"
#include "backup/copy_schema.hpp"
#include "backup/file_io.hpp"
#include "backup/temp_database_file.hpp"
#include "backup/work_limit.hpp"
#include "common/clock.hpp"
#include "common/posix_io.hpp"
#include "store/connection_gate.hpp"
#include "store/idle_connection.hpp"
#include "store/database.hpp"
#include "store/leftover_files.hpp"
#include "store/migrations.hpp"

namespace tessoly::backup {
namespace {

constexpr std::int64_t kAnyVersion = std::numeric_limits<std::int64_t>::min();

struct RequiredTable {
  const char* name;
  std::int64_t from_version;
  std::int64_t to_version;
  const char* missing_message;
  bool probe_error_is_db_text;  // else a failing probe reads as "cannot check"
};

// In the order they are checked.
constexpr RequiredTable kRequiredTables[] = {
    {"anniversary_records", 11, store::kSchemaVersion, kRecordsMissingMessage, true},
    {"anniversaries", 10, store::kSchemaVersion, kAnniversariesMissingMessage, true},
    {"users", kAnyVersion, store::kSchemaVersion, kNotThisProgramMessage, false},
    {"app_settings", kAnyVersion, store::kSchemaVersion, kNotThisProgramMessage, false},
    {"categories", 3, store::kSchemaVersion, kNotThisProgramMessage, false},
    {"tags", kAnyVersion, 2, kNotThisProgramMessage, false},
    {"tasks", kAnyVersion, store::kSchemaVersion, kNotThisProgramMessage, false},
};

Status run_quick_check(store::Connection& conn) {
  auto stmt = conn.prepare_uncached("PRAGMA quick_check");
  if (!stmt) return fail(kCannotCheckCopyMessage);
  auto row = stmt->step();
  if (!row || !*row) return fail(kCannotCheckCopyMessage);
  auto verdict = stmt->text(0);
  if (!verdict) return fail(kCannotCheckCopyMessage);
  if (*verdict != "ok") return fail(kCopyDamagedMessage);
  return {};
}

Status check_tables(store::Connection& conn, std::int64_t version) {
  if (version > store::kSchemaVersion) return fail(kNewerBackupMessage);
  for (const auto& table : kRequiredTables) {
    if (version < table.from_version || version > table.to_version) continue;
    auto present = store::table_exists(conn, table.name);
    if (!present) return fail(table.probe_error_is_db_text ? present.error() : kCannotCheckCopyMessage);
    if (!*present) return fail(table.missing_message);
  }
  return {};
}

// Moves everything of the live file's "-wal" into the main file, so that the file kept during the
// swap is complete. The gate is closed, so no other connection holds the file.
Status checkpoint_live_file(const std::filesystem::path& database) {
  if (::access(database.c_str(), F_OK) != 0) return fail(os_error_text(errno));
  auto conn = TRY(store::Connection::open(database));
  TRY_VOID(store::set_busy_timeout(conn));
  auto stmt = TRY(conn.prepare_uncached("PRAGMA wal_checkpoint(TRUNCATE)"));
  if (!TRY(stmt.step()) || TRY(stmt.int64(0)) != 0) return fail(store::kDataInUseMessage);
  return {};
}

// A second name for the live file, or a copy where the file system has no hard links.
Status keep_as_previous(const std::filesystem::path& database, const std::filesystem::path& previous) {
  if (::link(database.c_str(), previous.c_str()) == 0) return {};
  const int error = errno;
  if (error != EPERM && error != EOPNOTSUPP && error != EMLINK && error != ENOSYS) return fail(os_error_text(error));
  return copy_to_new_file(database, previous);
}

// Decrypts `length` bytes of ciphertext from `input` into `target` piece by piece, then checks the
// tag that follows them. A failure leaves unverified bytes in `target`, which the caller removes.
Status open_pieces(InputFile& input, std::uint64_t length, BackupCipher& cipher, NewFile& target) {
  constexpr std::size_t kPieceBytes = 1 << 20;
  std::vector<std::uint8_t> sealed(kPieceBytes);
  std::vector<std::uint8_t> plain(kPieceBytes);
  const auto outcome = [&]() -> Status {
    for (std::uint64_t left = length; left > 0;) {
      const auto piece = std::span(sealed).first(static_cast<std::size_t>(std::min<std::uint64_t>(left, kPieceBytes)));
      const auto read = input.read(piece);
      if (!read) return fail(kCannotReadBackupMessage);
      if (*read != piece.size()) return fail(kWrongPasswordMessage);  // shorter than when it was opened
      TRY_VOID(cipher.update(piece, plain.data()));
      TRY_VOID(target.write(std::span(plain).first(piece.size())));
      left -= piece.size();
    }
    std::array<std::uint8_t, kTagSize> tag{};
    const auto read = input.read(tag);
    if (!read) return fail(kCannotReadBackupMessage);
    if (*read != tag.size()) return fail(kWrongPasswordMessage);
    return cipher.check_tag(tag);
  }();
  OPENSSL_cleanse(plain.data(), plain.size());
  return outcome;
}

}  // namespace

Status check_restored_copy(const std::filesystem::path& copy, std::chrono::milliseconds limit) {
  auto opened = store::Connection::open(copy);
  if (!opened) return fail(kCannotOpenCopyMessage);
  const WorkLimit bound(*opened, limit);
  return bound.verdict([&]() -> Status {
    TRY_VOID(run_quick_check(*opened));
    auto version = store::read_user_version(*opened);
    if (!version) return fail(kCannotCheckCopyMessage);
    TRY_VOID(check_tables(*opened, *version));
    // Before the first statement that could fire a trigger: the migration.
    return refuse_triggers_and_views(*opened);
  }());
}

Status prepare_restored_copy(const std::filesystem::path& copy, std::chrono::milliseconds limit) {
  auto conn = TRY(store::Connection::open(copy));
  const WorkLimit bound(conn, limit);
  return bound.verdict([&]() -> Status {
    TRY_VOID(store::migrate_schema(conn));
    TRY_VOID(check_schema_matches_fresh(conn));
    {
      auto tx = TRY(store::Transaction::begin(conn, store::Transaction::Kind::Deferred));
      TRY_VOID(conn.exec("DELETE FROM sync_outbox"));
      // The exact prefix: LIKE would ignore case and read "_" as any character.
      TRY_VOID(conn.exec("DELETE FROM app_settings WHERE substr(setting_key, 1, 13) = 'sync_account:'"));
      TRY_VOID(tx.commit());
    }
    return conn.exec("PRAGMA wal_checkpoint(TRUNCATE);");
  }());
}

Status swap_in_restored_database(const std::filesystem::path& databasePath, const std::filesystem::path& restored,
                                 const SwapStepHook& after_step) {
  const auto step_done = [&](SwapStep step) {
    if (after_step) after_step(step);
  };
  std::filesystem::path folder = databasePath.parent_path();
  if (folder.empty()) folder = ".";
  TRY_VOID(checkpoint_live_file(databasePath));

  const auto previous = temporary_database_path(databasePath, store::kPreviousKind);
  TRY_VOID(keep_as_previous(databasePath, previous));
  sync_directory(folder);
  step_done(SwapStep::previous_kept);

  // A stale "-wal" of the old file must never meet the new one; the old file holds all its data
  // in the main file since the checkpoint.
  remove_wal_side_files(databasePath);
  step_done(SwapStep::side_files_removed);

  std::error_code error;
  std::filesystem::rename(restored, databasePath, error);
  if (error) {
    std::error_code ignored;
    std::filesystem::remove(previous, ignored);  // the live file is unchanged
    return fail(error.message());
  }
  sync_directory(folder);
  step_done(SwapStep::restored_in_place);

  std::error_code ignored;
  std::filesystem::remove(previous, ignored);
  return {};
}

Result<std::string> restore_backup(const AppHandle& app, const std::string& backupPath, const std::string& password) {
  const auto database = TRY(store::database_path(app));
  // The program's idle connection would hold the gate against the swap: it is closed first, and
  // opened again on the file in place once the gate below is released.
  const store::IdleConnectionPause idle_closed;
  // Held shared from the start, so that no other process takes our copy for a leftover, and made
  // exclusive for the safety backup and the swap.
  auto gate = TRY(store::ConnectionGate::hold(database));

  auto input = InputFile::open(backupPath);
  if (!input) return fail(input.error().not_regular ? kNotABackupFileMessage : kCannotReadBackupMessage);
  if (input->size() > kMaxBackupFileBytes) return fail(kBackupTooLargeMessage);
  TRY_VOID(check_backup_password(password));
  std::array<std::uint8_t, kCiphertextOffset> header{};
  const auto header_read = input->read(header);
  if (!header_read) return fail(kCannotReadBackupMessage);
  if (input->size() <= kCiphertextOffset || *header_read != header.size() || !std::equal(kBackupMagic.begin(), kBackupMagic.end(), header.begin())) {
    return fail(kInvalidFormatMessage);
  }
  BackupKey key;
  TRY_VOID(derive_backup_key(password, std::span(header).subspan(kSaltOffset, kSaltSize), key));
  auto cipher = TRY(BackupCipher::for_opening(key, std::span(header).subspan(kNonceOffset, kNonceSize)));
  if (input->size() < kBackupOverhead) return fail(kWrongPasswordMessage);

  const auto copy_path = temporary_database_path(database, store::kRestoreKind);
  auto target = NewFile::create(copy_path);
  if (!target) return fail(target.error());
  const TemporaryDatabaseFile copy(copy_path);  // removed on every path from here on
  // Decrypted into the owner-only copy piece by piece; the copy is opened only once the tag matched.
  TRY_VOID(open_pieces(*input, input->size() - kBackupOverhead, cipher, *target));
  TRY_VOID(target->finish());

  TRY_VOID(check_restored_copy(copy.path()));
  TRY_VOID(prepare_restored_copy(copy.path()));

  const auto live = TRY(store::database_path(app));
  const auto folder = live.parent_path();
  if (folder.empty()) return fail(kNoDataFolderMessage);
  TRY_VOID(create_private_directories(folder / "backups"));
  const auto safety =
      folder / "backups" / ("before-restore-" + std::to_string(now_millis()) + ".tessoly-backup");

  // No connection of any process is open from the safety backup to the end of the swap, so no
  // write lands in the old file after its snapshot. Every connection above is closed.
  TRY_VOID(gate.close_to_others());
  TRY_VOID(create_backup(live, safety, password));
  TRY_VOID(swap_in_restored_database(live, copy.path()));
  return std::string(kRestoredMessage) + safety.string();
}

}  // namespace tessoly::backup
