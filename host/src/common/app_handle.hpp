#pragma once
// What the core needs of the running application: where its data lives and how to tell the page.
// The desktop shell supplies the real one; tools and tests use FolderAppHandle.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace tessoly {

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // The per-user application-data folder of this application (not necessarily existing yet).
  virtual Result<std::filesystem::path> app_data_dir() const = 0;

  // Sends a host event with a JSON payload to every window; callable from any thread.
  virtual Status emit_event(std::string_view event, std::string payload_json) = 0;

  // Opens the desktop's notification settings; without a desktop that has them, kNoNotificationSettingsText.
  virtual Status open_notification_settings() { return fail(std::string(kNoNotificationSettingsText)); }

  static constexpr std::string_view kNoNotificationSettingsText = "当前系统不支持打开通知设置";
};

using AppHandlePtr = std::shared_ptr<AppHandle>;

// $XDG_DATA_HOME (or ~/.local/share) joined with the application identifier.
Result<std::filesystem::path> default_app_data_dir(std::string_view identifier);

// An application handle rooted at a given folder; events are dropped (no window to receive them).
class FolderAppHandle : public AppHandle {
 public:
  explicit FolderAppHandle(std::filesystem::path folder) : folder_(std::move(folder)) {}
  Result<std::filesystem::path> app_data_dir() const override { return folder_; }
  Status emit_event(std::string_view, std::string) override { return {}; }

 private:
  std::filesystem::path folder_;
};

}  // namespace tessoly
