/*
 * Trims, counts, validates, lower-cases and splits UTF-8 text, and reads decimals. The trimming,
 * counting and validating functions walk the text through two helpers that step one scalar forward
 * or back and report ill-formed bytes as a negative value. Positions are 32-bit because ICU's
 * interfaces use that type, so text lengths must fit in it.
 */
#include "common/text.hpp"

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <memory>

namespace tessoly {
namespace {

// Decodes one scalar at `pos`; returns U_SENTINEL (<0) for ill-formed input and advances past it.
UChar32 next_scalar(std::string_view text, int32_t& pos) {
  UChar32 c;
  // The macro moves pos forward even on ill-formed input, so the loops built on it end.
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), pos, static_cast<int32_t>(text.size()), c);
  return c;
}

UChar32 previous_scalar(std::string_view text, int32_t& pos) {
  UChar32 c;
  U8_PREV(reinterpret_cast<const uint8_t*>(text.data()), 0, pos, c);
  return c;
}

// The sign test keeps the ill-formed marker from counting as white space, so trimming stops at a
// broken byte and keeps it.
bool is_space(UChar32 c) { return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); }

}  // namespace

std::string trim_unicode(std::string_view text) {
  const auto size = static_cast<int32_t>(text.size());
  int32_t begin = 0;
  while (begin < size) {
    // The step is tried on a copy, so the first character that is not white space stays in the
    // result.
    int32_t next = begin;
    if (!is_space(next_scalar(text, next))) break;
    begin = next;
  }
  int32_t end = size;
  // Stopping at begin keeps the two scans from crossing when the text is all white space.
  while (end > begin) {
    int32_t previous = end;
    if (!is_space(previous_scalar(text, previous))) break;
    end = previous;
  }
  return std::string(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

bool is_blank(std::string_view text) { return trim_unicode(text).empty(); }

std::size_t scalar_count(std::string_view text) {
  std::size_t count = 0;
  int32_t pos = 0;
  while (pos < static_cast<int32_t>(text.size())) {
    next_scalar(text, pos);
    ++count;
  }
  return count;
}

bool is_valid_utf8(std::string_view text) {
  int32_t pos = 0;
  while (pos < static_cast<int32_t>(text.size())) {
    if (next_scalar(text, pos) < 0) return false;
  }
  return true;
}

std::string lower_unicode(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", U_FOLD_CASE_DEFAULT, &status),
                                                           &ucasemap_close);
  if (U_FAILURE(status)) return std::string(text);
  // Lower-casing can lengthen the text, so the first buffer is generous; the second attempt covers
  // a result that still does not fit.
  std::string out(text.size() * 3 + 4, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    status = U_ZERO_ERROR;
    const int32_t written = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()),
                                                 text.data(), static_cast<int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      // On overflow ICU returns the length it needs, so the next attempt has room for that and a
      // terminator.
      out.assign(static_cast<std::size_t>(written) + 1, '\0');
      continue;
    }
    if (U_FAILURE(status)) return std::string(text);
    out.resize(static_cast<std::size_t>(written));
    return out;
  }
  return std::string(text);
}

std::vector<std::string_view> split_text(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    const auto end = text.find(separator);
    // The parts are views into the caller's text, which must outlive them. "a,,b" gives "a", ""
    // and "b"; empty text gives one empty part.
    parts.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return parts;
    text.remove_prefix(end + 1);
  }
}

std::optional<std::uint64_t> parse_canonical_decimal(std::string_view text) {
  // A lone "0" passes, while "007" does not.
  if (text.empty() || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Digits alone can still overflow: 18446744073709551616 is one above the largest value and is
  // refused here.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace tessoly
