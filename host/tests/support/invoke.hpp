#pragma once
// Runs one command through the dispatcher and waits for its reply, as the shell would.
#include <chrono>
#include <future>
#include <optional>
#include <string>

#include "commands/dispatch.hpp"
#include "common/json.hpp"

namespace tessoly::testing {

struct Invoked {
  bool handled;  // false: the dispatcher left the name to the shell
  commands::Reply reply;
};

inline Invoked invoke(const AppHandlePtr& app, const std::string& name, const std::string& args_json = "{}") {
  auto promise = std::make_shared<std::promise<commands::Reply>>();
  auto future = promise->get_future();
  auto args = parse_json(args_json);
  commands::CommandCall call{name, args, app, [promise](commands::Reply reply) { promise->set_value(std::move(reply)); }};
  if (!commands::dispatch_command(std::move(call))) return {false, {false, ""}};
  if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return {true, {false, "\"timed out\""}};
  return {true, future.get()};
}

// "ok <json>" or "err <json>", the way the invoke tool prints a reply.
inline std::string invoke_text(const AppHandlePtr& app, const std::string& name, const std::string& args_json = "{}") {
  auto result = invoke(app, name, args_json);
  if (!result.handled) return "unhandled";
  return (result.reply.ok ? "ok " : "err ") + result.reply.json;
}

}  // namespace tessoly::testing
