/*
 * Creates, reads and copies files through POSIX descriptors and reports failures with the system's
 * error text. NewFile and InputFile each own one descriptor, and -1 means there is nothing left to
 * close. Written data counts as stored only once finish succeeds, because the destructor closes
 * without flushing or reporting an error.
 */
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
  void release() { fd_ = -1; }
  // Closes now and reports the outcome (a delayed write error can surface here).
  int close() {
    const int rc = ::close(fd_);
    // Cleared even when the close failed: Linux has freed the number by then, and a second close
    // could hit a file another thread just opened.
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

}  // namespace

// O_EXCL makes the existence test and the creation one step and also refuses a symbolic link at
// the path. The umask can only narrow the 0600 mode.
Result<NewFile> NewFile::create(const std::filesystem::path& path) {
  // Every file written here holds user data: a backup or a decrypted copy.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail(os_error_text(errno));
  return NewFile(fd);
}

NewFile::~NewFile() {
  if (fd_ >= 0) ::close(fd_);
}

Status NewFile::write(std::span<const std::uint8_t> bytes) { return write_all(fd_, bytes); }

Status NewFile::finish() {
  // A failed flush leaves fd_ set, so the destructor still closes the file.
  if (::fsync(fd_) != 0) return fail(os_error_text(errno));
  // A delayed write error can surface at the close.
  const int rc = ::close(fd_);
  fd_ = -1;
  if (rc != 0) return fail(os_error_text(errno));
  return {};
}

std::expected<InputFile, OpenError> InputFile::open(const std::filesystem::path& path) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return std::unexpected(OpenError{false, os_error_text(errno)});
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(OpenError{false, os_error_text(errno)});
  // The type is taken from the open descriptor, not the path, so the file checked is the file
  // read.
  if (!S_ISREG(info.st_mode)) return std::unexpected(OpenError{true, os_error_text(EINVAL)});
  const int owned = fd.get();
  fd.release();
  return InputFile(owned, static_cast<std::uint64_t>(info.st_size));
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::size_t> InputFile::read(std::span<std::uint8_t> buffer) {
  std::size_t done = 0;
  // One read may return less than asked, so the loop goes on until the buffer is full or a read
  // gives 0. With 44 bytes wanted and 30 left, the result is 30, not an error.
  while (done < buffer.size()) {
    const ssize_t n = ::read(fd_, buffer.data() + done, buffer.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

Status write_new_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, bool& created) {
  created = false;
  auto file = TRY(NewFile::create(path));
  // Set only after the creation, so a caller cleaning up never removes a file that was there
  // before.
  created = true;
  TRY_VOID(file.write(bytes));
  return file.finish();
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
    // The end is found by reading, not from a size taken beforehand.
    if (n == 0) return {};
    TRY_VOID(write_all(to, std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n))));
  }
}

}  // namespace

Status copy_to_new_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  FileDescriptor source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (source.get() < 0) return fail(os_error_text(errno));
  FileDescriptor target(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  // Returns without an unlink, since an existing file at this path is not ours to remove.
  if (target.get() < 0) return fail(os_error_text(errno));
  auto copied = copy_descriptor(source.get(), target.get());
  // Each step runs only if the one before succeeded, so the first error is the one returned.
  if (copied && ::fsync(target.get()) != 0) copied = fail(os_error_text(errno));
  if (copied && target.close() != 0) copied = fail(os_error_text(errno));
  if (!copied) ::unlink(to.c_str());
  return copied;
}

}  // namespace tessoly::backup
