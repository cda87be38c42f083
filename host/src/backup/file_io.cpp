#include "backup/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/posix_io.hpp"

namespace tessoly::backup {
namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports the outcome (a delayed write error can surface here).
  int close() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

}  // namespace

Status write_new_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, bool& created) {
  created = false;
  // Every file written here holds user data: a backup or a decrypted copy.
  FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (fd.get() < 0) return fail(os_error_text(errno));
  created = true;
  TRY_VOID(write_all(fd.get(), bytes));
  if (::fsync(fd.get()) != 0) return fail(os_error_text(errno));
  if (fd.close() != 0) return fail(os_error_text(errno));
  return {};
}

Status write_new_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  bool created = false;
  return write_new_file(path, bytes, created);
}

namespace {

Status copy_descriptor(int from, int to) {
  std::uint8_t buffer[65536];
  while (true) {
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    if (n == 0) return {};
    TRY_VOID(write_all(to, std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n))));
  }
}

}  // namespace

Status copy_to_new_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  FileDescriptor source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (source.get() < 0) return fail(os_error_text(errno));
  FileDescriptor target(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (target.get() < 0) return fail(os_error_text(errno));
  auto copied = copy_descriptor(source.get(), target.get());
  if (copied && ::fsync(target.get()) != 0) copied = fail(os_error_text(errno));
  if (copied && target.close() != 0) copied = fail(os_error_text(errno));
  if (!copied) ::unlink(to.c_str());
  return copied;
}

std::expected<Bytes, FileReadError> read_file_up_to(const std::filesystem::path& path, std::uint64_t limit) {
  // Non-blocking, as opening a FIFO blocks until a writer comes; a regular file reads the same.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return std::unexpected(FileReadError{false, false, os_error_text(errno)});
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(FileReadError{false, false, os_error_text(errno)});
  if (!S_ISREG(info.st_mode)) return std::unexpected(FileReadError{false, true, os_error_text(EINVAL)});
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > limit) return std::unexpected(FileReadError{true, false, {}});

  // Only the bytes fstat counted are read, so a file growing meanwhile cannot pass the limit.
  Bytes bytes(static_cast<std::size_t>(size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(FileReadError{false, false, os_error_text(errno)});
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  return bytes;
}

}  // namespace tessoly::backup
