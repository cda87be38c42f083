/*
 * Carries one request from its checked origin to a typed value or a SyncError. request builds the
 * URL, perform runs the curl transfer, and judge turns status and body into JSON or an error;
 * exchange joins these steps for the ordinary calls. fetch_pull_page calls request itself, because
 * it needs its own byte limit and parses the page without a JSON tree, and it falls back on judge
 * for failed replies. The state shared between requests is curl's global set-up and the two test
 * overrides.
 */
#include "sync/transport.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <mutex>

#include "common/curl_body_limit.hpp"
#include "common/curl_ending.hpp"
#include "common/json_writer.hpp"
#include "sync/origin.hpp"
#include "sync/pull_page_reader.hpp"
#include "sync/run_abandon.hpp"

namespace tessoly::sync {
namespace {

constexpr std::chrono::milliseconds kTimeLimit{30'000};
// 0 stands for no override here and in reply_limit_override, so the built-in limits apply.
std::atomic<long> time_limit_override_ms{0};
std::atomic<std::uint64_t> reply_limit_override{0};

constexpr const char* kNetworkMessage = "无法连接同步服务，请检查网络后重试";
constexpr const char* kTooDeepMessage = "同步服务响应的数据嵌套层级过深，已拒绝接收";

struct EasyFree {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct HeadersFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

std::uint64_t reply_limit() {
  const std::uint64_t given = reply_limit_override.load();
  return given > 0 ? given : kMaxReplyBytes;
}

// curl holds a bare pointer to this object during the transfer, so it must stay in place until
// curl_easy_perform has returned.
struct BodySink {
  BodySink(CURL* easy, std::uint64_t max_bytes) : easy(easy), limit(max_bytes) {}
  CURL* easy;
  std::string body;
  CurlBodyLimit limit;
  bool sized = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& sink = *static_cast<BodySink*>(user);
  const std::size_t length = size * count;
  // Makes curl end the transfer with an error; perform then asks limit.passed whether the size was
  // the cause.
  if (!sink.limit.admit(length)) return CURL_WRITEFUNC_ERROR;
  if (!sink.sized) {
    // An announced length (within the limit, curl refused a larger one) is taken in one piece of
    // memory, without the copies of a growing buffer.
    sink.sized = true;
    // Stays -1 when the service announces no length, as with a chunked reply; the body then grows
    // by appending.
    curl_off_t announced = -1;
    if (curl_easy_getinfo(sink.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK && announced > 0) {
      sink.body.reserve(static_cast<std::size_t>(announced));
    }
  }
  sink.body.append(data, length);
  return length;
}

// Stops at the program's end, and a sync run's request when it is to give way.
int stop_request(void* user, curl_off_t a, curl_off_t b, curl_off_t c, curl_off_t d) {
  // A nonzero result makes curl_easy_perform return CURLE_ABORTED_BY_CALLBACK. perform asks
  // request_gives_way again to tell the two reasons apart.
  return stop_when_ending(user, a, b, c, d) != 0 || request_gives_way() ? 1 : 0;
}

// The status and the whole body; a body cut short (time limit, lost connection) is nullopt.
struct HttpReply {
  long status = 0;
  std::optional<std::string> body;
  bool too_large = false;  // stopped at its limit
};

Result<bool> append_header(std::unique_ptr<curl_slist, HeadersFree>& headers, const std::string& line) {
  curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
  if (grown == nullptr) return fail("无法初始化同步连接");
  // curl_slist_append usually returns the same head it was given. Without the release, reset would
  // free the very list it is about to own. When the append fails, the old list is untouched and
  // still owned.
  headers.release();
  headers.reset(grown);
  return true;
}

SyncResult<HttpReply> perform(HttpMethod method, const std::string& url, bool loopback_http, std::string_view token,
                              const std::optional<std::string>& body, std::uint64_t max_reply_bytes) {
  // Asked before anything is set up, so a run that is to give way does not start another request.
  if (request_gives_way()) return local_sync_error(kRunAbandonedMessage);
  init_sync_transport();
  std::unique_ptr<CURL, EasyFree> easy(curl_easy_init());
  if (!easy) return local_sync_error("无法初始化同步连接");
  CURL* e = easy.get();

  // Only our own headers; "Expect:" and "Content-Type:" with no value remove what curl would add.
  std::unique_ptr<curl_slist, HeadersFree> headers;
  // An empty token passes this check and then sends no Authorization header.
  if (!token_fits_header(token)) return local_sync_error(kUnusableTokenMessage);
  if (!token.empty()) TRY_LOCAL(append_header(headers, "Authorization: Bearer " + std::string(token)));
  TRY_LOCAL(append_header(headers, body ? "Content-Type: application/json" : "Content-Type:"));
  TRY_LOCAL(append_header(headers, "Expect:"));

  // CURLOPT_POSTFIELDS keeps the pointer and copies nothing, so this string has to outlive the
  // transfer. A POST without a body sends zero bytes.
  const std::string& body_text = body ? *body : std::string();
  const long limit = time_limit_override_ms.load();
  BodySink received(e, max_reply_bytes);
  // Every option is checked, since a request without, say, its certificate checks or its limit
  // must not go out. Redirects are not followed: a 3xx comes back as a reply and is judged a
  // failure. The time limit covers the whole transfer, not just the connection. NOPROGRESS has to
  // be 0, or curl would not call stop_request.
  bool ok = curl_easy_setopt(e, CURLOPT_URL, url.c_str()) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, loopback_http ? "http" : "https") == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, limit > 0 ? limit : static_cast<long>(kTimeLimit.count())) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_WRITEDATA, &received) == CURLE_OK &&
            received.limit.apply_to(e) &&
            curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, stop_request) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
  if (ok && loopback_http) ok = curl_easy_setopt(e, CURLOPT_PROXY, "") == CURLE_OK;  // never a proxy for loopback
  if (ok && method == HttpMethod::Post) {
    ok = curl_easy_setopt(e, CURLOPT_POST, 1L) == CURLE_OK &&
         curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_text.size())) == CURLE_OK &&
         curl_easy_setopt(e, CURLOPT_POSTFIELDS, body_text.c_str()) == CURLE_OK;
  } else if (ok) {
    ok = curl_easy_setopt(e, CURLOPT_HTTPGET, 1L) == CURLE_OK;
  }
  if (!ok) return local_sync_error("无法初始化同步连接");

  const CURLcode code = curl_easy_perform(e);
  // An abort at the program's end does not return here; it goes on below as a broken transfer.
  if (code == CURLE_ABORTED_BY_CALLBACK && request_gives_way()) return local_sync_error(kRunAbandonedMessage);
  HttpReply reply;
  // The status can be known although the transfer failed. A 200 whose body breaks off returns
  // status 200 and no body, which judge reports as an invalid format and not as a network error.
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &reply.status);
  reply.too_large = received.limit.passed(code);
  // Returned as a reply and not as an error, because the message depends on the caller:
  // fetch_pull_page may have lowered the limit itself.
  if (reply.too_large) return reply;
  // No status at all (connection, TLS, time limit, lost connection): the client's text is not kept.
  if (reply.status == 0) return std::unexpected(SyncError{kNetworkErrorCode, kNetworkMessage, std::nullopt});
  if (code == CURLE_OK) reply.body = std::move(received.body);
  return reply;
}

