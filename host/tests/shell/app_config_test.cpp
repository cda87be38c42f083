/*
 * Checks version parsing and the configuration that is built from the embedded assets. The version
 * table covers accepted and refused forms, and the configuration tests compare against fixed
 * values and build macros. Some expectations depend on TESSOLY_SHELL_TEST_BUILD, so one run covers
 * only one side of those branches.
 */
#include "shell/app_config.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

namespace tessoly::shell {
namespace {

// Leading zeros are refused in the core numbers and in numeric pre-release parts, while a hyphen
// within the pre-release is allowed, as in rc-1. The twenty-digit major version exceeds the 64-bit
// maximum and must be refused, not wrapped.
TEST(SemanticVersion, Parses) {
  struct Case {
    const char* text;
    bool valid;
    std::uint64_t major, minor, patch;
    const char* pre_release;
  };
  const std::vector<Case> cases{
      {"0.7.16", true, 0, 7, 16, ""},
      {"1.2.3-beta.1+build.5", true, 1, 2, 3, "beta.1"},
      {"10.0.0-rc-1", true, 10, 0, 0, "rc-1"},
      {"1.2", false, 0, 0, 0, ""},
      {"1.2.3.4", false, 0, 0, 0, ""},
      {"01.2.3", false, 0, 0, 0, ""},
      {"1.2.3-01", false, 0, 0, 0, ""},
      {"1.2.3-", false, 0, 0, 0, ""},
      {"v1.2.3", false, 0, 0, 0, ""},
      {"1.2.x", false, 0, 0, 0, ""},
      {"99999999999999999999.0.0", false, 0, 0, 0, ""},
  };
  for (const auto& c : cases) {
    const auto version = parse_semantic_version(c.text);
    // Fatal, because the lines below dereference the result.
    ASSERT_EQ(version.has_value(), c.valid) << c.text;
    // Refused rows carry only placeholder numbers, so there is nothing more to compare.
    if (!c.valid) continue;
    EXPECT_EQ(version->major, c.major) << c.text;
    EXPECT_EQ(version->minor, c.minor) << c.text;
    EXPECT_EQ(version->patch, c.patch) << c.text;
    EXPECT_EQ(version->pre_release, c.pre_release) << c.text;
    // The full input is kept, including the build part that pre_release leaves out: "+build.5" is
    // found only here.
    EXPECT_EQ(version->text, c.text);
  }
}

TEST(AppConfig, TheBuiltConfiguration) {
  const auto config = build_app_config(AssetStore(embedded_assets()));
  ASSERT_TRUE(config.has_value()) << config.error();
  EXPECT_EQ(config->product_name, "Tessoly");
  EXPECT_EQ(config->package_name, "tessoly-desktop");
  EXPECT_EQ(config->description, "Tessoly桌面客户端");
  EXPECT_FALSE(config->authors.empty());
  // A literal, so this line has to change together with the product version.
  EXPECT_EQ(config->version.text, "0.7.16");
  EXPECT_EQ(config->identifier, TESSOLY_APP_IDENTIFIER);
  const WindowConfig& window = config->window;
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.title, "Tessoly");
  EXPECT_EQ(window.page, "index.html");
  EXPECT_EQ(std::pair(window.width, window.height), std::pair(1360, 900));
  EXPECT_EQ(std::pair(window.min_width, window.min_height), std::pair(1100, 720));
  EXPECT_TRUE(window.maximized);
#ifdef TESSOLY_SHELL_TEST_BUILD
  EXPECT_TRUE(config->automation_allowed);
#else
  EXPECT_FALSE(config->automation_allowed) << "automation is for test builds only";
  EXPECT_FALSE(window.devtools) << "developer tools are for test builds only";
#endif
}

TEST(AppConfig, OnlyATestBuildTakesTheUpdaterFromTheEnvironment) {
  // Must be set before the configuration is built, since that call is what reads them in a test
  // build.
  setenv("TESSOLY_E2E_UPDATER_ENDPOINT", "http://127.0.0.1:9/tessoly/latest.json", 1);
  setenv("TESSOLY_E2E_UPDATER_PUBKEY", "a-test-key", 1);
  const auto config = build_app_config(AssetStore(embedded_assets()));
  // Cleared before the first assertion: a fatal failure returns at once and would leave the
  // variables set for later tests in the same process.
  unsetenv("TESSOLY_E2E_UPDATER_ENDPOINT");
  unsetenv("TESSOLY_E2E_UPDATER_PUBKEY");
  ASSERT_TRUE(config.has_value()) << config.error();
#ifdef TESSOLY_SHELL_TEST_BUILD
  EXPECT_EQ(config->updater.endpoint, "http://127.0.0.1:9/tessoly/latest.json");
  EXPECT_EQ(config->updater.public_key, "a-test-key");
#else
  // Elsewhere the variables have no effect and the values compiled in remain.
  EXPECT_EQ(config->updater.endpoint, TESSOLY_UPDATER_ENDPOINT);
  EXPECT_EQ(config->updater.public_key, TESSOLY_UPDATER_PUBKEY);
#endif
}

}  // namespace
}  // namespace tessoly::shell
