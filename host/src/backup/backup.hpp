#pragma once
// Password-encrypted backups of the whole database and their restore.
#include <filesystem>
#include <string>
#include <string_view>

#include "backup/backup_format.hpp"
#include "common/app_handle.hpp"
#include "common/random.hpp"
#include "common/result.hpp"

namespace tessoly::backup {

inline constexpr const char* kNoLocalDataMessage = "当前没有可备份的本地数据";
inline constexpr const char* kSnapshotTooLargeMessage = "本地数据过大，暂不支持导出";

// Writes one backup of the live database to `backupPath`, which must not exist yet, and returns
// `backupPath` unchanged.
Result<std::string> backup_app_data(const AppHandle& app, const std::string& backupPath, const std::string& password);

// Checks, decrypts and migrates the backup, keeps the current data as a safety backup in "backups"
// beside the database and puts the restored database in place of the live one. It waits for the
// store connections of this process to close, so the calling thread must hold none.
Result<std::string> restore_backup(const AppHandle& app, const std::string& backupPath, const std::string& password);

// Writes one backup of the database file at `databasePath` (any schema version; nothing migrated).
// The caller keeps connections of this process from swapping the file meanwhile.
Status create_backup(const std::filesystem::path& databasePath, const std::filesystem::path& backupPath,
                     std::string_view password, const RandomSource& random = random_bytes);

}  // namespace tessoly::backup
