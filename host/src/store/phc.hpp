#pragma once
// Password hashes in the PHC string format:
//   $<id>[$v=<version>][$<name>=<value>(,<name>=<value>)*][$<salt>[$<hash>]]
// Parsing only checks that form; whether the algorithm and its parameters are usable is the
// verifier's concern, so a well-formed hash of an unknown algorithm still parses (and never verifies).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"

namespace tessoly::store {

struct PhcString {
  std::string id;
  std::optional<std::uint32_t> version;
  std::vector<std::pair<std::string, std::string>> params;  // in their stored order
  std::optional<std::string> salt;                          // as stored (B64 text for Argon2)
  std::optional<std::vector<std::uint8_t>> hash;            // decoded

  const std::string* param(std::string_view name) const;
};

std::optional<PhcString> parse_phc(std::string_view text);

// A decimal without sign or leading zero that fits 32 bits.
std::optional<std::uint32_t> parse_phc_decimal(std::string_view text);

// The PHC format's Base64: standard alphabet, no padding.
std::optional<std::vector<std::uint8_t>> decode_phc_base64(std::string_view text);

// Argon2id, version 0x13, m=19456 KiB, t=2, p=1, a 32-byte hash and a fresh 16-byte salt.
// A failure of the hashing facility is its own error text.
Result<std::string> hash_password(std::string_view password);

// Recomputes the hash with the variant (argon2id, argon2i, argon2d), version (0x13, or 0x10 also
// when v= is absent), parameters and salt of the stored string and compares in constant time.
// False for a mismatch and for anything unsupported.
bool verify_password(const PhcString& stored, std::string_view password);

}  // namespace tessoly::store
