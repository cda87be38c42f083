// Runs one named command against the application-data folder and prints its reply on one line:
// "ok <json>" (exit 0) or "err <json>" (exit 1). XDG_DATA_HOME decides where the folder is.
#include <future>
#include <iostream>
#include <string>
#include <string_view>

#include "commands/arg_readers.hpp"
#include "commands/catalogue.hpp"
#include "commands/dispatch.hpp"
#include "common/json.hpp"
#include "common/json_writer.hpp"

using namespace tessoly;

namespace {

constexpr const char* kUsage = "usage: invoke NAME [JSON-ARGS]    (invoke --help lists the commands)\n";

// The names and argument shapes come from the catalogue, so the list is the dispatcher's own.
void print_help() {
  std::cout << kUsage
            << "Runs one command on the application-data folder: $XDG_DATA_HOME/" TESSOLY_APP_IDENTIFIER
               " (or ~/.local/share/" TESSOLY_APP_IDENTIFIER "), the same data as the app's.\n"
               "Prints \"ok <json>\" (exit 0) or \"err <json>\" (exit 1). A key marked ? may be absent or null.\n\n"
               "commands:\n";
  for (const auto& entry : commands::all_command_entries()) {
    std::cout << "  " << entry.name << ' ' << entry.arguments << "\n";
  }
  std::cout << "\nrecords (a field marked ? may be left out; every other field is required):\n";
  for (const auto& record : commands::argument_records()) {
    std::cout << "  " << record.name << " {";
    const char* separator = "";
    for (const auto& field : record.fields) {
      std::cout << separator << field.key << (field.required ? ": " : "?: ") << field.kind;
      separator = ", ";
    }
    std::cout << "}\n";
  }
  std::cout << "  TaskView: \"all\", \"week\" or \"month\"\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    print_help();
    return 0;
  }
  if (argc < 2 || argc > 3) {
    std::cerr << kUsage;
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
