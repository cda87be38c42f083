#pragma once
// The desktop's notification settings: GNOME's and KDE's settings programs open on their
// notification page. Found on PATH; the command line is fixed, nothing of it comes from the page.
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace tessoly::shell {

// The settings program and its arguments, the running desktop's own first; nullopt when none is installed.
std::optional<std::vector<std::string>> notification_settings_command();

// Starts that program with the user's environment, not waiting for it; any thread.
Status open_notification_settings();

}  // namespace tessoly::shell
