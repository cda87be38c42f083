#pragma once
// Temporary database files beside the live one, ".tessoly-<kind>-<uuid>.sqlite3", and the tidy-up
// of those that a crash left behind.
#include <filesystem>
#include <string_view>

#include "common/result.hpp"

namespace tessoly::store {

inline constexpr std::string_view kTemporaryFilePrefix = ".tessoly-";
inline constexpr std::string_view kTemporaryFileSuffix = ".sqlite3";
// The kinds: a backup's snapshot, a restore's decrypted copy, the live file kept during a swap.
inline constexpr std::string_view kSnapshotKind = "snapshot";
inline constexpr std::string_view kRestoreKind = "restore";
inline constexpr std::string_view kPreviousKind = "previous";

// With the gate closed to everyone (else it does nothing, since the process holding the gate
// tidied when it started): when the live file is missing but a "previous" file of an interrupted
// swap is there, puts the newest one back in its place; removes every plaintext snapshot and
// restore copy with its side files, and a "previous" file that is only another name of the live
// file. A "previous" file holding other data than the live one is left where it is.
Status recover_leftover_files(const std::filesystem::path& database);

// recover_leftover_files, once per database file and process, before its first connection opens;
// a failure fails that open and the next one tries again.
Status recover_leftover_files_once(const std::filesystem::path& database);

}  // namespace tessoly::store
