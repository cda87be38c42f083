#pragma once
// The window "main": a GTK window holding the web view that shows the asset store's page.
#include <filesystem>
#include <memory>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/app_config.hpp"
#include "shell/bridge.hpp"
#include "shell/gobject_ptr.hpp"

namespace tessoly::shell {

// Options of a test build, from its command line; always off in other builds.
struct TestBuildOptions {
  bool automation = false;     // "--automation": started by WebDriver; the view is handed to its session
  bool startup_probe = false;  // "--startup-probe": marks the first answered command on standard output
};

class WebWindow final : public PageSink {
 public:
  static Result<std::unique_ptr<WebWindow>> create(AppConfig config, std::shared_ptr<Bridge> bridge,
                                                  const std::filesystem::path& data_dir, TestBuildOptions options);
  ~WebWindow() override;
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;

  GtkWindow* window() const { return window_.get(); }
  void show_and_load();
  void run_script(std::string script) override;

 private:
  WebWindow(AppConfig config, std::shared_ptr<Bridge> bridge)
      : config_(std::move(config)), bridge_(std::move(bridge)) {}

  // Served with a copy of the asset store that the web context owns, and the bridge held weakly for
  // its large replies: requests may come while, or after, this window goes.
  struct Served {
    AssetStore assets;
    std::weak_ptr<Bridge> bridge;
  };
  static void serve(WebKitURISchemeRequest* request, gpointer served);
  static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                gpointer self);
  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                  gpointer developer_menu);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);

  void add_user_scripts(WebKitUserContentManager* manager, bool startup_probe);
  void apply_icon();

  // The handlers that take `this` are disconnected by the destructor; the others hold their data
  // weakly or by value.
  const AppConfig config_;
  std::shared_ptr<Bridge> bridge_;
  GObjectPtr<WebKitWebContext> context_;
  GObjectPtr<WebKitUserContentManager> content_;
  GObjectPtr<WebKitWebView> view_;
  GObjectPtr<GtkWindow> window_;  // released first: it holds the view as its child
};

}  // namespace tessoly::shell
