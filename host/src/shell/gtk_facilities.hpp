#pragma once
// The facilities that need the desktop: file and message dialogs, notifications, process control.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "shell/facility.hpp"
#include "shell/gobject_ptr.hpp"

namespace tessoly::shell {

// `parent` is read at each call: the window may not exist yet when the facility is registered, and
// may be gone by the time a late call arrives.
std::unique_ptr<Facility> make_dialog_facility(std::shared_ptr<const WeakObject<GtkWindow>> parent);

// Desktop notifications through the session bus' notification service.
std::unique_ptr<Facility> make_notification_facility(std::string app_name);

struct ProcessControl {
  std::filesystem::path program;  // resolved at start-up, so a restart runs the newly installed file
  std::vector<std::string> argv;
  int exit_code = 0;
  std::function<void()> before_restart;  // what this run gives up before the program is run afresh
};

// exit {code}: ends the event loop with that code; restart: runs the program afresh in this process.
std::unique_ptr<Facility> make_process_facility(std::shared_ptr<ProcessControl> control);

}  // namespace tessoly::shell
