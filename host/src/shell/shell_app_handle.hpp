#pragma once
// The running application as the core sees it: the data folder and events to the window's page.
#include <memory>
#include <string>

#include "common/app_handle.hpp"

namespace tessoly::shell {

class Bridge;

class ShellAppHandle final : public AppHandle {
 public:
  ShellAppHandle(std::string identifier, std::weak_ptr<Bridge> bridge)
      : identifier_(std::move(identifier)), bridge_(std::move(bridge)) {}

  Result<std::filesystem::path> app_data_dir() const override;
  // Any thread; fails once the window is gone or when the payload is not JSON.
  Status emit_event(std::string_view event, std::string payload_json) override;

 private:
  std::string identifier_;
  std::weak_ptr<Bridge> bridge_;
};

}  // namespace tessoly::shell
