#include "commands/catalogue.hpp"

namespace tessoly::commands {

std::span<const CommandEntry> anniversary_command_entries() { return {}; }

}  // namespace tessoly::commands
