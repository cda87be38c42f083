/*
 * Builds the shell's AppConfig from build-time macros and splits a version string into its parts.
 * A version that update::parse_semver refuses makes build_app_config return that error, so no
 * configuration carries an unparsed version. Environment variables are read only when
 * TESSOLY_SHELL_TEST_BUILD is defined.
 */
#include "shell/app_config.hpp"

#include <cstdlib>

#include "update/semver.hpp"

namespace tessoly::shell {

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
  const auto parsed = update::parse_semver(text);
  if (!parsed) return fail("invalid version \"" + std::string(text) + "\"");
  SemanticVersion version;
  version.major = parsed->major;
  version.minor = parsed->minor;
  version.patch = parsed->patch;
  version.text = std::string(text);
  std::string_view rest = text;
  // The build part is cut off before the search for '-', because it may hold hyphens itself:
  // "1.2.0+a-b" gives build "a-b" and no pre-release, while "1.2.0-rc-1+7" gives build "7" and
  // pre-release "rc-1".
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    version.build = std::string(rest.substr(plus + 1));
    rest = rest.substr(0, plus);
  }
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) version.pre_release = std::string(rest.substr(dash + 1));
  return version;
}

Result<AppConfig> build_app_config(AssetStore assets) {
  AppConfig config{.identifier = TESSOLY_APP_IDENTIFIER,
                   .version = TRY(parse_semantic_version(TESSOLY_VERSION)),
                   .window = {},
                   .updater = {TESSOLY_UPDATER_ENDPOINT, TESSOLY_UPDATER_PUBKEY},
                   .assets = assets};
#ifdef TESSOLY_SHELL_TEST_BUILD
  // TESSOLY_E2E_NO_DEVTOOLS gives the tests the window of a release build's page.
  config.window.devtools = std::getenv("TESSOLY_E2E_NO_DEVTOOLS") == nullptr;
  config.automation_allowed = true;
  // The end-to-end tests point the updater at a loopback server and a key of their own.
  if (const char* endpoint = std::getenv("TESSOLY_E2E_UPDATER_ENDPOINT")) config.updater.endpoint = endpoint;
  if (const char* key = std::getenv("TESSOLY_E2E_UPDATER_PUBKEY")) config.updater.public_key = key;
#endif
  return config;
}

}  // namespace tessoly::shell
