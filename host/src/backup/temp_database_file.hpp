#pragma once
// Temporary database files beside the live one: ".tessoly-<kind>-<uuid>.sqlite3".
#include <filesystem>
#include <string_view>

namespace tessoly::backup {

// A fresh name of the given kind (store/leftover_files.hpp) in the folder of the database file
// ("." when it has none).
std::filesystem::path temporary_database_path(const std::filesystem::path& database_path, std::string_view kind);

// Deletes the "-wal" and "-shm" files of a database, ignoring every failure.
void remove_wal_side_files(const std::filesystem::path& database_path);

// Owns a temporary database file: on every path out of its scope the file and its "-wal",
// "-shm" and "-journal" files are removed, so no plaintext copy outlives its operation.
class TemporaryDatabaseFile {
 public:
  explicit TemporaryDatabaseFile(std::filesystem::path path) : path_(std::move(path)) {}
  TemporaryDatabaseFile(const TemporaryDatabaseFile&) = delete;
  TemporaryDatabaseFile& operator=(const TemporaryDatabaseFile&) = delete;
  ~TemporaryDatabaseFile();

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace tessoly::backup
