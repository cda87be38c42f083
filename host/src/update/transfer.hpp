#pragma once
// HTTP GET of the manifest and the package through libcurl.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace tessoly::update {

// Only HTTPS (certificates verified), or plain HTTP to a loopback host (127.0.0.0/8, localhost,
// [::1]); everything else is refused before any request.
Status check_transfer_url(std::string_view url);

struct TransferObserver {
  std::function<void(std::optional<std::uint64_t> content_length)> on_start;  // once, before the first chunk
  std::function<void(std::size_t chunk_length)> on_chunk;                      // per chunk of the body
};

inline constexpr const char* kResponseTooLargeMessage = "更新服务器返回的内容过大，已停止下载";

// The body of a successful (2xx) answer of at most `max_bytes`: a longer one, announced or not, is
// refused as soon as it passes the limit. Network failures read "error sending request for url
// (...)" followed by libcurl's text, so the page can tell them from other failures.
Result<std::vector<std::uint8_t>> fetch(const std::string& url, std::chrono::milliseconds timeout, std::uint64_t max_bytes,
                                        const TransferObserver* observer = nullptr);

}  // namespace tessoly::update
