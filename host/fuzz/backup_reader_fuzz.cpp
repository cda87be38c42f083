// Feeds arbitrary bytes to the backup file reader: the format and length checks, the GCM opening
// (with a key derived once, so that runs are not spent in Argon2id), and, for bytes that look
// like a database, the checks that a decrypted copy must pass before it is migrated.
#include <unistd.h>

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
    (void)check_restored_copy(scratch_file());
    std::error_code ignored;
    std::filesystem::remove(scratch_file(), ignored);
  }
  return 0;
}
