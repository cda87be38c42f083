#pragma once
// The plugin commands the page of window "main" may call; every other "plugin:" command is refused.
#include <span>
#include <string>
#include <string_view>

namespace tessoly::shell {

// "plugin:<facility>|<command>" for every granted command, in facility order.
std::span<const std::string_view> granted_plugin_commands();

bool is_permitted(std::string_view plugin_command);

// The refusal the page sees.
std::string not_permitted_text(std::string_view plugin_command);

}  // namespace tessoly::shell