// The pointer leads into object, which must outlive it. A value that is not an object counts as
// having no members.
const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// The member of S, or of the body when S has no such member.
const Json* error_member(const Json& s, const Json& body, const char* key) {
  if (const Json* found = member(s, key)) return found;
  return member(body, key);
}

// Looks in the body first, then in S, then in the details of S, whereas code and message are
// sought in S first. The first member found ends the search, even if json_int64 cannot read it.
std::optional<std::int64_t> server_time_of(const Json& body, const Json& s) {
  const Json* found = member(body, "serverTime");
  if (found == nullptr) found = member(s, "serverTime");
  if (found == nullptr) {
    if (const Json* details = member(s, "details")) found = member(*details, "serverTime");
  }
  if (found == nullptr) return std::nullopt;
  return json_int64(*found);
}

// Accepts both a nested error object and a flat body. With
// {"error":{"code":"clock_skew"},"serverTime":5000} the code comes from the nested object, the
// time from the body, and the message is the default one, which finish_sync then replaces with the
// service's clock.
SyncError error_from_reply(long status, const Json& body) {
  const Json* error = member(body, "error");
  const Json& s = error != nullptr && error->is_object() ? *error : body;
  SyncError result;
  const Json* code = error_member(s, body, "code");
  // A code of the wrong type gets the default too; the body is not searched again for a better
  // one. The 401 default is what makes finish_sync ask for a new sign-in.
  result.code = code != nullptr && code->is_string() ? code->get<std::string>() : (status == 401 ? "token_expired" : "sync_error");
  const Json* message = error_member(s, body, "message");
  result.message = message != nullptr && message->is_string() ? message->get<std::string>() : "同步请求失败";
  result.server_time = server_time_of(body, s);
  return result;
}

