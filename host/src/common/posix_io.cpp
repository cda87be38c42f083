/*
 * Writes to descriptors and creates owner-only files and folders through direct system calls,
 * turning errno into message text for the callers.
 */
#include "common/posix_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tessoly {

std::string os_error_text(int error) { return std::generic_category().message(error); }

Status write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    // After a short write only the tail goes round again: 4 of 10 bytes written leaves 6.
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return {};
}

void sync_directory(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

Status create_private_directories(const std::filesystem::path& folder) {
  std::error_code error;
  if (std::filesystem::is_directory(folder, error)) return {};
  const auto parent = folder.parent_path();
  // Parents come first, since mkdir creates one level only; the recursion ends at an existing
  // folder, the root or an empty parent.
  if (!parent.empty() && parent != folder) TRY_VOID(create_private_directories(parent));
  // Another process may create the folder after the check above, so EEXIST is no error here; the
  // next check rules out a plain file of that name.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(os_error_text(errno));
  if (!std::filesystem::is_directory(folder, error)) return fail(os_error_text(ENOTDIR));
  return {};
}

Status create_private_file(const std::filesystem::path& path) {
  // O_EXCL makes the existence test and the creation one step.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return errno == EEXIST ? Status{} : fail(os_error_text(errno));
  ::close(fd);
  return {};
}

}  // namespace tessoly
