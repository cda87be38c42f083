/*
 * Checks the text helpers that trim, count, lower-case, validate, split and parse numbers. They
 * work on UTF-8 by code point rather than by byte where that matters, and the tables concentrate
 * on the edges: empty text, ill-formed bytes and the largest 64-bit number.
 */
#include "common/text.hpp"

#include <gtest/gtest.h>

namespace tessoly {
namespace {

TEST(TrimUnicode, RemovesUnicodeWhiteSpaceAtBothEnds) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  };
  // Trimming must cope with bytes that are not UTF-8: "\xff" is kept while the blanks around it
  // go.
  const Case cases[] = {
      {"ascii blanks", "  abc \t\n", "abc"},
      {"ideographic space", "\u3000名字\u3000", "名字"},
      {"no-break and em spaces", "\u00a0\u2003x\u2003", "x"},
      {"inner space kept", " a b ", "a b"},
      {"only white space", " \u3000\t", ""},
      {"zero-width space is not white space", "\u200bx", "\u200bx"},
      {"empty", "", ""},
      {"ill-formed bytes kept", " \xff ", "\xff"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_unicode(c.input), c.expected) << c.name;
}

TEST(ScalarCount, CountsScalarsNotBytes) {
  EXPECT_EQ(scalar_count(""), 0u);
  EXPECT_EQ(scalar_count("ab"), 2u);
  EXPECT_EQ(scalar_count("中文"), 2u);
  EXPECT_EQ(scalar_count("😀"), 1u);
  // The letter and its combining accent look like one character but are two scalars, so limits
  // based on this count see 2.
  EXPECT_EQ(scalar_count("e\u0301"), 2u);
}

TEST(LowerUnicode, AppliesFullLowerCaseMapping) {
  // Full mapping can lengthen text: "İ" becomes "i" followed by a combining dot.
  EXPECT_EQ(lower_unicode("İSTANBUL"), "i\u0307stanbul");
  EXPECT_EQ(lower_unicode("ÄÖÜ Abc 中文"), "äöü abc 中文");
  // The result depends on position: the sigma ending the word becomes "ς", the first one "σ".
  EXPECT_EQ(lower_unicode("ΣΑΣ"), "σας");
}

TEST(IsValidUtf8, RejectsIllFormedBytes) {
  EXPECT_TRUE(is_valid_utf8("中文 ok"));
  EXPECT_FALSE(is_valid_utf8("\xc3"));
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // a surrogate
}

TEST(SplitText, KeepsEmptyPartsAndTextWithoutSeparator) {
  struct Case {
    const char* name;
    std::string_view input;
    std::vector<std::string_view> expected;
  };
  // There is always one part more than there are separators, so the four dots in ".a..b." give
  // five parts, three of them empty.
  const Case cases[] = {
      {"no separator", "abc", {"abc"}},
      {"empty text", "", {""}},
      {"empty parts at both ends and inside", ".a..b.", {"", "a", "", "b", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_text(c.input, '.'), c.expected) << c.name;
}

TEST(ParseCanonicalDecimal, AcceptsOnlyTheCanonicalSpelling) {
  struct Case {
    const char* name;
    std::string_view input;
    std::optional<std::uint64_t> expected;
  };
  // Each number has a single accepted spelling, and 18446744073709551616 is refused rather than
  // wrapped to 0.
  const Case cases[] = {
      {"zero", "0", 0},
      {"largest 64-bit value", "18446744073709551615", 18446744073709551615u},
      {"beyond 64 bits", "18446744073709551616", std::nullopt},
      {"leading zero", "01", std::nullopt},
      {"sign", "+1", std::nullopt},
      {"inner space", "1 2", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_canonical_decimal(c.input), c.expected) << c.name;
}

}  // namespace
}  // namespace tessoly
