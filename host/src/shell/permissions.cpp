/*
 * Decides which plugin commands the page may call, by an exact match against a fixed list. The
 * table of facilities is joined into full command texts, then into views over those texts, and
 * is_permitted searches the views. Each stage is a static built on first use from the one before
 * and not changed afterwards. A command missing from the table is refused, so the table is the one
 * place to edit.
 */
#include "shell/permissions.hpp"

#include <algorithm>
#include <vector>

namespace tessoly::shell {
namespace {

// Both members view string literals, so nothing here owns text. Commands stand without the
// "plugin:" prefix and the facility, which granted_texts adds.
struct FacilityGrant {
  std::string_view facility;
  std::vector<std::string_view> commands;
};

// The default sets of the core facilities and of the four plugins; "dialog|confirm" is not among them.
const std::vector<FacilityGrant>& grants() {
  static const std::vector<FacilityGrant> table{
      {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
               "supports_multiple_windows", "version", "app_show_version"}},
      {"dialog", {"message", "open", "save"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
                "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
                "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
                "set_text", "text"}},
      {"notification", {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
                        "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
                        "register_action_types", "register_listener", "remove_active", "request_permission",
                        "show"}},
      {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                "resolve_directory"}},
      {"process", {"exit", "restart"}},
      {"resources", {"close"}},
      {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
                "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
                "set_visible"}},
      {"updater", {"check", "download", "download_and_install", "install"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window", {"activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
                  "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
                  "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
                  "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point",
                  "outer_position", "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "theme",
                  "title"}},
#ifdef TESSOLY_SHELL_TEST_BUILD
      // The end-to-end tests' hook; absent from every other build.
      {"e2e", {"answer_file_dialog", "emit_from_worker", "mark"}},
#endif
  };
  return table;
}

// Owns the joined texts: facility "app" and command "version" become "plugin:app|version". The
// lambda runs once, on the first call; a thread that arrives meanwhile waits for the finished
// vector.
const std::vector<std::string>& granted_texts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> out;
    for (const auto& grant : grants()) {
      for (auto command : grant.commands) {
        out.push_back("plugin:" + std::string(grant.facility) + "|" + std::string(command));
      }
    }
    return out;
  }();
  return texts;
}

}  // namespace

std::span<const std::string_view> granted_plugin_commands() {
  // Each view points into a string held by granted_texts, so that function must go on returning a
  // reference to its static; with a vector returned by value the views would dangle. The texts are
  // complete before the views are, and are therefore destroyed after them.
  static const std::vector<std::string_view> views(granted_texts().begin(), granted_texts().end());
  return views;
}

// Compares whole texts, case included: "plugin:dialog|open" is permitted, while
// "plugin:dialog|confirm", "dialog|open" and "plugin:dialog|" are not. Both calls return spans
// over the same static vector, which is what makes their iterators comparable.
bool is_permitted(std::string_view plugin_command) {
  return std::ranges::find(granted_plugin_commands(), plugin_command) != granted_plugin_commands().end();
}

// The window name is fixed text; only the command varies, as in "plugin:dialog|confirm not allowed
// by the permissions of window main".
std::string not_permitted_text(std::string_view plugin_command) {
  return std::string(plugin_command) + " not allowed by the permissions of window main";
}

}  // namespace tessoly::shell
