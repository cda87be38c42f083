/*
 * Runs a strict Base64 decoder over a table of texts, each paired with its decoded bytes or with
 * nullopt where decoding must be refused. A single parameterised test body handles both outcomes,
 * and the row's name becomes part of the test's name.
 */
#include "common/base64.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tessoly {
namespace {

struct Base64Case {
  const char* name;
  std::string text;
  std::optional<std::string> decoded;  // nullopt: refused
  // GoogleTest finds this overload when it prints a parameter. Printing the name keeps raw NUL and
  // high bytes out of the test output.
  friend void PrintTo(const Base64Case& row, std::ostream* out) { *out << row.name; }
};

class Base64Strict : public ::testing::TestWithParam<Base64Case> {};

TEST_P(Base64Strict, DecodesOnlyCanonicalText) {
  const auto& row = GetParam();
  const auto bytes = decode_base64_strict(row.text);
  if (!row.decoded) {
    EXPECT_FALSE(bytes) << row.text;
    return;
  }
  ASSERT_TRUE(bytes) << row.text;
  // std::string compares by length and content, so a decoded zero byte counts like any other.
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), *row.decoded);
}

// Unused bits before the padding must be zero: "Zg==" is the canonical form of "f", while "Zh=="
// sets one of the four spare bits. Texts containing NUL need an explicit length, or they would end
// there.
INSTANTIATE_TEST_SUITE_P(
    Table, Base64Strict,
    ::testing::Values(
        Base64Case{"Empty", "", std::string()}, Base64Case{"NoPadding", "Zm9v", std::string("foo")},
        Base64Case{"TwoPadsEndOneByte", "Zm9vYg==", std::string("foob")},
        Base64Case{"OnePadEndsTwoBytes", "Zm9vYmE=", std::string("fooba")},
        Base64Case{"PlusAndSlash", "+/+/", std::string("\xfb\xff\xbf")},
        Base64Case{"AllBytes", "AP8=", std::string("\x00\xff", 2)},
        Base64Case{"MissingPadding", "Zm9vYg", std::nullopt},
        Base64Case{"ThreePads", "Z===", std::nullopt}, Base64Case{"PaddedToWrongLength", "Zg=", std::nullopt},
        Base64Case{"OnlyPadding", "====", std::nullopt},
        Base64Case{"PaddingInTheMiddle", "Zg==Zm9v", std::nullopt},
        Base64Case{"PaddingBeforeData", "Z=9v", std::nullopt},
        Base64Case{"NonZeroBitsBeforeTwoPads", "Zh==", std::nullopt},
        Base64Case{"NonZeroBitsBeforeOnePad", "Zm9=", std::nullopt},
        Base64Case{"UrlSafeAlphabet", "-_-_", std::nullopt}, Base64Case{"Space", "Zm9v Zm9v", std::nullopt},
        Base64Case{"LineBreak", "Zm9v\nZm9v", std::nullopt},
        Base64Case{"TrailingNewline", "Zm9v\n", std::nullopt},
        Base64Case{"NulByte", std::string("Zm9\0", 4), std::nullopt},
        Base64Case{"HighByte", "Zm9\xc3", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessoly
