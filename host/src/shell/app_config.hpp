#pragma once
// The application configuration: built once at start-up, immutable afterwards.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "shell/asset_store.hpp"

namespace tessoly::shell {

struct SemanticVersion {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre_release;  // without the "-"
  std::string build;        // without the "+"
  std::string text;         // as written
};

// The program's own version, read by update/semver.hpp's parser (the one of the update check),
// with its parts kept as written.
Result<SemanticVersion> parse_semantic_version(std::string_view text);

struct WindowConfig {
  std::string label = "main";
  std::string page = "index.html";
  std::string title = "Tessoly";
  int width = 1360, height = 900;
  int min_width = 1100, min_height = 720;
  bool maximized = true;
  bool resizable = true;
  bool devtools = false;  // on only in a test build
};

struct UpdaterConfig {
  std::string endpoint;    // the manifest's address
  std::string public_key;  // Base64 of the minisign public-key file
};

struct AppConfig {
  // Build settings, shared with the launcher and the package (host/packaging).
  std::string product_name = TESSOLY_PRODUCT_NAME;
  std::string package_name = TESSOLY_PACKAGE_NAME;  // the program file, the launcher, the window's class
  std::string description = TESSOLY_PACKAGE_DESCRIPTION;
  std::string authors = TESSOLY_PACKAGE_AUTHOR;
  std::string identifier;  // names the application-data folder
  SemanticVersion version;
  WindowConfig window;
  UpdaterConfig updater;
  AssetStore assets;
  bool automation_allowed = false;  // WebDriver may drive the window (test build only)
};

// The configuration of this build; fails when a built-in setting does not parse.
Result<AppConfig> build_app_config(AssetStore assets);

}  // namespace tessoly::shell
