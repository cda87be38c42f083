#pragma once
// The running application as the core sees it: the data folder and events to the window's page.
#include <functional>
#include <memory>
#include <string>

#include "common/app_handle.hpp"

namespace tessoly::shell {

class Bridge;

class ShellAppHandle final : public AppHandle {
 public:
  // `open_settings` opens the desktop's notification settings (the GTK side knows how).
  ShellAppHandle(std::string identifier, std::weak_ptr<Bridge> bridge, std::function<Status()> open_settings = {})
      : identifier_(std::move(identifier)), bridge_(std::move(bridge)), open_settings_(std::move(open_settings)) {}

  Result<std::filesystem::path> app_data_dir() const override;
  // Any thread; fails once the window is gone or when the payload is not JSON.
  Status emit_event(std::string_view event, std::string payload_json) override;
  Status open_notification_settings() override;

 private:
  std::string identifier_;
  std::weak_ptr<Bridge> bridge_;
  std::function<Status()> open_settings_;
};

}  // namespace tessoly::shell
