/*
 * Turns the update manifest's JSON text into a Release and refuses the whole manifest at the first
 * field that is missing, mistyped or malformed. The strings are collected first and then checked
 * by the version, address and signature parsers.
 */
#include "update/manifest.hpp"

#include "common/json.hpp"
#include "update/minisign.hpp"
#include "update/semver.hpp"
#include "update/transfer.hpp"

namespace tessoly::update {
namespace {

constexpr const char* kBadManifestMessage = "更新清单格式无效";

// Expects a JSON object, which parse_manifest has established before the first call.
Result<std::string> required_text(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return fail(std::string(kBadManifestMessage) + "：缺少 " + key);
  return found->get<std::string>();
}

Result<std::optional<std::string>> optional_text(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::optional<std::string>();
  if (!found->is_string()) return fail(std::string(kBadManifestMessage) + "：" + key + " 不是文本");
  return std::optional<std::string>(found->get<std::string>());
}

}  // namespace

Result<Release> parse_manifest(std::string_view text) {
  const auto json = parse_json(text);
  if (!json || !json->is_object()) return fail(kBadManifestMessage);
  Release release;
  release.version = TRY(required_text(*json, "version"));
  release.notes = TRY(optional_text(*json, "notes"));
  release.pub_date = TRY(optional_text(*json, "pub_date"));
  release.url = TRY(required_text(*json, "url"));
  release.signature = TRY(required_text(*json, "signature"));
  // These calls only check the form: their results are dropped and the Release keeps the original
  // strings. No key or package is involved yet, so a signature that parses here has still to pass
  // verify_signature.
  TRY(parse_semver(release.version));
  TRY_VOID(check_transfer_url(release.url));
  TRY(parse_signature(release.signature));
  return release;
}

}  // namespace tessoly::update
