/*
 * Decides whether the installed program may be replaced, and swaps new bytes in through a hidden
 * temporary file in the same folder. Both entry points first resolve the program to its canonical
 * target. check_replaceable then looks in dpkg's list files and at the write permissions;
 * replace_program does not repeat those tests, so a caller runs the check first. TempFile owns the
 * descriptor and the temporary name until the rename has succeeded.
 */
#include "update/program_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "common/posix_io.hpp"

namespace tessoly::update {
namespace {

// Closes the descriptor and removes the temporary file unless it was renamed into place.
class TempFile {
 public:
  // mkostemp writes the chosen characters over the six X at the end of path_, so path() names the
  // real file afterwards.
  explicit TempFile(std::string path) : path_(std::move(path)) {
    fd_ = ::mkostemp(path_.data(), O_CLOEXEC);
    created_ = fd_ >= 0;
  }
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (created_ && !kept_) ::unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  bool opened() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // Hands the result to the caller because close can report a late write error. fd_ becomes -1
  // either way, which keeps the destructor from closing the number again.
  int close() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }
  void keep() { kept_ = true; }

 private:
  std::string path_;
  int fd_ = -1;
  bool created_ = false;
  bool kept_ = false;
};

// Whether dpkg's file list of our package names the program (as installed or as resolved).
bool listed_by_package(const std::filesystem::path& program, const std::filesystem::path& target,
                       const std::filesystem::path& package_lists) {
  constexpr std::string_view kPackage = "tessoly-desktop", kSuffix = ".list";
  std::error_code error;
  // With the error code a missing folder gives an empty range, so a system without dpkg counts as
  // unlisted.
  for (const auto& entry : std::filesystem::directory_iterator(package_lists, error)) {
    const std::string name = entry.path().filename().string();
    // The package name holds no dot, so the two matches cannot overlap and the length computed
    // below cannot wrap.
    if (!name.starts_with(kPackage) || !name.ends_with(kSuffix)) continue;
    // "tessoly-desktop.list" or "tessoly-desktop:ARCH.list", not another package's.
    const std::string_view middle =
        std::string_view(name).substr(kPackage.size(), name.size() - kPackage.size() - kSuffix.size());
    if (!middle.empty() && !middle.starts_with(':')) continue;
    std::ifstream list(entry.path());
    for (std::string line; std::getline(list, line);) {
      if (line == program.string() || line == target.string()) return true;
    }
  }
  return false;
}

}  // namespace

Status check_replaceable(const std::filesystem::path& program, const std::filesystem::path& package_lists) {
  std::error_code error;
  const auto target = std::filesystem::canonical(program, error);
  if (error) return fail(error.message());
  if (listed_by_package(std::filesystem::absolute(program, error), target, package_lists) ||
      ::access(target.parent_path().c_str(), W_OK | X_OK) != 0 || ::access(target.c_str(), W_OK) != 0) {
    return fail(kPackagedProgramMessage);
  }
  return {};
}

Status replace_program(const std::filesystem::path& program, std::span<const std::uint8_t> bytes) {
  std::error_code error;
  const auto target = std::filesystem::canonical(program, error);
  if (error) return fail(error.message());
  struct stat original{};
  if (::stat(target.c_str(), &original) != 0) return fail(os_error_text(errno));
  if (!S_ISREG(original.st_mode)) return fail("安装的程序不是普通文件：" + target.string());

  // In the target's own folder, because rename cannot cross file systems.
  TempFile temp((target.parent_path() / ("." + target.filename().string() + ".update-XXXXXX")).string());
  if (!temp.opened()) return fail(os_error_text(errno));
  TRY_VOID(write_all(temp.fd(), bytes));
  // mkostemp creates the file with mode 0600. The mask drops the file-type bits: 0100755 becomes
  // 0755.
  if (::fchmod(temp.fd(), original.st_mode & 07777) != 0) return fail(os_error_text(errno));
  // Synced before the rename, or a crash could leave the program's name on incomplete contents.
  if (::fsync(temp.fd()) != 0) return fail(os_error_text(errno));
  if (temp.close() != 0) return fail(os_error_text(errno));
  if (::rename(temp.path().c_str(), target.c_str()) != 0) return fail(os_error_text(errno));
  temp.keep();
  sync_directory(target.parent_path());  // the rename is durable only once the folder is synced
  return {};
}

}  // namespace tessoly::update
