/*
 * Parses stored password strings into their parts, creates new ones with libargon2 and checks a
 * password against a parsed one. Parsing consumes the segments from left to right and refuses the
 * whole text at the first one that does not fit. Verification takes a parsed string, decodes its
 * salt and numbers, recomputes the hash with them and compares the bytes. Since the costs come
 * from the stored string, hashes made with other settings can still be verified.
 */
#include "store/phc.hpp"

#include <algorithm>
#include <argon2.h>
#include <openssl/crypto.h>

#include <cstring>
#include <limits>

#include "common/base64.hpp"
#include "common/random.hpp"
#include "common/text.hpp"

namespace tessoly::store {

namespace {

bool is_lower_alnum_dash(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

bool is_b64_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Characters of parameter values and salts: the Base64 alphabet plus "." and "-".
bool is_value_char(char c) { return is_b64_char(c) || c == '.' || c == '-'; }

bool is_name(std::string_view text) {
  return !text.empty() && text.size() <= 32 && std::all_of(text.begin(), text.end(), is_lower_alnum_dash);
}

bool all_of_class(std::string_view text, bool (*pred)(char)) {
  return !text.empty() && std::all_of(text.begin(), text.end(), pred);
}

// "m=19456,t=2,p=1" gives three pairs in that order. One bad item or a repeated name refuses the
// whole segment, so a lookup by name never has two candidates. A second "=" in an item also fails,
// because values cannot contain it.
std::optional<std::vector<std::pair<std::string, std::string>>> parse_params(std::string_view segment) {
  std::vector<std::pair<std::string, std::string>> params;
  for (const auto item : split_text(segment, ',')) {
    const auto eq = item.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    const auto name = item.substr(0, eq);
    const auto value = item.substr(eq + 1);
    if (!is_name(name) || !all_of_class(value, is_value_char)) return std::nullopt;
    const bool repeated = std::any_of(params.begin(), params.end(), [&](const auto& p) { return p.first == name; });
    if (repeated) return std::nullopt;
    params.emplace_back(std::string(name), std::string(value));
  }
  return params;
}

}  // namespace

std::optional<std::uint32_t> parse_phc_decimal(std::string_view text) {
  const auto value = parse_canonical_decimal(text);
  if (!value || *value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

// The pointer refers into params, so it is valid only while this object lives and its list is
// unchanged. Null means the name is absent.
const std::string* PhcString::param(std::string_view name) const {
  for (const auto& [key, value] : params) {
    if (key == name) return &value;
  }
  return nullptr;
}

std::optional<std::vector<std::uint8_t>> decode_phc_base64(std::string_view text) {
  if (!std::all_of(text.begin(), text.end(), is_b64_char)) return std::nullopt;
  std::string padded(text);
  // Restores the padding that the strict decoder expects: 22 characters get two "=", 43 get one,
  // and a multiple of 4 gets none because of the outer remainder.
  padded.append((4 - padded.size() % 4) % 4, '=');
  return decode_base64_strict(padded);
}

std::optional<PhcString> parse_phc(std::string_view text) {
  if (text.empty() || text.front() != '$') return std::nullopt;
  const auto segments = split_text(text.substr(1), '$');
  if (!is_name(segments[0])) return std::nullopt;

  PhcString phc;
  phc.id = std::string(segments[0]);
  // Index of the next unread segment. Each optional part moves it on only when present, so the
  // order version, parameters, salt, hash is fixed.
  std::size_t next = 1;
  if (next < segments.size() && segments[next].starts_with("v=")) {
    phc.version = parse_phc_decimal(segments[next].substr(2));
    if (!phc.version) return std::nullopt;
    ++next;
  }
  // An "=" tells parameters from a salt, since a salt cannot contain that character.
  if (next < segments.size() && segments[next].find('=') != std::string_view::npos) {
    auto params = parse_params(segments[next]);
    if (!params) return std::nullopt;
    phc.params = std::move(*params);
    ++next;
  }
  if (next < segments.size()) {
    if (!all_of_class(segments[next], is_value_char)) return std::nullopt;
    phc.salt = std::string(segments[next]);
    ++next;
  }
  if (next < segments.size()) {
    // An empty last segment is refused, so a present hash always came from at least one character.
    phc.hash = segments[next].empty() ? std::nullopt : decode_phc_base64(segments[next]);
    if (!phc.hash) return std::nullopt;
    ++next;
  }
  // A segment left over, such as one after the hash, makes the text invalid.
  if (next != segments.size()) return std::nullopt;
  return phc;
}

namespace {

// Costs and sizes for new hashes only; verification reads its own from the stored string, so
// changing these leaves existing hashes verifiable.
constexpr std::uint32_t kMemoryKib = 19456;
constexpr std::uint32_t kPasses = 2;
constexpr std::uint32_t kLanes = 1;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;

std::optional<argon2_type> argon2_variant(std::string_view id) {
  if (id == "argon2id") return Argon2_id;
  if (id == "argon2i") return Argon2_i;
  if (id == "argon2d") return Argon2_d;
  return std::nullopt;
}

}  // namespace

Result<std::string> hash_password(std::string_view password) {
  const auto salt = TRY(random_bytes(kSaltBytes));
  // The length from argon2_encodedlen includes room for the terminating null, which the resize
  // after hashing cuts off. Only the encoded text is wanted, so the raw hash pointer is null.
  std::string encoded(argon2_encodedlen(kPasses, kMemoryKib, kLanes, kSaltBytes, kHashBytes, Argon2_id), '\0');
  const int rc = argon2_hash(kPasses, kMemoryKib, kLanes, password.data(), password.size(), salt.data(), salt.size(),
                             nullptr, kHashBytes, encoded.data(), encoded.size(), Argon2_id, ARGON2_VERSION_13);
  if (rc != ARGON2_OK) return fail(argon2_error_message(rc));
  encoded.resize(std::strlen(encoded.c_str()));
  return encoded;
}

bool verify_password(const PhcString& stored, std::string_view password) {
  const auto variant = argon2_variant(stored.id);
  if (!variant) return false;
  const auto version = stored.version.value_or(ARGON2_VERSION_10);
  if (version != ARGON2_VERSION_10 && version != ARGON2_VERSION_13) return false;
  // An extra parameter cannot be passed to the computation below, so it gives false instead of
  // being ignored.
  for (const auto& [name, value] : stored.params) {
    if (name != "m" && name != "t" && name != "p") return false;
  }
  const auto* m = stored.param("m");
  const auto* t = stored.param("t");
  const auto* p = stored.param("p");
  // Parsing allows a string without parameters, salt or hash, but all of them are needed to
  // recompute.
  if (!m || !t || !p || !stored.salt || !stored.hash) return false;
  const auto memory = parse_phc_decimal(*m);
  const auto passes = parse_phc_decimal(*t);
  const auto lanes = parse_phc_decimal(*p);
  const auto salt = decode_phc_base64(*stored.salt);
  if (!memory || !passes || !lanes || !salt) return false;

  // The output length follows the stored hash, because Argon2 mixes the length into its result: a
  // 16-byte hash is not the first half of a 32-byte one. It also gives the comparison two buffers
  // of equal size.
  std::vector<std::uint8_t> computed(stored.hash->size());
  // libargon2 refuses out-of-range parameters, salt and hash lengths with an error code.
  const int rc = argon2_hash(*passes, *memory, *lanes, password.data(), password.size(), salt->data(), salt->size(),
                             computed.data(), computed.size(), nullptr, 0, *variant, static_cast<argon2_version>(version));
  if (rc != ARGON2_OK) return false;
  return CRYPTO_memcmp(computed.data(), stored.hash->data(), computed.size()) == 0;
}

}  // namespace tessoly::store
