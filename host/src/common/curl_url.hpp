#pragma once
// libcurl's URL parser, as the sync origin check and the updater's address checks use it.
// Header-only, so the common library itself needs no curl.
#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>

namespace tessoly {

struct CurlUrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlFree>;

// A part of the parsed URL; nullopt when the URL has none.
inline std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string value(text);
  curl_free(text);
  return value;
}

}  // namespace tessoly
