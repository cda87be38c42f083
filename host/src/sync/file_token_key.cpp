/*
 * Derives the token key from two inputs: a random secret held in a private file in the user's
 * configuration folder, and the machine id. file_token_key finds the folder, reads the secret,
 * creates and reads it back if it is absent and the caller allows that, then runs HKDF again on
 * each call. The derived key itself is not stored here. A missing file is reported as nullopt,
 * while an unreadable, exposed or wrongly sized one is a failure, so it is never replaced by a new
 * secret.
 */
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

// A relative or empty XDG_CONFIG_HOME is passed over in favour of HOME, so HOME=/home/u gives a
// folder under /home/u/.config. Without an absolute path in either, it fails instead of depending
// on the working directory.
Result<std::filesystem::path> key_folder() {
  std::filesystem::path base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    base = std::filesystem::path(home) / ".config";
  } else {
    return fail("no configuration folder");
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

// The key file's bytes; nullopt when there is none. A file that others may read is not trusted.
Result<std::optional<TokenKey>> read_key_file(const std::filesystem::path& path) {
  // With O_NOFOLLOW a symbolic link at this name fails with an error other than ENOENT, so it is
  // not mistaken for a missing key.
  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
  if (file.fd < 0) {
    if (errno == ENOENT) return std::optional<TokenKey>();
    return fail(os_error_text(errno));
  }
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) return fail(os_error_text(errno));
  // The checks use the open descriptor, so they describe the very file read below. Mode 0600 & 077
  // is 0 and passes; 0640 & 077 is 040 and fails.
  if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
    return fail("the key file is not private to this user");
  }
  // One spare byte exposes a file that is too long: read then returns kTokenKeySize + 1, which
  // fails the comparison just as a short file does.
  TokenKey key(kTokenKeySize + 1);
  const ssize_t got = ::read(file.fd, key.data(), key.size());
  if (got != static_cast<ssize_t>(kTokenKeySize)) return fail("the key file is damaged");
  key.resize(kTokenKeySize);
  return std::optional<TokenKey>(std::move(key));
}

// Writes a new key beside the final name and links it into place, so a concurrent first use
// keeps whichever key was linked first and nobody reads a half-written file.
Status create_key_file(const std::filesystem::path& folder, const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return fail(error.message());
  ::chmod(folder.c_str(), 0700);
  const auto key = TRY(random_bytes(kTokenKeySize));
  const auto temporary = folder / ("." + std::string(kKeyFileName) + "-" + new_uuid_text());
  {
    Fd file{::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600)};
    if (file.fd < 0) return fail(os_error_text(errno));
    auto written = write_all(file.fd, key);
    // Flushed before the link below, so the final name is not given to contents still waiting to
    // be written.
    if (written && ::fsync(file.fd) != 0) written = fail(os_error_text(errno));
    if (!written) {
      ::unlink(temporary.c_str());
      return written;
    }
  }
  // link refuses an existing name, where rename would replace it. EEXIST therefore counts as
  // success: another caller's key is in place.
  const int linked = ::link(temporary.c_str(), path.c_str());
  // Saved at once, because the unlink that follows may change errno.
  const int link_error = errno;
  ::unlink(temporary.c_str());
  if (linked != 0 && link_error != EEXIST) return fail(os_error_text(link_error));
  return {};
}

Result<std::string> machine_id() {
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    std::ifstream file(path);
    std::string id;
    if (file && std::getline(file, id) && !id.empty()) return id;
  }
  return fail("no machine id");
}

// The machine id is the salt, so the same key file on a machine with another id yields another
// key.
Result<TokenKey> derive(const TokenKey& secret, const std::string& salt) {
  std::unique_ptr<EVP_KDF, decltype(&EVP_KDF_free)> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr), EVP_KDF_free);
  if (!kdf) return fail("HKDF unavailable");
  std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> context(EVP_KDF_CTX_new(kdf.get()), EVP_KDF_CTX_free);
  if (!context) return fail("HKDF unavailable");
  char digest[] = "SHA256";
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string("digest", digest, 0),
      OSSL_PARAM_construct_octet_string("key", const_cast<std::uint8_t*>(secret.data()), secret.size()),
      OSSL_PARAM_construct_octet_string("salt", const_cast<char*>(salt.data()), salt.size()),
      OSSL_PARAM_construct_octet_string("info", const_cast<char*>(kKeyInfo), std::char_traits<char>::length(kKeyInfo)),
      OSSL_PARAM_construct_end()};
  TokenKey key(kTokenKeySize);
  if (EVP_KDF_derive(context.get(), key.data(), key.size(), params) != 1) return fail("HKDF failed");
  return key;
}

}  // namespace

Result<std::optional<TokenKey>> file_token_key(bool create) {
  const auto folder = TRY(key_folder());
  const auto path = folder / kKeyFileName;
  auto secret = TRY(read_key_file(path));
  if (!secret) {
    if (!create) return std::optional<TokenKey>();
    TRY_VOID(create_key_file(folder, path));
    // Read back rather than returned by create_key_file, since the linked file may hold another
    // process's secret.
    secret = TRY(read_key_file(path));
    if (!secret) return fail("the key file vanished");
  }
  return std::optional<TokenKey>(TRY(derive(*secret, TRY(machine_id()))));
}

}  // namespace tessoly::sync
