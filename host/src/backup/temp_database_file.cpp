/*
 * Names temporary databases beside the live file, which keeps a later rename within one folder,
 * and deletes them together with SQLite's side files. Removal ignores errors, so it can run in a
 * destructor.
 */
#include "backup/temp_database_file.hpp"

#include <string>
#include <system_error>

#include "common/uuid.hpp"
#include "store/leftover_files.hpp"

namespace tessoly::backup {
namespace {

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

std::filesystem::path with_suffix(const std::filesystem::path& path, const char* suffix) {
  // Appends to the file name itself; the path operator "/" would make the suffix a child entry.
  return std::filesystem::path(path.native() + suffix);
}

}  // namespace

std::filesystem::path temporary_database_path(const std::filesystem::path& database_path, std::string_view kind) {
  std::filesystem::path folder = database_path.parent_path();
  if (folder.empty()) folder = ".";
  return folder / (std::string(store::kTemporaryFilePrefix) + std::string(kind) + "-" + new_uuid_text() +
                   std::string(store::kTemporaryFileSuffix));
}

// Commits still held only in the "-wal" are lost, so checkpoint first if they matter.
void remove_wal_side_files(const std::filesystem::path& database_path) {
  remove_quietly(with_suffix(database_path, "-wal"));
  remove_quietly(with_suffix(database_path, "-shm"));
}

TemporaryDatabaseFile::~TemporaryDatabaseFile() {
  remove_quietly(path_);
  remove_wal_side_files(path_);
  remove_quietly(with_suffix(path_, "-journal"));
}

}  // namespace tessoly::backup
