/*
 * Seals the token into one Base64 text that describes itself, and opens it again. protect_token
 * picks a key and writes its kind as the first byte; unprotect_token reads that byte to ask for
 * the same key. Both directions must agree on the layout and on the kind byte as associated data,
 * or stored tokens no longer open.
 */
#include "sync/token_protection.hpp"

#include <openssl/evp.h>

#include <memory>

#include "common/base64.hpp"
#include "common/random.hpp"
#include "sync/token_keys.hpp"

namespace tessoly::sync {
namespace {

// Sealed bytes: the key kind, a 12-byte nonce, the ciphertext and the 16-byte tag. The kind byte
// is also the associated data, so it cannot be changed without the tag failing.
enum class KeyKind : std::uint8_t { SecretService = 1, File = 2 };
// 12 bytes is OpenSSL's default nonce length for GCM, so neither direction sets a length; another
// size would need that call in both.
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

using Cipher = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

Result<std::optional<TokenKey>> key_of(KeyKind kind, bool create) {
  return kind == KeyKind::SecretService ? secret_service_token_key(create) : file_token_key(create);
}

// The key must hold 32 bytes, since OpenSSL reads that many without being told a length. The nonce
// is drawn anew for each call because GCM must not repeat one under the same key.
Result<std::vector<std::uint8_t>> seal(KeyKind kind, const TokenKey& key, std::string_view token) {
  std::vector<std::uint8_t> out;
  out.push_back(static_cast<std::uint8_t>(kind));
  const auto nonce = random_bytes(kNonceSize);
  if (!nonce) return fail("无法生成随机数");
  out.insert(out.end(), nonce->begin(), nonce->end());
  Cipher cipher(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  const std::size_t start = out.size();
  // GCM ciphertext is as long as its input: a 40-byte token gives 1 + 12 + 40 + 16 = 69 bytes.
  out.resize(start + token.size() + kTagSize);
  int length = 0;
  int final_length = 0;
  const bool ok =
      cipher && EVP_EncryptInit_ex(cipher.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce->data()) == 1 &&
      EVP_EncryptUpdate(cipher.get(), nullptr, &length, out.data(), 1) == 1 &&
      EVP_EncryptUpdate(cipher.get(), out.data() + start, &length, reinterpret_cast<const unsigned char*>(token.data()),
                        static_cast<int>(token.size())) == 1 &&
      EVP_EncryptFinal_ex(cipher.get(), out.data() + start + length, &final_length) == 1 &&
      EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, out.data() + start + token.size()) == 1;
  if (!ok) return fail("加密失败");
  return out;
}

std::optional<std::string> open_sealed(const TokenKey& key, const std::vector<std::uint8_t>& sealed) {
  const std::size_t start = 1 + kNonceSize;
  // Unsigned, so the caller must have checked the minimum length or this wraps. 69 sealed bytes
  // give 69 - 13 - 16 = 40; the minimum of 29 gives an empty token.
  const std::size_t size = sealed.size() - start - kTagSize;
  Cipher cipher(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  std::string token(size, '\0');
  std::vector<std::uint8_t> tag(sealed.end() - kTagSize, sealed.end());
  int length = 0;
  int final_length = 0;
  const bool ok =
      cipher && EVP_DecryptInit_ex(cipher.get(), EVP_aes_256_gcm(), nullptr, key.data(), sealed.data() + 1) == 1 &&
      EVP_DecryptUpdate(cipher.get(), nullptr, &length, sealed.data(), 1) == 1 &&
      EVP_DecryptUpdate(cipher.get(), reinterpret_cast<unsigned char*>(token.data()), &length, sealed.data() + start,
                        static_cast<int>(size)) == 1 &&
      EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
      EVP_DecryptFinal_ex(cipher.get(), reinterpret_cast<unsigned char*>(token.data()) + length, &final_length) == 1;
  // Decrypted bytes are already in token here, but they count only once the final step has matched
  // the tag.
  if (!ok) return std::nullopt;
  return token;
}

}  // namespace

Result<std::string> protect_token(std::string_view token) {
  // The Secret Service when the session has one; otherwise the private key file.
  KeyKind kind = KeyKind::SecretService;
  auto key = secret_service_token_key(true);
  // Both an error and an empty result lead to the file key. A failure of seal later on does not.
  if (!key || !*key) {
    kind = KeyKind::File;
    key = file_token_key(true);
  }
  if (!key || !*key) return fail("无法保护同步令牌：" + (key ? std::string("没有可用的密钥") : key.error()));
  auto sealed = seal(kind, **key, token);
  if (!sealed) return fail("无法保护同步令牌：" + sealed.error());
  return encode_base64(*sealed);
}

std::optional<std::string> unprotect_token(std::string_view stored) {
  const auto sealed = decode_base64_strict(stored);
  if (!sealed || sealed->size() < 1 + kNonceSize + kTagSize) return std::nullopt;
  // The enum has a fixed underlying type, so any byte may be cast; values other than 1 and 2 are
  // turned away next.
  const auto kind = static_cast<KeyKind>((*sealed)[0]);
  if (kind != KeyKind::SecretService && kind != KeyKind::File) return std::nullopt;
  // No key is created here, as a fresh one could not open old bytes. The other kind is not tried
  // either.
  const auto key = key_of(kind, false);
  if (!key || !*key) return std::nullopt;
  return open_sealed(**key, *sealed);
}

}  // namespace tessoly::sync
