#pragma once
// The error of every sync operation: a code that decides how the status reacts, and the message the
// user sees.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace tessoly::sync {

struct SyncError {
  std::string code;
  std::string message;
  std::optional<std::int64_t> server_time;  // the service's clock (Unix ms), when an error reply carried it

  bool operator==(const SyncError&) const = default;
};

template <typename T>
using SyncResult = std::expected<T, SyncError>;

inline constexpr const char* kLocalErrorCode = "local_error";
inline constexpr const char* kNetworkErrorCode = "network_error";

// A failure found by the client itself.
inline std::unexpected<SyncError> local_sync_error(std::string message) {
  return std::unexpected<SyncError>(SyncError{kLocalErrorCode, std::move(message), std::nullopt});
}

}  // namespace tessoly::sync

// Like TRY, for an expression yielding a Result (message only) inside a SyncResult function: the
// message becomes a local_error.
#define TRY_LOCAL(expr)                                                                  \
  ({                                                                                     \
    auto&& tessoly_try_local_ = (expr);                                                  \
    if (!tessoly_try_local_) return ::tessoly::sync::local_sync_error(std::move(tessoly_try_local_).error()); \
    std::move(tessoly_try_local_).value();                                               \
  })

// Propagates the SyncError of an expression yielding a SyncResult; evaluates to its value.
#define TRY_SYNC(expr)                                                                   \
  ({                                                                                     \
    auto&& tessoly_try_sync_ = (expr);                                                   \
    if (!tessoly_try_sync_) return std::unexpected(std::move(tessoly_try_sync_).error()); \
    std::move(tessoly_try_sync_).value();                                                \
  })
