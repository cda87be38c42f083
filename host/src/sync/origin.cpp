/*
 * Decides whether a configured address may be used as the sync service's origin.
 * sync_service_origin picks the configured text and passes it to check_sync_origin, which trims
 * it, has parse_url split it and then applies the rules: HTTPS, or plain HTTP to two loopback
 * names, with nothing after the host and port. The parsed parts serve only for checking; what is
 * returned is the trimmed text.
 */
#include "sync/origin.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>

#include "common/text.hpp"

namespace tessoly::sync {
namespace {

// The lambda takes unsigned char because tolower is undefined for negative char values, which
// bytes above 127 can be.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

struct ParsedUrl {
  std::string scheme;
  bool has_userinfo = false;
  std::string host;
  std::string path;
  bool has_query = false;
  bool has_fragment = false;
};

// Enough of URL parsing for an origin: scheme "://" [userinfo "@"] host [":" port] [path] ["?" ...] ["#" ...].
std::optional<ParsedUrl> parse_url(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const auto scheme = text.substr(0, colon);
  if (!std::isalpha(static_cast<unsigned char>(scheme[0])) ||
      !std::all_of(scheme.begin(), scheme.end(), [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; })) {
    return std::nullopt;
  }
  ParsedUrl url;
  url.scheme = lower_ascii(scheme);
  auto rest = text.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return std::nullopt;
  rest.remove_prefix(2);

  // The authority is cut off first, so an "@" or ":" later in the path or query is not read as
  // user info or a port.
  const auto authority_end = rest.find_first_of("/?#");
  auto authority = rest.substr(0, authority_end);
  auto tail = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);

  // The last "@" separates the host: in "a@b@host" the host is "host".
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    url.has_userinfo = true;
    authority = authority.substr(at + 1);
  }
  std::string_view host = authority;
  const auto bracket_end = authority.rfind(']');
  const auto port_colon = authority.rfind(':');
  // A colon inside brackets belongs to an IPv6 address: "[::1]" has no port, while "[::1]:8080"
  // has port 8080.
  if (port_colon != std::string_view::npos && (bracket_end == std::string_view::npos || port_colon > bracket_end)) {
    const auto port = authority.substr(port_colon + 1);
    // At most five digits keeps stoul within range; the next test then refuses 65536 to 99999. An
    // empty port, as in "host:", is accepted.
    if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); })) {
      return std::nullopt;
    }
    if (!port.empty() && std::stoul(std::string(port)) > 65535) return std::nullopt;
    host = authority.substr(0, port_colon);
  }
  if (host.empty()) return std::nullopt;
  if (host.find_first_of(" <>\\^|%") != std::string_view::npos) return std::nullopt;
  url.host = lower_ascii(host);

  const auto query = tail.find('?');
  const auto fragment = tail.find('#');
  url.has_fragment = fragment != std::string_view::npos;
  // A "?" after "#" is part of the fragment, so "#a?b" has a fragment but no query.
  url.has_query = query != std::string_view::npos && (fragment == std::string_view::npos || query < fragment);
  // npos is the largest value, so min picks whichever mark exists or comes first, and with neither
  // the whole tail is the path.
  url.path = std::string(tail.substr(0, std::min(query, fragment)));
  if (url.path.empty()) url.path = "/";
  return url;
}

}  // namespace

Result<std::string> check_sync_origin(std::string_view origin) {
  std::string text = trim_unicode(origin);
  while (!text.empty() && text.back() == '/') text.pop_back();
  // Tested after the slashes are removed, so blank text and "/" alone both count as not
  // configured.
  if (text.empty()) return fail("未配置同步服务");
  const auto url = parse_url(text);
  if (!url) return fail("同步服务地址无效");
  const bool https = url->scheme == "https";
  const bool loopback_http = url->scheme == "http" && (url->host == "localhost" || url->host == "127.0.0.1");
  if (!https && !loopback_http) return fail("同步服务必须使用 HTTPS");
  if (url->has_userinfo || url->has_query || url->has_fragment) return fail("同步服务地址不能包含凭据、查询参数或片段");
  if (url->path != "/") return fail("同步服务地址必须为 origin，不能包含路径");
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
