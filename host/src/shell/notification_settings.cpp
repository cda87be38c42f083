/*
 * Finds an installed settings program and starts it on its notification page. The lookup walks a
 * fixed table twice, first for entries matching XDG_CURRENT_DESKTOP and then for the rest, and the
 * first program found on PATH becomes the command. Opening runs that command with the environment
 * from user_environment(); a missing program or a failed start comes back as a failed Status.
 */
#include "shell/notification_settings.hpp"

#include <glib.h>

#include <array>
#include <cstdlib>
#include <string_view>

#include "common/app_handle.hpp"
#include "shell/page_language.hpp"

namespace tessoly::shell {
namespace {

struct SettingsProgram {
  std::string_view desktop;  // as XDG_CURRENT_DESKTOP names it
  const char* program;
  const char* page;
};

constexpr std::array kPrograms{
    SettingsProgram{"GNOME", "gnome-control-center", "notifications"},
    SettingsProgram{"KDE", "systemsettings", "kcm_notifications"},
    SettingsProgram{"KDE", "systemsettings5", "kcm_notifications"},
};

bool running_desktop(std::string_view desktop) {
  const char* current = std::getenv("XDG_CURRENT_DESKTOP");
  if (current == nullptr) return false;
  // A colon-separated list, e.g. "ubuntu:GNOME".
  std::string_view list(current);
  // For "ubuntu:GNOME" the colon is at 6: "ubuntu" is compared, seven characters are dropped, then
  // "GNOME" is compared whole because find gives npos. The match is exact, case included.
  while (!list.empty()) {
    const auto end = list.find(':');
    if (list.substr(0, end) == desktop) return true;
    if (end == std::string_view::npos) break;
    list.remove_prefix(end + 1);
  }
  return false;
}

std::optional<std::vector<std::string>> found(const SettingsProgram& entry) {
  gchar* path = g_find_program_in_path(entry.program);
  if (path == nullptr) return std::nullopt;
  std::vector<std::string> command{path, entry.page};
  g_free(path);
  return command;
}

}  // namespace

std::optional<std::vector<std::string>> notification_settings_command() {
  // On KDE with only gnome-control-center and systemsettings5 installed, the first pass skips
  // GNOME and returns systemsettings5.
  for (const bool own : {true, false}) {
    for (const auto& entry : kPrograms) {
      if (running_desktop(entry.desktop) != own) continue;
      if (auto command = found(entry)) return command;
    }
  }
  return std::nullopt;
}

Status open_notification_settings() {
  auto command = notification_settings_command();
  if (!command) return fail(std::string(AppHandle::kNoNotificationSettingsText));
  // The pointers borrow from the strings in command and environment, so both must outlive the
  // spawn call unchanged.
  std::vector<char*> argv;
  for (auto& arg : *command) argv.push_back(arg.data());
  argv.push_back(nullptr);
  auto environment = user_environment();
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib detaches the program, so no zombie is left behind.
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, argv.data(), envp.data(), G_SPAWN_STDIN_FROM_DEV_NULL, nullptr, nullptr, nullptr,
                     &error)) {
    std::string text = error->message;
    g_error_free(error);
    return fail(text);
  }
  return {};
}

}  // namespace tessoly::shell
