#include "commands/catalogue.hpp"

namespace tessoly::commands {

std::span<const CommandEntry> account_command_entries() { return {}; }

}  // namespace tessoly::commands
