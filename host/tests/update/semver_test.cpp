/*
 * Runs parse_semver and the comparison operators of its result against two tables. The first holds
 * pairs of versions and says whether they rise or are equal in precedence; the second holds
 * strings the parser must refuse. Each row becomes a separate parameterised test, and both sides
 * go through the parser before they are compared.
 */
#include "update/semver.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tessoly::update {
namespace {

struct OrderCase {
  const char* name;
  // GoogleTest finds this by argument-dependent lookup; without it a row would be printed as raw
  // bytes.
  friend void PrintTo(const OrderCase& row, std::ostream* out) { *out << row.name; }
  const char* lower;
  const char* higher;  // equal to `lower` in precedence when `equal`
  bool equal = false;
};

// Several rows fail under plain text comparison: as text, 0.7.9 sorts above 0.7.16 and rc.2 above
// rc.10.
const std::vector<OrderCase> kOrderCases = {
    {"PatchDecides", "0.7.16", "0.7.17"},
    {"NumbersNotText", "0.7.9", "0.7.16"},
    {"MinorBeforePatch", "0.7.99", "0.8.0"},
    {"MajorBeforeMinor", "0.99.99", "1.0.0"},
    {"PreReleaseBelowRelease", "1.0.0-rc.1", "1.0.0"},
    {"NumericIdentifiersAsNumbers", "1.0.0-rc.2", "1.0.0-rc.10"},
    {"NumericBelowAlphanumeric", "1.0.0-1", "1.0.0-alpha"},
    {"LongerPreReleaseHigher", "1.0.0-alpha", "1.0.0-alpha.1"},
    {"BuildMetadataIgnored", "1.0.0+build.1", "1.0.0+build.2", true},
    {"Equal", "0.7.16", "0.7.16", true},
};

class SemVerOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(SemVerOrder, ComparesByPrecedence) {
  const auto& row = GetParam();
  const auto lower = parse_semver(row.lower);
  const auto higher = parse_semver(row.higher);
  ASSERT_TRUE(lower) << lower.error();
  ASSERT_TRUE(higher) << higher.error();
  if (row.equal) {
    EXPECT_TRUE(*lower == *higher);
  } else {
    // Both directions are asked, so < and > must agree on the pair.
    EXPECT_TRUE(*lower < *higher);
    EXPECT_TRUE(*higher > *lower);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, SemVerOrder, ::testing::ValuesIn(kOrderCases),
                         [](const auto& info) { return std::string(info.param.name); });

class SemVerRefused : public ::testing::TestWithParam<const char*> {};

TEST_P(SemVerRefused, IsAnError) {
  const auto version = parse_semver(GetParam());
  ASSERT_FALSE(version);
  EXPECT_EQ(version.error(), std::string("版本号格式无效：") + GetParam());
}

// Leading zeros are refused in the core and in numeric pre-release parts, spaces are not trimmed,
// and the last entry is 2^64, one more than 64 unsigned bits hold.
INSTANTIATE_TEST_SUITE_P(Table, SemVerRefused,
                         ::testing::Values("", "0.7", "0.7.16.1", "v0.7.16", "01.7.16", "0.7.16-", "0.7.16-rc..1",
                                           "0.7.16-01", "0.7.16+", "0.7.x", " 0.7.16", "0.7.16 ",
                                           "18446744073709551616.0.0"));

}  // namespace
}  // namespace tessoly::update
