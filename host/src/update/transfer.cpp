/*
 * Fetches a URL into memory with libcurl, after classify has accepted its scheme and host. fetch
 * sets up one easy handle and a Sink; libcurl passes each piece of the body to on_body, which
 * checks the status and the size limit before it stores the piece and tells the observer. When the
 * callback stops a transfer, it leaves the reason in the Sink, and fetch reads that before
 * libcurl's own code. The observer runs on the calling thread, inside curl_easy_perform.
 */
#include "update/transfer.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "common/curl_body_limit.hpp"
#include "common/curl_ending.hpp"
#include "common/curl_url.hpp"

namespace tessoly::update {
namespace {

constexpr const char* kRefusedUrlMessage = "更新地址无效：只接受 HTTPS 地址";
constexpr long kMaxRedirects = 5;

struct EasyFree {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

bool is_loopback_host(const std::string& host) {
  if (host == "localhost" || host == "[::1]") return true;
  in_addr address{};
  if (inet_pton(AF_INET, host.c_str(), &address) != 1) return false;
  return (ntohl(address.s_addr) >> 24) == 127;
}

enum class Scheme { Https, LoopbackHttp };

// With flags 0 the parser demands a scheme, so "example.com/x" is refused rather than completed by
// a guess.
Result<Scheme> classify(std::string_view text) {
  CurlUrl url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), 0) != CURLUE_OK) {
    return fail(kRefusedUrlMessage);
  }
  const auto scheme = url_part(url.get(), CURLUPART_SCHEME);
  const auto host = url_part(url.get(), CURLUPART_HOST);
  if (!scheme || !host) return fail(kRefusedUrlMessage);
  if (*scheme == "https") return Scheme::Https;
  if (*scheme == "http" && is_loopback_host(*host)) return Scheme::LoopbackHttp;
  return fail(kRefusedUrlMessage);
}

// Run once per process through call_once, since fetch may be entered from several threads.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink {
  explicit Sink(CURL* easy, const TransferObserver* observer, std::uint64_t max_bytes)
      : easy(easy), observer(observer), limit(max_bytes) {}
  CURL* easy = nullptr;
  const TransferObserver* observer = nullptr;
  std::vector<std::uint8_t> body;
  long refused_status = 0;  // a non-2xx answer whose body is not taken
  CurlBodyLimit limit;
  bool started = false;

  // Reports the start at most once. on_body calls it before the first piece is stored, fetch calls
  // it again for an empty body, and a length of -1 means that none was announced.
  void start() {
    if (started) return;
    started = true;
    if (!observer || !observer->on_start) return;
    curl_off_t length = -1;
    if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) length = -1;
    observer->on_start(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length)) : std::nullopt);
  }
};

long response_status(CURL* easy) {
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

bool is_success(long status) { return status >= 200 && status < 300; }

// A return value other than length makes libcurl abort with a write error. The status is tested
// first, so an error page is neither stored nor counted as progress.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& sink = *static_cast<Sink*>(user);
  const std::size_t length = size * count;
  if (const long status = response_status(sink.easy); !is_success(status)) {
    sink.refused_status = status;
    return CURL_WRITEFUNC_ERROR;
  }
  if (!sink.limit.admit(length)) return CURL_WRITEFUNC_ERROR;
  sink.start();
  sink.body.insert(sink.body.end(), data, data + length);
  if (sink.observer && sink.observer->on_chunk) sink.observer->on_chunk(length);
  return length;
}

std::string status_message(long status) { return "更新服务器返回了错误状态 " + std::to_string(status); }

}  // namespace

Status check_transfer_url(std::string_view url) {
  TRY(classify(url));
  return {};
}

Result<std::vector<std::uint8_t>> fetch(const std::string& url, std::chrono::milliseconds timeout, std::uint64_t max_bytes,
                                        const TransferObserver* observer) {
  const Scheme scheme = TRY(classify(url));
  init_curl_once();
  std::unique_ptr<CURL, EasyFree> easy(curl_easy_init());
  if (!easy) return fail("error sending request for url (" + url + "): libcurl unavailable");

  Sink sink(easy.get(), observer, max_bytes);
  char error_text[CURL_ERROR_SIZE] = {};
  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_text);
  // Keeps libcurl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, scheme == Scheme::Https ? "https" : "http");
  // Package servers often redirect; a redirect may only lead to HTTPS.
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects);
  // Applies to the loopback case too: a redirect from there to another plain HTTP address fails.
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  if (scheme == Scheme::LoopbackHttp) curl_easy_setopt(e, CURLOPT_PROXY, "");  // never a proxy for loopback
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  sink.limit.apply_to(e);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &sink);
  stop_transfer_when_ending(e);

  const CURLcode code = curl_easy_perform(e);
  // A stop by on_body also arrives as an error code, so the two specific reasons are tested before
  // the general one.
  if (sink.refused_status != 0) return fail(status_message(sink.refused_status));
  if (sink.limit.passed(code)) return fail(kResponseTooLargeMessage);
  if (code != CURLE_OK) {
    const std::string detail = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
    return fail("error sending request for url (" + url + "): " + detail);
  }
  // An error answer without a body never reaches on_body, so its status is caught here.
  if (const long status = response_status(e); !is_success(status)) return fail(status_message(status));
  sink.start();  // an empty body still starts and ends
  // body is a member, which a plain return would copy.
  return std::move(sink.body);
}

}  // namespace tessoly::update
