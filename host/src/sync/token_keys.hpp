#pragma once
// The two sources of the 32-byte key that seals the stored sync token.
#include <cstdint>
#include <optional>
#include <vector>

#include "common/result.hpp"

namespace tessoly::sync {

using TokenKey = std::vector<std::uint8_t>;
inline constexpr std::size_t kTokenKeySize = 32;

// The key kept by the Secret Service, made and stored there on first need when `create`. Fails
// when the session has no Secret Service (no session bus is named: nothing is started for us).
Result<std::optional<TokenKey>> secret_service_token_key(bool create);

// HKDF-SHA256 of the random key in $XDG_CONFIG_HOME/<identifier>/sync-token.key (made with mode
// 0600 on first need when `create`) and the machine id.
Result<std::optional<TokenKey>> file_token_key(bool create);

}  // namespace tessoly::sync
