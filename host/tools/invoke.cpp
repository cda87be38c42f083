// Runs one named command against the application-data folder and prints its reply on one line:
// "ok <json>" (exit 0) or "err <json>" (exit 1). XDG_DATA_HOME decides where the folder is.
#include <future>
#include <iostream>
#include <string>

#include "commands/dispatch.hpp"
#include "common/json.hpp"

using namespace tessoly;

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: invoke NAME [JSON-ARGS]\n";
    return 2;
  }
  const std::string name = argv[1];
  auto args = parse_json(argc == 3 ? argv[2] : "{}");
  if (!args || !args->is_object()) {
    std::cerr << "invoke: the arguments must be one JSON object\n";
    return 2;
  }
  auto folder = default_app_data_dir(TESSOLY_APP_IDENTIFIER);
  if (!folder) {
    std::cout << "err " << dump_compact(Json(folder.error())) << "\n";
    return 1;
  }

  std::promise<commands::Reply> replied;
  commands::CommandCall call{name, std::move(*args), std::make_shared<FolderAppHandle>(*folder),
                             [&replied](commands::Reply reply) { replied.set_value(std::move(reply)); }};
  if (!commands::dispatch_command(std::move(call))) {
    std::cout << "err " << dump_compact(Json(commands::command_not_found_text(name))) << "\n";
    return 1;
  }
  const auto reply = replied.get_future().get();
  std::cout << (reply.ok ? "ok " : "err ") << reply.json << "\n";
  return reply.ok ? 0 : 1;
}
