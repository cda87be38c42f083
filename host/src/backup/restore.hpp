#pragma once
// The steps of a restore that stand on their own: checking a decrypted copy, preparing it and
// swapping it in. `restore_backup` (backup/backup.hpp) runs them in order.
#include <chrono>
#include <filesystem>
#include <functional>

#include "backup/work_limit.hpp"
#include "common/result.hpp"

namespace tessoly::backup {

inline constexpr const char* kCannotReadBackupMessage = "无法读取备份文件";
inline constexpr const char* kBackupTooLargeMessage = "备份文件过大，已拒绝恢复";
inline constexpr const char* kNotABackupFileMessage = "所选路径不是普通文件，已拒绝恢复";
inline constexpr const char* kCannotOpenCopyMessage = "备份中的数据库无法打开";
inline constexpr const char* kCopyDamagedMessage = "备份中的数据库已损坏";
inline constexpr const char* kCannotCheckCopyMessage = "备份中的数据库无法校验";
inline constexpr const char* kNewerBackupMessage = "备份来自更高版本的客户端，请升级应用后再恢复";
inline constexpr const char* kRecordsMissingMessage = "备份中的纪念记录不完整";
inline constexpr const char* kAnniversariesMissingMessage = "备份中的纪念日数据不完整";
inline constexpr const char* kNotThisProgramMessage = "备份不属于Tessoly或版本过旧";
inline constexpr const char* kNoDataFolderMessage = "无法确定本地数据目录";
inline constexpr const char* kRestoredMessage = "数据已恢复，恢复前备份已保存到 ";

// Opens the decrypted copy without connection settings and checks that it is a sound database
// of this program in a version it can handle (quick_check, user_version, tables by version) with
// no trigger or view. Everything it runs on the copy stops at `limit`.
Status check_restored_copy(const std::filesystem::path& copy, std::chrono::milliseconds limit = kCopyWorkLimit);

// Migrates the checked copy, refuses it unless its schema is a fresh file's, empties its change
// journal and sync bindings and checkpoints it, so that all of it stands in the main file.
Status prepare_restored_copy(const std::filesystem::path& copy, std::chrono::milliseconds limit = kCopyWorkLimit);

// The points of a swap after which a crash leaves a state worth testing.
enum class SwapStep { previous_kept, side_files_removed, restored_in_place };
using SwapStepHook = std::function<void(SwapStep)>;

// Puts the restored copy in place of the live file with one rename, so that the live name always
// holds either the old or the new database. The old file is checkpointed and kept under a
// "previous" name (a hard link, else a copy) until the rename is done; `after_step` is a test seam.
// The caller holds the connection gate exclusively.
Status swap_in_restored_database(const std::filesystem::path& databasePath, const std::filesystem::path& restored,
                                 const SwapStepHook& after_step = {});

}  // namespace tessoly::backup
