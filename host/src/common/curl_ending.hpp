#pragma once
// For transfers by curl (sync requests, update downloads): one that is still running when the
// program ends stops within about a second, not at its time limit. Header-only, so the common
// library itself needs no curl.
#include <curl/curl.h>

#include "common/runtime.hpp"

namespace tessoly {

inline int stop_when_ending(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return runtime().ending() ? 1 : 0; }

// Whether the transfer on `easy` now watches for the program's end.
inline bool stop_transfer_when_ending(CURL* easy) {
  return curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, stop_when_ending) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
}

}  // namespace tessoly
