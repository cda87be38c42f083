#include "backup/backup.hpp"

#include <system_error>

#include "backup/file_io.hpp"
#include "backup/temp_database_file.hpp"
#include "common/posix_io.hpp"
#include "store/connection_gate.hpp"
#include "store/database.hpp"
#include "store/leftover_files.hpp"

namespace tessoly::backup {
namespace {

struct Snapshot {
  Bytes bytes;
  bool too_large = false;  // reported after the password check, and never read into memory
};

// A consistent copy of the live file made by VACUUM INTO, read back and removed on every path.
Result<Snapshot> take_snapshot(const std::filesystem::path& database_path) {
  const TemporaryDatabaseFile snapshot(temporary_database_path(database_path, store::kSnapshotKind));
  {
    // VACUUM INTO fills an empty file but would create a new one for everyone to read.
    TRY_VOID(create_private_file(snapshot.path()));
    auto conn = TRY(store::Connection::open(database_path));
    TRY_VOID(store::apply_connection_pragmas(conn));
    auto vacuum = TRY(conn.prepare_uncached("VACUUM INTO ?1"));
    vacuum.bind(1, snapshot.path().string());
    TRY_VOID(vacuum.run());
  }
  auto read = read_file_up_to(snapshot.path(), kMaxSnapshotBytes);
  if (!read) {
    if (read.error().too_large) return Snapshot{{}, true};
    return fail(read.error().text);
  }
  return Snapshot{std::move(*read), false};
}

}  // namespace

Status create_backup(const std::filesystem::path& databasePath, const std::filesystem::path& backupPath,
                     std::string_view password, const RandomSource& random) {
  std::error_code error;
  if (!std::filesystem::exists(databasePath, error) && !error) return fail(kNoLocalDataMessage);
  const Snapshot snapshot = TRY(take_snapshot(databasePath));
  TRY_VOID(check_backup_password(password));
  if (snapshot.too_large) return fail(kSnapshotTooLargeMessage);
  const Bytes image = TRY(seal_backup_image(snapshot.bytes, password, random));
  return write_new_file(backupPath, image);
}

Result<std::string> backup_app_data(const AppHandle& app, const std::string& backupPath, const std::string& password) {
  const auto database = TRY(store::database_path(app));
  // A restore does not swap the file under the snapshot.
  const auto gate = TRY(store::ConnectionGate::hold(database));
  TRY_VOID(create_backup(database, backupPath, password));
  return backupPath;
}

}  // namespace tessoly::backup
