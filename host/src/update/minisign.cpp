/*
 * Reads minisign public keys and signature files and checks a message against them with OpenSSL.
 * Both parsers split the text into lines, decode a Base64 line of exact size and copy its parts
 * into fixed arrays. verify_signature then compares the key ids, checks the signature over the
 * message or its hash, and finally checks the global signature. The trusted comment is parsed
 * before anything vouches for it, so it may be relied on only after verify_signature succeeds.
 */
#include "update/minisign.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "common/base64.hpp"

namespace tessoly::update {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::string_view kLegacyAlgorithm = "Ed";
constexpr std::string_view kPrehashedAlgorithm = "ED";

constexpr const char* kBadKeyMessage = "更新公钥格式无效";
constexpr const char* kBadSignatureMessage = "更新包签名格式无效";
constexpr const char* kOtherKeyMessage = "更新包不是用配置的公钥签名的";
constexpr const char* kPackageRefusedMessage = "更新包签名校验失败";
constexpr const char* kCommentRefusedMessage = "更新包签名的可信注释校验失败";
constexpr const char* kCryptoMessage = "签名校验组件不可用";

// Splits at "\n" (dropping one "\r" before it); a final line end adds no empty line.
std::vector<std::string_view> split_lines(std::string_view text) {
  // "a\r\nb\n" gives "a" and "b", while "a\n\n" gives "a" and an empty line. The views point into
  // the caller's text, which must outlive them.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string_view trim_ascii(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// The Base64 line: algorithm (2 bytes) + key id (8) + payload of `payload_size` bytes.
std::optional<std::vector<std::uint8_t>> decode_line(std::string_view line, std::size_t payload_size) {
  // The exact size, 42 bytes for a key and 74 for a signature, is what keeps the fixed offsets
  // used by the parsers in range.
  auto bytes = decode_base64_strict(line);
  if (!bytes || bytes->size() != 2 + 8 + payload_size) return std::nullopt;
  return bytes;
}

std::string_view algorithm_of(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), 2};
}

// Does no bounds check: bytes must hold at least offset + N elements, as in 10 + 32 = 42 for a
// key.
template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& target, const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), N, target.begin());
}

Result<PublicKey> parse_key_file(std::string_view text) {
  auto lines = split_lines(trim_ascii(text));
  if (lines.size() == 2 && lines[0].starts_with(kUntrustedPrefix)) lines.erase(lines.begin());
  if (lines.size() != 1) return fail(kBadKeyMessage);
  const auto bytes = decode_line(lines[0], 32);
  // A key must carry "Ed" even if it will check prehashed signatures; "ED" is accepted only in a
  // signature.
  if (!bytes || algorithm_of(*bytes) != kLegacyAlgorithm) return fail(kBadKeyMessage);
  PublicKey key;
  copy_into(key.key_id, *bytes, 2);
  copy_into(key.key, *bytes, 10);
  return key;
}

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// nullopt when OpenSSL cannot run the check at all, so that is not reported as a forged package.
std::optional<bool> ed25519_verifies(const PublicKey& key, std::span<const std::uint8_t, 64> signature,
                                     std::span<const std::uint8_t> message) {
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  // The digest argument is null because Ed25519 does its own hashing. For the same reason the
  // message goes to EVP_DigestVerify in one call, not in pieces.
  if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
    return std::nullopt;
  }
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

std::optional<std::array<std::uint8_t, 64>> blake2b512(std::span<const std::uint8_t> message) {
  std::array<std::uint8_t, 64> digest{};
  unsigned int length = 0;
  if (EVP_Digest(message.data(), message.size(), digest.data(), &length, EVP_blake2b512(), nullptr) != 1 ||
      length != digest.size()) {
    return std::nullopt;
  }
  return digest;
}

}  // namespace

Result<PublicKey> parse_public_key(std::string_view text) {
  // The plain form is tried first because a bare key line is itself valid Base64: its 56
  // characters would decode to 42 raw bytes, not to the text of a key file.
  if (auto key = parse_key_file(text)) return key;
  const auto file = decode_base64_strict(trim_ascii(text));
  if (!file) return fail(kBadKeyMessage);
  return parse_key_file({reinterpret_cast<const char*>(file->data()), file->size()});
}

Result<Signature> parse_signature(std::string_view text) {
  // The text is not trimmed, so a blank line before or after the four lines changes the count and
  // the file is refused.
  const auto lines = split_lines(text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix)) {
    return fail(kBadSignatureMessage);
  }
  const auto bytes = decode_line(lines[1], 64);
  const auto global = decode_base64_strict(lines[3]);
  if (!bytes || !global || global->size() != 64) return fail(kBadSignatureMessage);
  const auto algorithm = algorithm_of(*bytes);
  if (algorithm != kLegacyAlgorithm && algorithm != kPrehashedAlgorithm) return fail(kBadSignatureMessage);

  Signature signature;
  signature.prehashed = algorithm == kPrehashedAlgorithm;
  copy_into(signature.key_id, *bytes, 2);
  copy_into(signature.signature, *bytes, 10);
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  copy_into(signature.global_signature, *global, 0);
  return signature;
}

Status verify_signature(const PublicKey& key, const Signature& signature, std::span<const std::uint8_t> message) {
  // Key ids are only labels and a match proves nothing; a mismatch gets its own message before any
  // cryptography runs.
  if (signature.key_id != key.key_id) return fail(kOtherKeyMessage);

  std::optional<bool> file_ok;
  if (signature.prehashed) {
    const auto digest = blake2b512(message);
    if (!digest) return fail(kCryptoMessage);
    // For a prehashed signature the signed message is the 64-byte digest, not the package bytes.
    file_ok = ed25519_verifies(key, signature.signature, *digest);
  } else {
    file_ok = ed25519_verifies(key, signature.signature, message);
  }
  if (!file_ok) return fail(kCryptoMessage);
  if (!*file_ok) return fail(kPackageRefusedMessage);

  // The signed bytes are the 64 raw signature bytes followed directly by the comment text without
  // its prefix or line end, so a 20-byte comment makes 84 bytes. Changing the order or adding a
  // separator would make valid signatures fail.
  std::vector<std::uint8_t> global_message(signature.signature.begin(), signature.signature.end());
  global_message.insert(global_message.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  const auto comment_ok = ed25519_verifies(key, signature.global_signature, global_message);
  if (!comment_ok) return fail(kCryptoMessage);
  if (!*comment_ok) return fail(kCommentRefusedMessage);
  return {};
}

}  // namespace tessoly::update
