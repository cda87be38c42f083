#include "commands/catalogue.hpp"

namespace tessoly::commands {

std::span<const CommandEntry> sync_command_entries() { return {}; }

}  // namespace tessoly::commands
