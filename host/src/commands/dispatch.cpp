#include "commands/dispatch.hpp"

namespace tessoly::commands {

bool dispatch_command(CommandCall) { return false; }

bool is_async_command(std::string_view) { return false; }

}  // namespace tessoly::commands
