/*
 * Seals a database snapshot into a password-encrypted image and opens such an image again. Sealing
 * draws a salt and a nonce, derives the key and lays out all parts in one buffer at the header's
 * offsets. Opening checks the password length and the magic before the costly derivation, then
 * takes the salt from the image to get the same key. Both directions start from a cipher context
 * that holds the key but no nonce, and add the nonce in a second init call.
 */
#include "backup/backup_format.hpp"

#include <argon2.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "common/text.hpp"

namespace tessoly::backup {
namespace {

// The image does not record these three parameters, so changing one makes every existing backup
// fail to open.
constexpr std::uint32_t kArgonMemoryKiB = 19'456;
constexpr std::uint32_t kArgonPasses = 2;
constexpr std::uint32_t kArgonLanes = 1;
// Magic and at least one byte beyond it; shorter tails fail on the tag instead.
constexpr std::size_t kMinImageSize = kCiphertextOffset + 1;

// Lets the context be freed on every return path, including the early failures.
struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// Returns null on any failure, so callers need a single test. The nonce length is not set because
// 12 bytes is already the default for GCM.
CipherContext new_gcm_context(const BackupKey& key, bool encrypt) {
  CipherContext ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return ctx;
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nullptr, encrypt ? 1 : 0) != 1) {
    ctx.reset();
  }
  return ctx;
}

}  // namespace

// A plain memset just before the end of the object's life could be optimised away; OPENSSL_cleanse
// is not.
BackupKey::~BackupKey() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

// Counts characters, not bytes: four Chinese characters take 12 bytes in UTF-8 and are still too
// short.
Status check_backup_password(std::string_view password) {
  if (scalar_count(password) < kMinPasswordChars) return fail(kShortPasswordMessage);
  return {};
}

Status derive_backup_key(std::string_view password, std::span<const std::uint8_t> salt, BackupKey& key) {
  const int rc = argon2id_hash_raw(kArgonPasses, kArgonMemoryKiB, kArgonLanes, password.data(), password.size(),
                                   salt.data(), salt.size(), key.data(), kKeySize);
  if (rc != ARGON2_OK) return fail(kKeyFailedMessage);
  return {};
}

// Does not check the password length; create_backup does that before calling.
Result<Bytes> seal_backup_image(std::span<const std::uint8_t> plaintext, std::string_view password,
                                const RandomSource& random) {
  // A repeated salt and nonce under one password would break GCM: a failing source fails the backup.
  const Bytes salt = TRY(random(kSaltSize));
  const Bytes nonce = TRY(random(kNonceSize));
  // The source is supplied by the caller, and a longer result would be copied over the field that
  // follows it.
  if (salt.size() != kSaltSize || nonce.size() != kNonceSize) return fail("随机数生成失败");

  BackupKey key;
  TRY_VOID(derive_backup_key(password, salt, key));
  auto ctx = new_gcm_context(key, true);
  if (!ctx) return fail(kEncryptorFailedMessage);
  // OpenSSL takes the length as an int. The snapshot limit of 536,870,912 bytes lies well below
  // INT_MAX.
  if (plaintext.size() > static_cast<std::size_t>(INT_MAX)) return fail(kEncryptFailedMessage);

  // The overhead is 60 bytes: a 4,096-byte snapshot gives 4,156, with ciphertext from offset 44
  // and the tag from 4,140.
  Bytes image(kCiphertextOffset + plaintext.size() + kTagSize);
  std::copy(kBackupMagic.begin(), kBackupMagic.end(), image.begin());
  std::copy(salt.begin(), salt.end(), image.begin() + kSaltOffset);
  std::copy(nonce.begin(), nonce.end(), image.begin() + kNonceOffset);

  int written = 0;
  int final_written = 0;
  std::uint8_t* out = image.data() + kCiphertextOffset;
  // The null arguments keep the cipher and key already set. The tag exists only after the final
  // step, so the order of this chain matters.
  if (EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, nullptr, nonce.data()) != 1 ||
      (!plaintext.empty() &&
       EVP_EncryptUpdate(ctx.get(), out, &written, plaintext.data(), static_cast<int>(plaintext.size())) != 1) ||
      EVP_EncryptFinal_ex(ctx.get(), out + written, &final_written) != 1 ||
      static_cast<std::size_t>(written + final_written) != plaintext.size() ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, out + plaintext.size()) != 1) {
    return fail(kEncryptFailedMessage);
  }
  return image;
}

// The size test comes first so that the comparison stays in bounds; it also guarantees that the
// salt and nonce can be cut out.
bool has_backup_magic(std::span<const std::uint8_t> image) {
  return image.size() >= kMinImageSize && std::equal(kBackupMagic.begin(), kBackupMagic.end(), image.begin());
}

Result<Bytes> decrypt_backup_image(std::span<const std::uint8_t> image, const BackupKey& key) {
  auto ctx = new_gcm_context(key, false);
  if (!ctx) return fail(kDecryptorFailedMessage);
  // An image of 45 to 59 bytes passes the magic check but has no room for a tag. Without this test
  // the subtraction below would wrap around.
  if (image.size() < kBackupOverhead) return fail(kWrongPasswordMessage);
  const auto nonce = image.subspan(kNonceOffset, kNonceSize);
  const auto ciphertext = image.subspan(kCiphertextOffset, image.size() - kBackupOverhead);
  const auto tag = image.last(kTagSize);
  if (ciphertext.size() > static_cast<std::size_t>(INT_MAX)) return fail(kWrongPasswordMessage);

  Bytes plaintext(ciphertext.size());
  int written = 0;
  int final_written = 0;
  // OpenSSL compares the tag in constant time at the final step; nothing is returned before it.
  const bool ok =
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, nullptr, nonce.data()) == 1 &&
      (ciphertext.empty() || EVP_DecryptUpdate(ctx.get(), plaintext.data(), &written, ciphertext.data(),
                                               static_cast<int>(ciphertext.size())) == 1) &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, const_cast<std::uint8_t*>(tag.data())) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), plaintext.data() + written, &final_written) == 1;
  if (!ok) {
    // The buffer may already hold decrypted but unverified bytes, so it is wiped before it is
    // released.
    OPENSSL_cleanse(plaintext.data(), plaintext.size());
    return fail(kWrongPasswordMessage);
  }
  return plaintext;
}

Result<Bytes> open_backup_image(std::span<const std::uint8_t> image, std::string_view password) {
  TRY_VOID(check_backup_password(password));
  if (!has_backup_magic(image)) return fail(kInvalidFormatMessage);
  BackupKey key;
  TRY_VOID(derive_backup_key(password, image.subspan(kSaltOffset, kSaltSize), key));
  return decrypt_backup_image(image, key);
}

}  // namespace tessoly::backup
