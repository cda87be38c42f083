/*
 * Draws 200 ids and checks each one against the lowercase version 4 shape, then uses a set to show
 * that none of them repeats.
 */
#include "common/uuid.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace tessoly {
namespace {

TEST(NewUuidText, IsLowercaseVersion4WithVariantBits) {
  const std::regex shape("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const auto id = new_uuid_text();
    ASSERT_EQ(id.size(), 36u);
    EXPECT_TRUE(std::regex_match(id, shape)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
}  // namespace tessoly
