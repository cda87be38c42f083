#pragma once
// One page command as the shell hands it over, and its single reply.
#include <functional>
#include <optional>
#include <string>

#include "common/app_handle.hpp"
#include "common/json.hpp"

namespace tessoly::commands {

struct Reply {
  bool ok;           // false: the page's call is rejected with the message
  std::string json;  // the value's JSON text, or the message as a JSON string
};

using Responder = std::function<void(Reply)>;

struct CommandCall {
  std::string name;
  std::optional<Json> args;  // the argument object; nullopt when the call carried a raw byte body
  AppHandlePtr app;
  Responder respond;  // called exactly once, from any thread
};

}  // namespace tessoly::commands
