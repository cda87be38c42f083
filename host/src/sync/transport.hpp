#pragma once
// One HTTPS request to the sync service with a JSON body and a JSON reply, every failure turned into
// a SyncError. Nothing is kept between requests: each checks the origin again and makes its own client.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/json.hpp"
#include "sync/records.hpp"
#include "sync/sync_error.hpp"

namespace tessoly::sync {

enum class HttpMethod { Get, Post };

// The two areas of the service.
inline constexpr std::string_view kAccountBase = "/api/v1/auth";
inline constexpr std::string_view kSyncBase = "/api/v1/tessoly/sync";

// A token goes into the Authorization header as it is, so one holding a control character (CR or
// LF would start a header of the service's choosing) is refused where it is received and before
// it is sent.
inline constexpr const char* kUnusableTokenMessage = "同步服务返回的令牌无效，请重新登录同步账号";
bool token_fits_header(std::string_view token);

// The largest record whose every field the store bounds: an anniversary with four photos at their
// size limit, its title and notes at theirs with every character escaped (about 1.66 MB written).
// A task is smaller unless its notes pass the editor's 1,000 characters, which the store allows.
inline constexpr std::uint64_t kLargestChangeBytes = 1'700'000;
// A reply body over this (1,000 such changes, twice the page a pull asks for) is refused while it
// arrives, and an announced longer one before it does.
inline constexpr std::uint64_t kMaxReplyBytes = 1'000 * kLargestChangeBytes;
inline constexpr const char* kReplyTooLargeMessage = "同步服务返回的内容过大，已停止接收";
inline constexpr const char* kPullTooLongMessage = "同步服务返回的数据超过单次同步的上限，已停止同步";

// The client's process-wide set-up; start-up calls it before other threads exist, and every
// request calls it again (a no-op after the first).
void init_sync_transport();

// The reply as a JSON value (a 204 reply counts as null). An empty token sends no Authorization.
SyncResult<Json> send_sync_request(HttpMethod method, std::string_view base, std::string_view path,
                                   std::string_view token, const std::optional<Json>& body);

// The same with a body already written as compact JSON text.
SyncResult<Json> send_sync_request_text(HttpMethod method, std::string_view base, std::string_view path,
                                        std::string_view token, const std::optional<std::string>& body);

// The same request with the 2xx reply read as a record.
SyncResult<InitializationStatus> fetch_initialization_status(HttpMethod method, std::string_view base,
                                                             std::string_view path, std::string_view token,
                                                             const std::optional<Json>& body);
// What one pull may still take in: bytes of page bodies and JSON values read from them.
struct PullAllowance {
  std::uint64_t bytes = 0;
  std::uint64_t values = 0;
};

// A page is refused past kMaxReplyBytes or kMaxPageValues (kReplyTooLargeMessage). When `left` is
// given, the page counts against it too, and one that would pass it is refused as it arrives
// (kPullTooLongMessage).
SyncResult<PullPage> fetch_pull_page(std::string_view path, std::string_view token, PullAllowance* left = nullptr);

// A 2xx reply whose body holds an "error" object is a failure all the same: that error, read as
// an error reply is.
std::optional<SyncError> error_in_success_reply(const Json& body);

// Tests shorten the 30-second limit of a request; nullopt restores it.
void set_sync_time_limit_for_testing(std::optional<std::chrono::milliseconds> limit);
// Tests lower the reply limit; nullopt restores it.
void set_sync_reply_limit_for_testing(std::optional<std::uint64_t> max_bytes);

}  // namespace tessoly::sync
