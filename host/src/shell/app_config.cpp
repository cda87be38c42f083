#include "shell/app_config.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <ranges>

namespace tessoly::shell {
namespace {

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

Result<std::uint64_t> numeric_part(std::string_view part, std::string_view whole) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (!all_digits(part) || (part.size() > 1 && part[0] == '0') || error != std::errc{} ||
      end != part.data() + part.size()) {
    return fail("invalid version \"" + std::string(whole) + "\"");
  }
  return value;
}

// Dot-separated identifiers; numeric ones without leading zeros when `numeric_rule` holds.
bool valid_identifiers(std::string_view text, bool numeric_rule) {
  if (text.empty()) return false;
  for (auto piece : std::views::split(text, '.')) {
    const std::string_view id(piece.begin(), piece.end());
    if (id.empty() || !std::ranges::all_of(id, is_identifier_char)) return false;
    if (numeric_rule && all_digits(id) && id.size() > 1 && id[0] == '0') return false;
  }
  return true;
}

}  // namespace

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion version;
  version.text = std::string(text);
  const auto invalid = [&] { return fail("invalid version \"" + std::string(text) + "\""); };
  std::string_view rest = text;
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    version.build = std::string(rest.substr(plus + 1));
    if (!valid_identifiers(version.build, false)) return invalid();
    rest = rest.substr(0, plus);
  }
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    version.pre_release = std::string(rest.substr(dash + 1));
    if (!valid_identifiers(version.pre_release, true)) return invalid();
    rest = rest.substr(0, dash);
  }
  std::uint64_t* targets[] = {&version.major, &version.minor, &version.patch};
  std::size_t index = 0;
  for (auto piece : std::views::split(rest, '.')) {
    if (index == 3) return invalid();
    *targets[index++] = TRY(numeric_part(std::string_view(piece.begin(), piece.end()), text));
  }
  if (index != 3) return invalid();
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
