#include "backup/backup.hpp"

#include <openssl/crypto.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <system_error>
#include <vector>

#include "backup/file_io.hpp"
#include "backup/temp_database_file.hpp"
#include "common/posix_io.hpp"
#include "store/connection_gate.hpp"
#include "store/database.hpp"
#include "store/leftover_files.hpp"

namespace tessoly::backup {
namespace {

// The size of the pieces that are read, encrypted and written: memory stays the same at any size.
constexpr std::size_t kPieceBytes = 1 << 20;

// A consistent copy of the live file made by VACUUM INTO into the given (removed on every path) file.
Status take_snapshot(const std::filesystem::path& database_path, const std::filesystem::path& snapshot) {
  // VACUUM INTO fills an empty file but would create a new one for everyone to read.
  TRY_VOID(create_private_file(snapshot));
  auto conn = TRY(store::Connection::open(database_path));
  TRY_VOID(store::apply_connection_pragmas(conn));
  auto vacuum = TRY(conn.prepare_uncached("VACUUM INTO ?1"));
  vacuum.bind(1, snapshot.string());
  TRY_VOID(vacuum.run());
  return {};
}

// Reads the snapshot piece by piece, encrypts each piece and appends it to the new file.
// `write_failed` tells a failed write from a failed read or encryption.
Status seal_pieces(InputFile& snapshot, BackupCipher& cipher, NewFile& target, bool& write_failed) {
  std::vector<std::uint8_t> plain(kPieceBytes);
  std::vector<std::uint8_t> sealed(kPieceBytes);
  const auto outcome = [&]() -> Status {
    for (std::uint64_t left = snapshot.size(); left > 0;) {
      const auto piece = std::span(plain).first(static_cast<std::size_t>(std::min<std::uint64_t>(left, kPieceBytes)));
      const auto read = snapshot.read(piece);
      if (!read) return fail(read.error());
      if (*read != piece.size()) return fail(kEncryptFailedMessage);  // the snapshot is ours alone: it cannot shrink
      TRY_VOID(cipher.update(piece, sealed.data()));
      auto written = target.write(std::span(sealed).first(piece.size()));
      if (!written) {
        write_failed = true;
        return written;
      }
      left -= piece.size();
    }
    return {};
  }();
  OPENSSL_cleanse(plain.data(), plain.size());
  return outcome;
}

}  // namespace

Status create_backup(const std::filesystem::path& databasePath, const std::filesystem::path& backupPath,
                     std::string_view password, const RandomSource& random) {
  std::error_code error;
  if (!std::filesystem::exists(databasePath, error) && !error) return fail(kNoLocalDataMessage);
  const TemporaryDatabaseFile snapshot_file(temporary_database_path(databasePath, store::kSnapshotKind));
  TRY_VOID(take_snapshot(databasePath, snapshot_file.path()));
  auto snapshot = InputFile::open(snapshot_file.path());
  if (!snapshot) return fail(snapshot.error().text);
  TRY_VOID(check_backup_password(password));
  if (snapshot->size() > kMaxSnapshotBytes) return fail(kSnapshotTooLargeMessage);
  auto cipher = TRY(BackupCipher::for_sealing(password, random));

  auto target = TRY(NewFile::create(backupPath));
  TRY_VOID(target.write(cipher.header()));
  // A failed write leaves its partly written file, as any failed write of a new file does; after a
  // failed read or encryption the file is removed.
  bool write_failed = false;
  auto sealed = seal_pieces(*snapshot, cipher, target, write_failed);
  auto tag = sealed ? cipher.seal_tag() : Result<std::array<std::uint8_t, kTagSize>>(fail(sealed.error()));
  if (!tag) {
    if (!write_failed) ::unlink(backupPath.c_str());
    return fail(tag.error());
  }
  TRY_VOID(target.write(*tag));
  return target.finish();
}

Result<std::string> backup_app_data(const AppHandle& app, const std::string& backupPath, const std::string& password) {
  const auto database = TRY(store::database_path(app));
  // A restore does not swap the file under the snapshot.
  const auto gate = TRY(store::ConnectionGate::hold(database));
  TRY_VOID(create_backup(database, backupPath, password));
  return backupPath;
}

}  // namespace tessoly::backup
