// Feeds arbitrary bytes to the backup file reader: the format and length checks, the GCM opening
// (with a key derived once, so that runs are not spent in Argon2id), and, for bytes that look
// like a database, the checks that a decrypted copy must pass, and for a copy that passes them
// its migration and the comparison of its schema with a fresh file's.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include "backup/backup_format.hpp"
#include "backup/restore.hpp"

namespace {

using namespace tessoly::backup;

const BackupKey& fixed_key() {
  static BackupKey key;
  static const bool derived = [] {
    const std::uint8_t salt[kSaltSize] = {};
    return derive_backup_key("fuzz-password", salt, key).has_value();
  }();
  (void)derived;
  return key;
}

const std::filesystem::path& scratch_file() {
  static const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("tessoly-fuzz-" + std::to_string(::getpid()) + ".sqlite3");
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> image(data, size);
  if (has_backup_magic(image)) {
    (void)decrypt_backup_image(image, fixed_key());
  } else {
    // Refused before any key is derived: the password and the format checks.
    (void)open_backup_image(image, "fuzz-password");
  }

  constexpr char kSqliteHeader[] = "SQLite format 3";
  if (size >= sizeof kSqliteHeader && std::memcmp(data, kSqliteHeader, sizeof kSqliteHeader) == 0) {
    {
      std::ofstream out(scratch_file(), std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    // A short limit: a slow input is a finding only when it outlasts the limit.
    constexpr std::chrono::milliseconds kLimit{2'000};
    if (check_restored_copy(scratch_file(), kLimit)) (void)prepare_restored_copy(scratch_file(), kLimit);
    std::error_code ignored;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
      std::filesystem::remove(scratch_file().native() + suffix, ignored);
    }
  }
  return 0;
}
