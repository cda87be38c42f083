/*
 * Serves the core's requests by passing events to the bridge, which it holds weakly and so does
 * not keep alive.
 */
#include "shell/shell_app_handle.hpp"

#include "shell/bridge.hpp"

namespace tessoly::shell {

Result<std::filesystem::path> ShellAppHandle::app_data_dir() const { return default_app_data_dir(identifier_); }

Status ShellAppHandle::emit_event(std::string_view event, std::string payload_json) {
  auto bridge = bridge_.lock();
  if (!bridge) return fail("the window is closed");
  return bridge->emit(event, payload_json);
}

Status ShellAppHandle::open_notification_settings() {
  // An empty function, the constructor's default, falls back to the base class.
  return open_settings_ ? open_settings_() : AppHandle::open_notification_settings();
}

}  // namespace tessoly::shell
