#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "common/posix_io.hpp"
#include "common/random.hpp"
#include "common/uuid.hpp"
#include "sync/token_keys.hpp"

namespace tessoly::sync {
namespace {

constexpr const char* kKeyFileName = "sync-token.key";
// Part of the derivation: changing this text gives a different key from the same secret and
// machine id.
constexpr const char* kKeyInfo = "tessoly sync token key v1";

// The user sees these texts after "无法保护同步令牌：", so they are in the product's words; the
// system's own error texts are English.
std::string reason_of(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return "没有权限";
    case EROFS:
      return "文件系统只读";
    case ENOSPC:
    case EDQUOT:
      return "磁盘空间不足";
    default:
      return "系统错误 " + std::to_string(error);
  }
}

std::string failed_on(const char* what, const std::filesystem::path& path, int error) {
  return std::string(what) + " " + path.string() + "（" + reason_of(error) + "）";
}

Result<std::filesystem::path> key_folder() {
  std::filesystem::path base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    base = std::filesystem::path(home) / ".config";
  } else {
    return fail("找不到本用户的配置文件夹");
  }
  return base / TESSOLY_APP_IDENTIFIER;
}

// Owns one descriptor and closes it on every return path. A copy would close the same number
// twice, so keep it as a local.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// What lies at the key's path. Anything but a private regular file of exactly the key's length is
// unusable: a key that others may read is no secret, and none of it can unseal a stored token.
struct KeyFile {
  std::optional<TokenKey> secret;  // a usable key
  bool unusable = false;
  dev_t device = 0;
  ino_t inode = 0;
};

KeyFile read_key_file(const std::filesystem::path& path) {
  KeyFile found;
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    // Missing, or a folder on the way that we cannot look into: creating the key will say which.
    return found;
  }
  found.unusable = true;
  found.device = info.st_dev;
  found.inode = info.st_ino;
  // Non-blocking: a FIFO put at the path must not hold the caller until someone writes to it.
  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)};
  if (file.fd < 0 || ::fstat(file.fd, &info) != 0) return found;
  if (info.st_dev != found.device || info.st_ino != found.inode) return found;  // replaced meanwhile
  if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) return found;
  TokenKey key(kTokenKeySize + 1);
  std::size_t got = 0;
  while (got < key.size()) {
    const ssize_t part = ::read(file.fd, key.data() + got, key.size() - got);
    if (part < 0 && errno == EINTR) continue;
    if (part <= 0) break;
    got += static_cast<std::size_t>(part);
  }
  if (got != kTokenKeySize) return found;
  key.resize(kTokenKeySize);
  found.secret = std::move(key);
  found.unusable = false;
  return found;
}

// Moves an unusable entry out of the way, if it is still the one that was looked at (another
// process may have put a new key there since). A folder that holds something is set aside, not
// deleted.
Status remove_unusable(const std::filesystem::path& folder, const std::filesystem::path& path, const KeyFile& found) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return {};
  if (info.st_dev != found.device || info.st_ino != found.inode) return {};
  int removed = 0;
  if (!S_ISDIR(info.st_mode)) {
    removed = ::unlink(path.c_str());
  } else if ((removed = ::rmdir(path.c_str())) != 0 && (errno == ENOTEMPTY || errno == EEXIST)) {
    const auto aside = folder / (std::string(kKeyFileName) + ".unusable-" + new_uuid_text());
    removed = ::rename(path.c_str(), aside.c_str());
  }
  if (removed != 0 && errno != ENOENT) return fail(failed_on("无法替换不可用的密钥文件", path, errno));
  return {};
}

// Writes a new key beside the final name and links it into place, so a concurrent first use
// keeps whichever key was linked first and nobody reads a half-written file.
Status create_key_file(const std::filesystem::path& folder, const std::filesystem::path& path) {
  if (!create_private_directories(folder)) return fail("无法创建密钥文件夹 " + folder.string());
  ::chmod(folder.c_str(), 0700);
  const auto key = random_bytes(kTokenKeySize);
  if (!key) return fail("无法生成随机密钥");
  const auto temporary = folder / ("." + std::string(kKeyFileName) + "-" + new_uuid_text());
  {
    Fd file{::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600)};
    if (file.fd < 0) return fail(failed_on("无法写入密钥文件", path, errno));
    int error = write_all(file.fd, *key) ? 0 : errno;
    if (error == 0 && ::fsync(file.fd) != 0) error = errno;
    if (error != 0) {
      ::unlink(temporary.c_str());
      return fail(failed_on("无法写入密钥文件", path, error));
    }
  }
  const int linked = ::link(temporary.c_str(), path.c_str());
  const int link_error = errno;
  ::unlink(temporary.c_str());
  if (linked != 0 && link_error != EEXIST) return fail(failed_on("无法写入密钥文件", path, link_error));
  return {};
}

Result<std::string> machine_id() {
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    std::ifstream file(path);
    std::string id;
    if (file && std::getline(file, id) && !id.empty()) return id;
  }
  return fail("找不到本机标识（/etc/machine-id）");
}

Result<TokenKey> derive(const TokenKey& secret, const std::string& salt) {
  std::unique_ptr<EVP_KDF, decltype(&EVP_KDF_free)> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr), EVP_KDF_free);
  if (!kdf) return fail("密钥派生失败");
  std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> context(EVP_KDF_CTX_new(kdf.get()), EVP_KDF_CTX_free);
  if (!context) return fail("密钥派生失败");
  char digest[] = "SHA256";
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string("digest", digest, 0),
      OSSL_PARAM_construct_octet_string("key", const_cast<std::uint8_t*>(secret.data()), secret.size()),
      OSSL_PARAM_construct_octet_string("salt", const_cast<char*>(salt.data()), salt.size()),
      OSSL_PARAM_construct_octet_string("info", const_cast<char*>(kKeyInfo), std::char_traits<char>::length(kKeyInfo)),
      OSSL_PARAM_construct_end()};
  TokenKey key(kTokenKeySize);
  if (EVP_KDF_derive(context.get(), key.data(), key.size(), params) != 1) return fail("密钥派生失败");
  return key;
}

}  // namespace

Result<std::optional<TokenKey>> file_token_key(bool create) {
  const auto folder = TRY(key_folder());
  const auto path = folder / kKeyFileName;
  auto found = read_key_file(path);
  if (!found.secret) {
    if (!create) return std::optional<TokenKey>();
    // An unusable file is replaced: no token sealed under it could be read back anyway.
    if (found.unusable) TRY_VOID(remove_unusable(folder, path, found));
    TRY_VOID(create_key_file(folder, path));
    found = read_key_file(path);
    if (!found.secret) return fail("密钥文件 " + path.string() + " 不可用");
  }
  return std::optional<TokenKey>(TRY(derive(*found.secret, TRY(machine_id()))));
}

}  // namespace tessoly::sync
