#pragma once
// Every fallible operation returns Result<T>; the error is the user-facing message. Where a caller
// must tell failures apart, the error keeps its cause beside that text and converts to it (a
// statement's DbError in store/sqlite.hpp), so TRY carries the same words on.
#include <expected>
#include <string>

namespace tessoly {

template <typename T>
using Result = std::expected<T, std::string>;

using Status = Result<void>;

inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}

}  // namespace tessoly

// Propagates the error of an expression yielding a Result; evaluates to its value.
#define TRY(expr)                                                        \
  ({                                                                     \
    auto&& tessoly_try_result_ = (expr);                                 \
    if (!tessoly_try_result_) return ::tessoly::fail(std::move(tessoly_try_result_).error()); \
    std::move(tessoly_try_result_).value();                              \
  })

#define TRY_VOID(expr)                                                   \
  do {                                                                   \
    auto&& tessoly_try_result_ = (expr);                                 \
    if (!tessoly_try_result_) return ::tessoly::fail(std::move(tessoly_try_result_).error()); \
  } while (0)
