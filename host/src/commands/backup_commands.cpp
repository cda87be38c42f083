#include "commands/catalogue.hpp"

namespace tessoly::commands {

std::span<const CommandEntry> backup_command_entries() { return {}; }

}  // namespace tessoly::commands
