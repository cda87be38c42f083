#include "sync/origin.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "common/curl_url.hpp"
#include "common/text.hpp"

namespace tessoly::sync {
namespace {

std::string lower_ascii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

Result<std::string> check_sync_origin(std::string_view origin) {
  std::string text = trim_unicode(origin);
  while (!text.empty() && text.back() == '/') text.pop_back();
  if (text.empty()) return fail("未配置同步服务");
  // Any scheme is parsed, so that one we refuse gets the HTTPS message rather than "invalid".
  const CurlUrl url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return fail("同步服务地址无效");
  }
  const auto scheme = lower_ascii(url_part(url.get(), CURLUPART_SCHEME).value_or(""));
  const auto host = lower_ascii(url_part(url.get(), CURLUPART_HOST).value_or(""));
  if (host.empty()) return fail("同步服务地址无效");
  const bool loopback_http = scheme == "http" && (host == "localhost" || host == "127.0.0.1");
  if (scheme != "https" && !loopback_http) return fail("同步服务必须使用 HTTPS");
  // An empty user name counts too: the request's URL would carry it and curl would make a login
  // of it. The parser drops an empty fragment, so "?" and "#" are looked for in the text: in an
  // origin that parsed, either one starts a query or a fragment.
  const bool credentials = url_part(url.get(), CURLUPART_USER) || url_part(url.get(), CURLUPART_PASSWORD);
  if (credentials || text.find_first_of("?#") != std::string::npos) {
    return fail("同步服务地址不能包含凭据、查询参数或片段");
  }
  if (url_part(url.get(), CURLUPART_PATH).value_or("/") != "/") return fail("同步服务地址必须为 origin，不能包含路径");
  return text;
}

Result<std::string> sync_service_origin() {
#ifdef TESSOLY_SYNC_ORIGIN_FROM_ENV
  // Test builds only: the project's tests point sync at a loopback service on a free port.
  if (const char* forced = std::getenv("TESSOLY_SYNC_SERVICE_ORIGIN")) return check_sync_origin(forced);
#endif
  // The built-in address goes through the same check, so a bad build setting shows up as a failure
  // here.
  return check_sync_origin(TESSOLY_SYNC_SERVICE_ORIGIN);
}

}  // namespace tessoly::sync