std::optional<std::string> body_text(const std::optional<Json>& body) {
  if (!body) return std::nullopt;
  return dump_compact(*body);
}

// The request on the checked origin.
SyncResult<HttpReply> request(HttpMethod method, std::string_view base, std::string_view path, std::string_view token,
                              const std::optional<std::string>& body, std::uint64_t max_reply_bytes = reply_limit()) {
  auto origin = sync_service_origin();
  if (!origin) return local_sync_error(origin.error());
  const std::string url = *origin + std::string(base) + std::string(path);
  // The comparison ignores case. An http origin is treated as loopback: perform then permits only
  // http and bypasses any proxy, while all other origins are held to https.
  const bool loopback_http = origin->size() >= 5 && curl_strnequal(origin->c_str(), "http:", 5);
  return perform(method, url, loopback_http, token, body, max_reply_bytes);
}

SyncError not_json(long status, std::string_view path, JsonRefusal refusal = JsonRefusal::not_json) {
  if (refusal == JsonRefusal::too_deep) return SyncError{kLocalErrorCode, kTooDeepMessage, std::nullopt};
  if (refusal == JsonRefusal::too_many_values) return SyncError{kLocalErrorCode, kReplyTooLargeMessage, std::nullopt};
  // A 404 without readable JSON suggests a service that does not know the route. A 404 with a JSON
  // body does not come here; error_from_reply reads it.
  if (status == 404 && path.starts_with("/init/")) {
    return SyncError{kLocalErrorCode, "同步服务不支持首次上传恢复，请先升级同步服务", std::nullopt};
  }
  return SyncError{kLocalErrorCode, "同步服务响应格式无效", std::nullopt};
}

bool is_success(long status) { return status >= 200 && status < 300; }

// A reply up to its 2xx value; a 204 reply gives nullopt.
SyncResult<std::optional<Json>> judge(const HttpReply& reply, std::string_view path) {
  // The order matters: a reply stopped at its limit has no body, and a 204 need not have one, so
  // both must be settled before the body is asked for.
  if (reply.too_large) return local_sync_error(kReplyTooLargeMessage);
  if (reply.status == 204) return std::optional<Json>();
  if (!reply.body) return std::unexpected(not_json(reply.status, path));
  // Failed replies have to be JSON as well. A 502 with an HTML page therefore ends as an invalid
  // format under local_error, not as sync_error.
  auto value = read_json(*reply.body, kMaxPageValues);
  if (!value) return std::unexpected(not_json(reply.status, path, value.error()));
  if (is_success(reply.status)) return std::optional<Json>(std::move(*value));
  return std::unexpected(error_from_reply(reply.status, *value));
}

// Steps shared by every request up to the 2xx value; a 204 reply gives nullopt.
SyncResult<std::optional<Json>> exchange(HttpMethod method, std::string_view base, std::string_view path,
                                         std::string_view token, const std::optional<std::string>& body) {
  return judge(TRY_SYNC(request(method, base, path, token, body)), path);
}

// read gets the JSON value and returns something that tests false when the value is not a valid
// record. A 204 is an error here, as there is nothing to read.
template <typename T, typename Read>
SyncResult<T> exchange_record(HttpMethod method, std::string_view base, std::string_view path, std::string_view token,
                              const std::optional<Json>& body, Read read) {
  const auto value = TRY_SYNC(exchange(method, base, path, token, body_text(body)));
  if (!value) return local_sync_error("同步响应格式无效");
  auto record = read(*value);
  if (!record) return local_sync_error("同步服务响应数据无效");
  return std::move(*record);
}

}  // namespace

