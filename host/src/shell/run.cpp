#include "shell/run.hpp"

#include <pthread.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>

#include "common/runtime.hpp"
#include "shell/core_facilities.hpp"
#include "shell/gtk_facilities.hpp"
#include "shell/notification_settings.hpp"
#include "shell/page_language.hpp"
#include "shell/shell_app_handle.hpp"
#include "shell/single_instance.hpp"
#include "shell/ui_thread.hpp"
#include "shell/updater_facility.hpp"
#include "shell/web_window.hpp"
#include "store/idle_connection.hpp"
#include "sync/background.hpp"

namespace tessoly::shell {
namespace {

// Without a session bus the toolkit's settings store (dconf) cannot write, and every file dialog
// warned when it saved its size and sort order as it closed: such settings then live in memory.
void keep_settings_in_memory_without_a_bus() {
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr || std::getenv("GSETTINGS_BACKEND") != nullptr) return;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code error;
  if (runtime != nullptr && std::filesystem::exists(std::filesystem::path(runtime) / "bus", error)) return;
  setenv("GSETTINGS_BACKEND", "memory", 1);
}

constexpr int kStartupFailure = 101;
constexpr int kAlreadyRunning = 1;  // a window runs on the data folder and could not be brought forward
constexpr std::size_t kConfigStack = 8 * 1024 * 1024;

[[noreturn]] void fail_startup(const std::string& message) {
  std::cerr << message << "\n";
  std::exit(kStartupFailure);
}

[[noreturn]] void fail_shell(const std::string& reason) { fail_startup("运行Tessoly桌面端失败: " + reason); }

// The configuration is built on a thread of its own with a large stack, and joined.
AppConfig build_config_on_own_thread() {
  struct Slot {
    std::optional<Result<AppConfig>> config;
  } slot;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kConfigStack);
  pthread_t thread;
  const int created = pthread_create(
      &thread, &attributes,
      [](void* data) -> void* {
        static_cast<Slot*>(data)->config = build_app_config(AssetStore(embedded_assets()));
        return nullptr;
      },
      &slot);
  pthread_attr_destroy(&attributes);
  if (created != 0) fail_startup("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  if (!slot.config || !*slot.config) {
    fail_startup("failed to create the generated configuration: " +
                 (slot.config ? slot.config->error() : std::string("the thread ended abnormally")));
  }
  return std::move(**slot.config);
}

// The setup hook: runs once on the UI thread when the window exists. The idle connection spares
// every write command the checkpoint of the last close; a database it cannot open is reported by
// the commands themselves.
void setup_app(AppHandlePtr app) {
  (void)store::keep_idle_connection(*app);
  sync::start_background_sync(std::move(app));
}

TestBuildOptions test_build_options(int argc, char** argv) {
  TestBuildOptions options;
#ifdef TESSOLY_SHELL_TEST_BUILD
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    options.automation = options.automation || arg == "--automation";
    options.startup_probe = options.startup_probe || arg == "--startup-probe";
  }
#else
  (void)argc;
  (void)argv;
#endif
  return options;
}

}  // namespace

void run(int argc, char** argv) {
#ifndef TESSOLY_SHELL_TEST_BUILD
  // WebKit opens its remote inspector (developer tools and automation over TCP) whenever these are
  // set; a release build has neither, whoever starts it.
  unsetenv("WEBKIT_INSPECTOR_SERVER");
  unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
#endif
  use_page_language();
  keep_settings_in_memory_without_a_bus();
  // Shared with the process facility, which writes the exit code read after the loop.
  const auto process = std::make_shared<ProcessControl>();
  std::error_code error;
  process->program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) process->program = argv[0];
  process->argv.assign(argv, argv + argc);
  const TestBuildOptions options = test_build_options(argc, argv);

  AppConfig config = build_config_on_own_thread();
  // The launcher's StartupWMClass and the window's class (WM_CLASS, the Wayland app id) must agree,
  // whatever name started the program.
  g_set_prgname(config.package_name.c_str());
  g_set_application_name(config.product_name.c_str());
  if (!gtk_init_check(&argc, &argv)) fail_shell("cannot open display");
  gdk_set_program_class(config.package_name.c_str());

  const auto data_dir = default_app_data_dir(config.identifier);
  if (!data_dir) fail_shell(data_dir.error());
  std::unique_ptr<SingleInstance> claimant;
  const auto claimed = SingleInstance::claim(config.identifier, *data_dir, claimant);
  if (!claimed) fail_shell(claimed.error());
  if (*claimed == SingleInstance::Outcome::forwarded) std::exit(0);
  if (*claimed == SingleInstance::Outcome::running) {
    std::cerr << "Tessoly已在运行（数据文件夹 " << data_dir->string() << "），请使用已打开的窗口\n";
    std::exit(kAlreadyRunning);
  }
  const std::shared_ptr<SingleInstance> instance = std::move(claimant);
  process->before_restart = [instance] { instance->leave_bus(); };

  auto token = Bridge::new_token();
  if (!token) fail_shell(token.error());
  auto bridge = Bridge::create(post_to_ui, std::move(*token));
  // The page's commands run on a thread of their own, one at a time in the order sent; the facilities
  // (dialogs, notifications, the window) stay on the UI thread.
  Runtime command_lane(1);
  bridge->set_command_lane([&command_lane](std::function<void()> task) { command_lane.post(std::move(task)); });
  auto app = std::make_shared<ShellAppHandle>(config.identifier, bridge, open_notification_settings);
  bridge->set_app(app);

  auto parent = std::make_shared<WeakObject<GtkWindow>>();
  bridge->add_facility("dialog", make_dialog_facility(parent));
  bridge->add_facility("notification", make_notification_facility(config.product_name));
  bridge->add_facility("process", make_process_facility(process));
  bridge->add_facility(
      "updater", make_updater_facility(*bridge,
                                       update::UpdateSettings{config.updater.endpoint, config.updater.public_key,
                                                              config.version.text, process->program},
                                       [](std::function<void()> task) { runtime().post(std::move(task)); }));
  add_core_facilities(*bridge, config);

  auto window = WebWindow::create(config, bridge, *data_dir, options);
  if (!window) fail_shell(window.error());
  parent->set((*window)->window());
  instance->present_on_activation((*window)->window());
  g_signal_connect((*window)->window(), "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) {
                     if (gtk_main_level() > 0) gtk_main_quit();
                   }),
                   nullptr);
  (*window)->show_and_load();
  post_to_ui([app] { setup_app(app); });

  gtk_main();
  window->reset();
  gdk_display_flush(gdk_display_get_default());  // the window goes now, not when the workers are done
  // Nothing may still run while exit() destroys what the commands use. A command sent just before the
  // window closed still completes; it may post to the runtime, so the lane ends first.
  command_lane.finish();
  runtime().finish();
  store::drop_idle_connection();  // the last close checkpoints the log into the database file
  std::exit(process->exit_code);
}

}  // namespace tessoly::shell
