/*
 * Derives a key from the password with Argon2id and runs AES-256-GCM over a backup's body, either
 * in pieces or as one image in memory. Sealing starts with for_sealing, passes each piece to
 * update and ends with seal_tag; opening runs for_opening, update and check_tag. The pieces share
 * one OpenSSL context that advances with each update, so they must come in file order and the tag
 * step last. The whole-image functions run the opening sequence over a single buffer.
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

// These costs are not stored in the file: changing one gives existing backups another key, and
// they fail on the tag.
constexpr std::uint32_t kArgonMemoryKiB = 19'456;
constexpr std::uint32_t kArgonPasses = 2;
constexpr std::uint32_t kArgonLanes = 1;
// Magic and at least one byte beyond it; shorter tails fail on the tag instead.
constexpr std::size_t kMinImageSize = kCiphertextOffset + 1;

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

CipherContext new_gcm_context(const BackupKey& key, std::span<const std::uint8_t> nonce, bool encrypt) {
  CipherContext ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return ctx;
  // OpenSSL's default GCM nonce length is 12 bytes, the same as kNonceSize, so none is set. The
  // call reads 12 bytes whatever the span holds, so both callers check the size first.
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data(), encrypt ? 1 : 0) != 1) {
    ctx.reset();
  }
  return ctx;
}

}  // namespace

// A plain memset on a dying object may be optimised away; OPENSSL_cleanse is not.
BackupKey::~BackupKey() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

Status check_backup_password(std::string_view password) {
  if (scalar_count(password) < kMinPasswordChars) return fail(kShortPasswordMessage);
  return {};
}

Status derive_backup_key(std::string_view password, std::span<const std::uint8_t> salt, BackupKey& key) {
  const int rc = argon2id_hash_raw(kArgonPasses, kArgonMemoryKiB, kArgonLanes, password.data(), password.size(),
                                   salt.data(), salt.size(), key.data(), kKeySize);
  // Argon2 also fails when its 19 MiB of working memory cannot be allocated.
  if (rc != ARGON2_OK) return fail(kKeyFailedMessage);
  return {};
}

struct BackupCipher::Context {
  CipherContext ctx;
};

BackupCipher::BackupCipher(std::unique_ptr<Context> ctx, bool sealing) : ctx_(std::move(ctx)), sealing_(sealing) {}
// Defaulted here because unique_ptr needs the complete Context to destroy it. A moved-from cipher
// holds no context and must not be used for further pieces or tags.
BackupCipher::BackupCipher(BackupCipher&&) noexcept = default;
BackupCipher& BackupCipher::operator=(BackupCipher&&) noexcept = default;
BackupCipher::~BackupCipher() = default;

Result<BackupCipher> BackupCipher::for_sealing(std::string_view password, const RandomSource& random) {
  // A repeated salt and nonce under one password would break GCM: a failing source fails the backup.
  const Bytes salt = TRY(random(kSaltSize));
  const Bytes nonce = TRY(random(kNonceSize));
  // A source that returns the wrong length without an error is refused too, as the copies into the
  // fixed header rely on exact sizes.
  if (salt.size() != kSaltSize || nonce.size() != kNonceSize) return fail("随机数生成失败");

  // The context keeps its own expanded key, so this copy can be wiped on return.
  BackupKey key;
  TRY_VOID(derive_backup_key(password, salt, key));
  auto ctx = new_gcm_context(key, nonce, true);
  if (!ctx) return fail(kEncryptorFailedMessage);
  BackupCipher cipher(std::make_unique<Context>(Context{std::move(ctx)}), true);
  std::copy(kBackupMagic.begin(), kBackupMagic.end(), cipher.header_.begin());
  std::copy(salt.begin(), salt.end(), cipher.header_.begin() + kSaltOffset);
  std::copy(nonce.begin(), nonce.end(), cipher.header_.begin() + kNonceOffset);
  return cipher;
}

Result<BackupCipher> BackupCipher::for_opening(const BackupKey& key, std::span<const std::uint8_t> nonce) {
  if (nonce.size() != kNonceSize) return fail(kDecryptorFailedMessage);
  auto ctx = new_gcm_context(key, nonce, false);
  if (!ctx) return fail(kDecryptorFailedMessage);
  return BackupCipher(std::make_unique<Context>(Context{std::move(ctx)}), false);
}

Status BackupCipher::update(std::span<const std::uint8_t> in, std::uint8_t* out) {
  const char* failed = sealing_ ? kEncryptFailedMessage : kWrongPasswordMessage;
  // An empty span may have a null pointer, so OpenSSL is not called for it.
  if (in.empty()) return {};
  // OpenSSL takes the length as an int; a larger size would not survive the cast below.
  if (in.size() > static_cast<std::size_t>(INT_MAX)) return fail(failed);
  int written = 0;
  // GCM is a stream mode: every piece comes out whole, of its own length.
  if (EVP_CipherUpdate(ctx_->ctx.get(), out, &written, in.data(), static_cast<int>(in.size())) != 1 ||
      static_cast<std::size_t>(written) != in.size()) {
    return fail(failed);
  }
  return {};
}

Result<std::array<std::uint8_t, kTagSize>> BackupCipher::seal_tag() {
  std::array<std::uint8_t, kTagSize> tag{};
  std::uint8_t rest[16];
  int final_written = 0;
  // The tag exists only after the final step, so the order of these conditions matters. GCM has no
  // padding: the final step writes nothing, and a nonzero count is an error.
  if (!sealing_ || EVP_EncryptFinal_ex(ctx_->ctx.get(), rest, &final_written) != 1 || final_written != 0 ||
      EVP_CIPHER_CTX_ctrl(ctx_->ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag.data()) != 1) {
    return fail(kEncryptFailedMessage);
  }
  return tag;
}

Status BackupCipher::check_tag(std::span<const std::uint8_t> tag) {
  std::uint8_t rest[16];
  int final_written = 0;
  // OpenSSL compares the tag in constant time at the final step.
  if (sealing_ || tag.size() != kTagSize ||
      EVP_CIPHER_CTX_ctrl(ctx_->ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, const_cast<std::uint8_t*>(tag.data())) !=
          1 ||
      EVP_DecryptFinal_ex(ctx_->ctx.get(), rest, &final_written) != 1 || final_written != 0) {
    return fail(kWrongPasswordMessage);
  }
  return {};
}

// The header takes 16 + 16 + 12 = 44 bytes, so 45 are needed. The size test comes first to keep
// the comparison, and the callers' salt and nonce subspans, within the image.
bool has_backup_magic(std::span<const std::uint8_t> image) {
  return image.size() >= kMinImageSize && std::equal(kBackupMagic.begin(), kBackupMagic.end(), image.begin());
}

Result<Bytes> decrypt_backup_image(std::span<const std::uint8_t> image, const BackupKey& key) {
  auto cipher = TRY(BackupCipher::for_opening(key, image.subspan(kNonceOffset, kNonceSize)));
  // An image of 45 to 59 bytes passes the magic check but is shorter than header plus tag (60),
  // and the subtraction below would wrap. At exactly 60 the ciphertext is empty and only the tag
  // is checked.
  if (image.size() < kBackupOverhead) return fail(kWrongPasswordMessage);
  const auto ciphertext = image.subspan(kCiphertextOffset, image.size() - kBackupOverhead);
  Bytes plaintext(ciphertext.size());
  auto opened = cipher.update(ciphertext, plaintext.data());
  if (opened) opened = cipher.check_tag(image.last(kTagSize));
  if (!opened) {
    // The update has already written unverified plaintext here, so it is wiped before the buffer
    // is freed.
    OPENSSL_cleanse(plaintext.data(), plaintext.size());
    return fail(opened.error());
  }
  return plaintext;
}

Result<Bytes> open_backup_image(std::span<const std::uint8_t> image, std::string_view password) {
  TRY_VOID(check_backup_password(password));
  if (!has_backup_magic(image)) return fail(kInvalidFormatMessage);
  BackupKey key;
  // Runs after the magic check, so a foreign file is refused without the cost of Argon2.
  TRY_VOID(derive_backup_key(password, image.subspan(kSaltOffset, kSaltSize), key));
  return decrypt_backup_image(image, key);
}

}  // namespace tessoly::backup
