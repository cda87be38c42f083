#pragma once
// The records of the native reminder commands: what `replace_native_reminders` reads and what the
// permission commands answer.
#include <cstdint>
#include <optional>
#include <string>

namespace tessoly::commands {

struct ReminderNotificationRequest {
  std::string identifier;
  std::string title;
  std::string body;
  std::int64_t trigger_at = 0;  // Unix milliseconds
};

struct ReminderPermissionState {
  std::string status;
  std::optional<std::string> detail;  // its key is left out when absent
};

}  // namespace tessoly::commands
