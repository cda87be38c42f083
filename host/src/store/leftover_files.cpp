#include "store/leftover_files.hpp"

#include <sys/stat.h>

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "common/posix_io.hpp"
#include "store/connection_gate.hpp"

namespace tessoly::store {
namespace {

constexpr const char* kSideFileSuffixes[] = {"-wal", "-shm", "-journal"};

struct Leftover {
  std::filesystem::path path;
  std::string_view kind;
};

std::optional<std::string_view> kind_of(const std::string& name) {
  if (!name.starts_with(kTemporaryFilePrefix) || !name.ends_with(kTemporaryFileSuffix)) return std::nullopt;
  const std::string_view rest = std::string_view(name).substr(kTemporaryFilePrefix.size());
  for (const auto kind : {kSnapshotKind, kRestoreKind, kPreviousKind}) {
    if (rest.starts_with(kind) && rest.substr(kind.size()).starts_with('-')) return kind;
  }
  return std::nullopt;
}

Result<std::vector<Leftover>> leftovers_beside(const std::filesystem::path& database) {
  std::filesystem::path folder = database.parent_path();
  if (folder.empty()) folder = ".";
  std::vector<Leftover> found;
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return fail(error.message());
  for (const auto& entry : entries) {
    if (const auto kind = kind_of(entry.path().filename().string())) found.push_back({entry.path(), *kind});
  }
  return found;
}

void remove_with_side_files(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  for (const char* suffix : kSideFileSuffixes) std::filesystem::remove(path.native() + suffix, ignored);
}

std::optional<struct stat> stat_of(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return info;
}

// The "previous" file to put back: the newest, since an earlier build could leave several.
const Leftover* newest_previous(const std::vector<Leftover>& leftovers) {
  const Leftover* newest = nullptr;
  std::filesystem::file_time_type newest_time{};
  for (const auto& leftover : leftovers) {
    if (leftover.kind != kPreviousKind) continue;
    std::error_code error;
    const auto time = std::filesystem::last_write_time(leftover.path, error);
    if (error) continue;
    if (newest == nullptr || time > newest_time) {
      newest = &leftover;
      newest_time = time;
    }
  }
  return newest;
}

}  // namespace

Status recover_leftover_files(const std::filesystem::path& database) {
  const auto gate = TRY(ConnectionGate::try_close(database));
  if (!gate) return {};
  const auto leftovers = TRY(leftovers_beside(database));

  std::error_code error;
  const bool live_exists = std::filesystem::exists(database, error);
  if (error) return fail(error.message());
  const Leftover* recovered = nullptr;
  if (!live_exists) {
    // The swap of an earlier build renamed the live file away first. A "-wal" file still at the
    // live name belongs to that file, so it stays and SQLite replays it.
    recovered = newest_previous(leftovers);
    if (recovered != nullptr) {
      std::filesystem::rename(recovered->path, database, error);
      if (error) return fail(error.message());
      sync_directory(database.parent_path().empty() ? std::filesystem::path(".") : database.parent_path());
    }
  }

  const auto live = stat_of(database);
  for (const auto& leftover : leftovers) {
    if (&leftover == recovered) continue;
    if (leftover.kind != kPreviousKind) {
      remove_with_side_files(leftover.path);
      continue;
    }
    // A swap links the live file under a "previous" name before it renames the copy over it.
    const auto info = stat_of(leftover.path);
    if (live && info && info->st_dev == live->st_dev && info->st_ino == live->st_ino) {
      remove_with_side_files(leftover.path);
    }
  }
  return {};
}

Status recover_leftover_files_once(const std::filesystem::path& database) {
  struct Tidied {
    std::mutex mutex;
    std::set<std::filesystem::path> done;
  };
  // Never destroyed (a deliberate leak): a sync run on a worker may still open the file during exit.
  static Tidied& tidied = *new Tidied;
  auto& done = tidied.done;
  // Held during the tidy-up, so that no other thread of this process opens the file meanwhile.
  const std::lock_guard lock(tidied.mutex);
  std::error_code error;
  auto key = std::filesystem::weakly_canonical(database, error);
  if (error) key = std::filesystem::absolute(database, error);
  if (done.contains(key)) return {};
  TRY_VOID(recover_leftover_files(database));
  done.insert(key);
  return {};
}

}  // namespace tessoly::store
