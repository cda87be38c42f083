/*
 * Keeps one token key in the desktop's Secret Service, stored as Base64 text. A lookup always
 * comes first; a random key is made and stored when nothing is found and the caller passed
 * `create`. An empty optional means no key exists yet, while a missing bus, a service error or a
 * damaged item is a failure.
 */
#include <libsecret/secret.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/base64.hpp"
#include "common/random.hpp"
#include "sync/token_keys.hpp"

namespace tessoly::sync {
namespace {

// Static, so the pointer handed to libsecret stays valid. The entry with a null name ends the
// attribute list.
const SecretSchema* key_schema() {
  static const SecretSchema schema = {
      TESSOLY_APP_IDENTIFIER ".SyncTokenKey",
      SECRET_SCHEMA_NONE,
      {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// Lookup and store must use the same value, or a stored key is no longer found.
constexpr const char* kPurpose = "sync-token-key";

// Only a bus that the session names; GLib would otherwise try to launch one.
bool session_bus_named() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && address[0] != '\0') return true;
  const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
  // The error_code overload keeps `exists` from throwing; a path that can't be examined counts as
  // no bus.
  std::error_code ignored;
  return runtime_dir != nullptr && runtime_dir[0] == '/' &&
         std::filesystem::exists(std::filesystem::path(runtime_dir) / "bus", ignored);
}

// Takes ownership of `error`, so the text is copied before the free.
std::string take_error(GError* error) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : "Secret Service unavailable";
  if (error != nullptr) g_error_free(error);
  return text;
}

}  // namespace

Result<std::optional<TokenKey>> secret_service_token_key(bool create) {
  if (!session_bus_named()) return fail("no session bus");
  GError* error = nullptr;
  gchar* stored = secret_password_lookup_sync(key_schema(), nullptr, &error, "purpose", kPurpose, nullptr);
  // Null from the lookup means both "no match" and "failed"; `error` tells them apart, so it is
  // tested first.
  if (error != nullptr) return fail(take_error(error));
  if (stored != nullptr) {
    auto key = decode_base64_strict(stored);
    secret_password_free(stored);
    // Fails even with `create` set, so an unreadable item is not overwritten by a new key.
    if (!key || key->size() != kTokenKeySize) return fail("damaged key in the Secret Service");
    return std::optional<TokenKey>(std::move(*key));
  }
  if (!create) return std::optional<TokenKey>();
  TokenKey key = TRY(random_bytes(kTokenKeySize));
  const std::string text = encode_base64(key);
  const gboolean stored_ok = secret_password_store_sync(key_schema(), SECRET_COLLECTION_DEFAULT, "Tessoly sync token key",
                                                        text.c_str(), nullptr, &error, "purpose", kPurpose, nullptr);
  if (!stored_ok || error != nullptr) return fail(take_error(error));
  return std::optional<TokenKey>(std::move(key));
}

}  // namespace tessoly::sync
