#pragma once
// minisign signatures: Ed25519 over the file ("Ed", legacy) or over its BLAKE2b-512 hash ("ED",
// prehashed), plus a global signature binding the trusted comment to that signature.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace tessoly::update {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// Accepts a public-key file (its "untrusted comment:" line optional), the bare key line, or the
// Base64 of a public-key file, which is how the build settings carry it.
Result<PublicKey> parse_public_key(std::string_view text);

// The four lines of a signature file; the final line end is optional, "\r\n" is accepted.
Result<Signature> parse_signature(std::string_view text);

// Succeeds only when the key ids match, the signature covers the message and the global signature
// covers the signature and the trusted comment.
Status verify_signature(const PublicKey& key, const Signature& signature, std::span<const std::uint8_t> message);

}  // namespace tessoly::update
