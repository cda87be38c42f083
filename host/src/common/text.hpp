#pragma once
// Unicode-aware text helpers: limits count scalar values, trimming removes Unicode white space.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessoly {

// Removes Unicode white space (U+3000 included) from both ends of UTF-8 text.
std::string trim_unicode(std::string_view text);

// True when the text is empty after trimming.
bool is_blank(std::string_view text);

// Number of Unicode scalar values; an ill-formed byte counts as one.
std::size_t scalar_count(std::string_view text);

// Full Unicode lower-case mapping (locale-independent, "İ" becomes "i̇").
std::string lower_unicode(std::string_view text);

// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// The parts between the separators, empty ones included; text without the separator is one part.
std::vector<std::string_view> split_text(std::string_view text, char separator);

// An unsigned decimal in its one canonical spelling: ASCII digits only, no sign, no leading zero.
// nullopt for anything else or a value beyond 64 bits.
std::optional<std::uint64_t> parse_canonical_decimal(std::string_view text);

}  // namespace tessoly
