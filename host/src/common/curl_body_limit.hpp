#pragma once
// For transfers by curl (sync replies, update downloads): a reply body of at most a given size. An
// announced length over it is refused by curl before the body; the rest is counted as it arrives,
// so a longer body, or an endless one, stops at the limit instead of filling memory.
// Header-only, so the common library itself needs no curl.
#include <curl/curl.h>

#include <cstddef>
#include <cstdint>

namespace tessoly {

class CurlBodyLimit {
 public:
  explicit CurlBodyLimit(std::uint64_t max_bytes) : max_bytes_(max_bytes) {}

  // Whether curl now refuses an announced length over the limit.
  bool apply_to(CURL* easy) const {
    return curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_bytes_)) == CURLE_OK;
  }
  // Whether a chunk of the body still fits; once one does not, the write callback stops the
  // transfer (CURL_WRITEFUNC_ERROR).
  bool admit(std::size_t length) {
    if (length > max_bytes_ - received_) {
      passed_ = true;
      return false;
    }
    received_ += length;
    return true;
  }
  // Whether the transfer that ended with `code` was stopped by the limit.
  bool passed(CURLcode code) const { return passed_ || code == CURLE_FILESIZE_EXCEEDED; }

 private:
  std::uint64_t max_bytes_;
  std::uint64_t received_ = 0;
  bool passed_ = false;
};

}  // namespace tessoly
