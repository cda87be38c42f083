#pragma once
// The stored copy of the sync access token, sealed for this operating-system user on this machine:
// AES-256-GCM under a key kept by the desktop's Secret Service, or, without one, under a key from
// a file only this user can read (outside the data folder, so never in a backup) mixed with the
// machine id. The sealed bytes name which key sealed them.
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace tessoly::sync {

// The sealed token as standard Base64; fails rather than ever yielding the token in the clear.
Result<std::string> protect_token(std::string_view token);

// The token back; nullopt when the text is not Base64 or does not unseal for this user here.
std::optional<std::string> unprotect_token(std::string_view stored);

}  // namespace tessoly::sync