bool token_fits_header(std::string_view token) {
  // unsigned char matters: where char is signed, bytes from 0x80 up would be negative and fail the
  // test below 0x20. Tab is refused along with CR and LF.
  for (const unsigned char c : token) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

void init_sync_transport() {
  static std::once_flag once;
  // Threads that arrive during the first call wait until curl is set up.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

SyncResult<Json> send_sync_request(HttpMethod method, std::string_view base, std::string_view path,
                                   std::string_view token, const std::optional<Json>& body) {
  return send_sync_request_text(method, base, path, token, body_text(body));
}

SyncResult<Json> send_sync_request_text(HttpMethod method, std::string_view base, std::string_view path,
                                        std::string_view token, const std::optional<std::string>& body) {
  auto value = TRY_SYNC(exchange(method, base, path, token, body));
  return value ? std::move(*value) : Json(nullptr);
}

SyncResult<InitializationStatus> fetch_initialization_status(HttpMethod method, std::string_view base,
                                                             std::string_view path, std::string_view token,
                                                             const std::optional<Json>& body) {
  return exchange_record<InitializationStatus>(method, base, path, token, body, read_initialization_status_value);
}

SyncResult<PullPage> fetch_pull_page(std::string_view path, std::string_view token, PullAllowance* left) {
  // The smaller limit wins: with 5,000,000 bytes left in the pull, this page may take 5,000,000
  // although a single reply could be far larger.
  const std::uint64_t limit = left ? std::min(left->bytes, reply_limit()) : reply_limit();
  const HttpReply reply = TRY_SYNC(request(HttpMethod::Get, kSyncBase, path, token, std::nullopt, limit));
  // A limit below the usual one means that the pull's allowance, not the size of a single page,
  // stopped the reply.
  if (reply.too_large) return local_sync_error(limit < reply_limit() ? kPullTooLongMessage : kReplyTooLargeMessage);
  // Cannot wrap, because the body was held to a limit no higher than left->bytes. The body of a
  // failed status is charged too; one that was cut short is not.
  if (reply.body && left) left->bytes -= reply.body->size();
  // Has to come before judge, which returns a value for a 204, so that asking it for error() would
  // be invalid. The next test likewise calls judge only for replies it must refuse.
  if (reply.status == 204) return local_sync_error("同步响应格式无效");
  // A failed status, or a body cut short: the common way's error, with its messages.
  if (!is_success(reply.status) || !reply.body) return std::unexpected(judge(reply, path).error());
  // A page is read straight from its text in one parse: no JSON tree of the whole page. As with a
  // parsed reply, a member named twice counts once, by its last occurrence.
  const std::uint64_t max_values = left ? std::min(left->values, kMaxPageValues) : kMaxPageValues;
  std::uint64_t values = 0;
  auto page = read_pull_page_text(*reply.body, max_values, &values);
  if (!page && page.error() == PullPageTextFailure::too_many_values) {
    // With 500 values left, a page holding more is blamed on the pull; with the full page
    // allowance, on the reply.
    return local_sync_error(max_values < kMaxPageValues ? kPullTooLongMessage : kReplyTooLargeMessage);
  }
  // Pages refused for another reason than their number of values are charged as well.
  if (left) left->values -= values;
  if (!page && page.error() == PullPageTextFailure::not_json) return std::unexpected(not_json(reply.status, path));
  if (!page && page.error() == PullPageTextFailure::too_deep) {
    return std::unexpected(not_json(reply.status, path, JsonRefusal::too_deep));
  }
  // What remains is well-formed JSON that does not make a valid page.
  if (!page) return local_sync_error("同步服务响应数据无效");
  return std::move(*page);
}

std::optional<SyncError> error_in_success_reply(const Json& body) {
  const Json* error = member(body, "error");
  // Only an object counts, so "error": null or a plain string leaves the reply a success.
  if (error == nullptr || !error->is_object()) return std::nullopt;
  // Passing 200 makes "sync_error" the default code, so a new sign-in is asked for only when the
  // service names such a code itself.
  return error_from_reply(200, body);
}

void set_sync_time_limit_for_testing(std::optional<std::chrono::milliseconds> limit) {
  time_limit_override_ms.store(limit ? static_cast<long>(limit->count()) : 0);
}

// A limit of 0 cannot be set this way; it restores the built-in one, as nullopt does.
void set_sync_reply_limit_for_testing(std::optional<std::uint64_t> max_bytes) { reply_limit_override.store(max_bytes.value_or(0)); }

}  // namespace tessoly::sync
