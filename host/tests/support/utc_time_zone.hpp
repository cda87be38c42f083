#pragma once
// Sets TZ to UTC for the life of the object, so that local dates are fixed; restores the previous value.
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace tessoly::testing {

class UtcTimeZone {
 public:
  UtcTimeZone() {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  ~UtcTimeZone() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  UtcTimeZone(const UtcTimeZone&) = delete;
  UtcTimeZone& operator=(const UtcTimeZone&) = delete;

 private:
  std::optional<std::string> saved_;
};

}  // namespace tessoly::testing
