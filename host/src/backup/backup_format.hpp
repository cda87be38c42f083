#pragma once
// The backup file: "TESSOLY-BACKUP-1", 16 bytes of salt, 12 bytes of nonce, the AES-256-GCM
// ciphertext of the database file (same length) and its 16-byte tag. The key is Argon2id
// (v0x13, 19456 KiB, 2 passes, 1 lane, 32 bytes) of the password's UTF-8 bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace tessoly::backup {

using Bytes = std::vector<std::uint8_t>;

// Draws the given number of bytes or fails; never hands out weak bytes.
using RandomSource = std::function<Result<Bytes>(std::size_t)>;

inline constexpr std::string_view kBackupMagic = "TESSOLY-BACKUP-1";
inline constexpr std::size_t kSaltSize = 16;
inline constexpr std::size_t kNonceSize = 12;
inline constexpr std::size_t kTagSize = 16;
inline constexpr std::size_t kKeySize = 32;
inline constexpr std::size_t kSaltOffset = kBackupMagic.size();
inline constexpr std::size_t kNonceOffset = kSaltOffset + kSaltSize;
inline constexpr std::size_t kCiphertextOffset = kNonceOffset + kNonceSize;
inline constexpr std::size_t kBackupOverhead = kCiphertextOffset + kTagSize;
inline constexpr std::uint64_t kMaxSnapshotBytes = 536'870'912;
inline constexpr std::uint64_t kMaxBackupFileBytes = kMaxSnapshotBytes + kBackupOverhead;
inline constexpr std::size_t kMinPasswordChars = 8;

inline constexpr const char* kShortPasswordMessage = "备份密码至少需要 8 个字符";
inline constexpr const char* kKeyFailedMessage = "无法生成备份密钥";
inline constexpr const char* kEncryptorFailedMessage = "无法创建备份加密器";
inline constexpr const char* kEncryptFailedMessage = "备份加密失败";
inline constexpr const char* kDecryptorFailedMessage = "无法创建备份解密器";
inline constexpr const char* kInvalidFormatMessage = "备份文件格式无效";
inline constexpr const char* kWrongPasswordMessage = "备份密码错误或文件已损坏";

// The derived key, wiped when it goes out of scope.
class BackupKey {
 public:
  BackupKey() = default;
  BackupKey(const BackupKey&) = delete;
  BackupKey& operator=(const BackupKey&) = delete;
  ~BackupKey();
  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }

 private:
  std::array<std::uint8_t, kKeySize> bytes_{};
};

// At least 8 characters, counted as Unicode code points.
Status check_backup_password(std::string_view password);

Status derive_backup_key(std::string_view password, std::span<const std::uint8_t> salt, BackupKey& key);

// AES-256-GCM over a backup's body in pieces of any size, so that neither the snapshot nor the
// file is ever held whole; the tag is made or checked after the last piece.
class BackupCipher {
 public:
  // For a new file: a fresh salt and nonce from `random` and the key of the password. `header()`
  // is then the file's first bytes (magic, salt, nonce).
  static Result<BackupCipher> for_sealing(std::string_view password, const RandomSource& random);
  // For a file with this key and the nonce of its header.
  static Result<BackupCipher> for_opening(const BackupKey& key, std::span<const std::uint8_t> nonce);

  BackupCipher(BackupCipher&&) noexcept;
  BackupCipher& operator=(BackupCipher&&) noexcept;
  ~BackupCipher();

  std::span<const std::uint8_t> header() const { return header_; }
  // Encrypts (sealing) or decrypts (opening) `in` into `out`, which holds as many bytes.
  Status update(std::span<const std::uint8_t> in, std::uint8_t* out);
  // After the last piece: the tag of what was sealed.
  Result<std::array<std::uint8_t, kTagSize>> seal_tag();
  // After the last piece: whether the file's tag matches what was opened (compared in constant
  // time). Until it has, nothing of the plaintext may be used.
  Status check_tag(std::span<const std::uint8_t> tag);

 private:
  struct Context;
  BackupCipher(std::unique_ptr<Context> ctx, bool sealing);
  std::unique_ptr<Context> ctx_;
  bool sealing_;
  std::array<std::uint8_t, kCiphertextOffset> header_{};
};

// Checks the magic and length, derives the key from the file's salt and decrypts; the plaintext is
// returned only once the tag matched. The password is checked first.
Result<Bytes> open_backup_image(std::span<const std::uint8_t> image, std::string_view password);

// The part of open_backup_image after the key: needs an image that passed the magic check.
Result<Bytes> decrypt_backup_image(std::span<const std::uint8_t> image, const BackupKey& key);

// True when the image is long enough and starts with the magic.
bool has_backup_magic(std::span<const std::uint8_t> image);

}  // namespace tessoly::backup
