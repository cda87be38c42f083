/*
 * Builds one GTK window around a WebKit view and connects the page in it to the bridge.
 * WebWindow::create sets up the web context, the content manager, the view and the window in that
 * order, since each is built from or around the earlier ones, and attaches itself to the bridge
 * last; nothing loads before show_and_load. Page files and large replies reach the page through
 * serve, messages from the page pass through on_message to the bridge, and scripts for the page go
 * in through run_script. The static callbacks get the window, a plain value or nothing as their
 * data, and the destructor disconnects those that hold the window.
 */
#include "shell/web_window.hpp"

#include <iostream>
#include <vector>

#include <libsoup/soup.h>

#include "shell/bridge_protocol.hpp"
#include "shell/context_menu.hpp"
#include "shell/navigation_policy.hpp"
#include "shell/page_language.hpp"
#include "shell/page_scripts.hpp"
#include "shell/webview_folders.hpp"

namespace tessoly::shell {
namespace {

// serve is registered for this scheme only, so kPageOrigin has to use the same one for the page to
// load.
constexpr const char* kScheme = "tessoly";

// Takes over the caller's reference to `body`; callers must not use or release it afterwards.
void finish_with(WebKitURISchemeRequest* request, guint status, const char* reason, const char* mime, GBytes* body) {
  const auto stream = adopt(g_memory_input_stream_new_from_bytes(body));
  const auto response = adopt(webkit_uri_scheme_response_new(stream.get(), g_bytes_get_size(body)));
  // The stream holds its own reference, so the bytes live on until WebKit has read them; the size
  // was taken before this release.
  g_bytes_unref(body);
  webkit_uri_scheme_response_set_status(response.get(), status, reason);
  webkit_uri_scheme_response_set_content_type(response.get(), mime);
  // The page's own fetches read the type from the headers, not from the response's content type.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", mime);
  // The response takes ownership of the headers, so they are not freed here.
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// The bytes of a text, which they own from now on.
GBytes* owned_bytes(std::string text) {
  // The string moves to the heap because a short text lies inside the string object itself: a
  // pointer into a local one would dangle. The bytes point into it without a copy, and the last
  // reference to them deletes it.
  auto* body = new std::string(std::move(text));
  return g_bytes_new_with_free_func(body->data(), body->size(),
                                    [](gpointer owned) { delete static_cast<std::string*>(owned); }, body);
}

void open_in_browser(const char* uri) {
  // The browser is the user's: it gets the user's LANGUAGE, not the one this program set for itself.
  const auto context = adopt(g_app_launch_context_new());
  if (const auto& language = user_language()) {
    g_app_launch_context_setenv(context.get(), "LANGUAGE", language->c_str());
  } else {
    // Without this the browser would inherit the LANGUAGE of this process.
    g_app_launch_context_unsetenv(context.get(), "LANGUAGE");
  }
  // Asynchronous, so decide_policy returns to WebKit without waiting for the browser to start.
  g_app_info_launch_default_for_uri_async(uri, context.get(), nullptr, nullptr, nullptr);
}

}  // namespace

// Returns a window that is wired up but neither shown nor loaded. The order of the steps matters:
// what the view is constructed with has to exist first, and the bridge learns of the window only
// once it is complete.
Result<std::unique_ptr<WebWindow>> WebWindow::create(AppConfig given, std::shared_ptr<Bridge> bridge,
                                                    const std::filesystem::path& data_dir, TestBuildOptions options) {
  const bool automation = options.automation;
  std::unique_ptr<WebWindow> self(new WebWindow(std::move(given), std::move(bridge)));
  // Read from the member from here on, because `given` has been moved from.
  const AppConfig& config = self->config_;
  const auto folders = webview_folders(data_dir, g_get_user_cache_dir(), config.identifier);
  // Without it WebKit makes them itself, open to others; the window opens all the same.
  if (auto made = make_webview_folders_private(folders); !made) std::cerr << made.error() << '\n';
  const std::string storage = folders.storage.string();
  const std::string cache = folders.cache.string();
  // WebKit accepts these two folders only while the manager is being constructed, so they cannot
  // be changed on it later.
  const auto data = adopt(webkit_website_data_manager_new("base-data-directory", storage.c_str(),
                                                          "base-cache-directory", cache.c_str(), nullptr));
  self->context_ = adopt(webkit_web_context_new_with_website_data_manager(data.get()));
  WebKitWebContext* context = self->context_.get();
  // The page's language for the page itself (navigator.language, Accept-Language); WebKit's own texts
  // follow LANGUAGE, set at start-up.
  const gchar* const languages[] = {kPageLanguage, nullptr};
  webkit_web_context_set_preferred_languages(context, languages);

  // The context deletes this Served itself through the last argument; the window must not free it.
  webkit_web_context_register_uri_scheme(context, kScheme, &WebWindow::serve,
                                         new Served{AssetStore(config.assets), self->bridge_},
                                         [](gpointer served) { delete static_cast<Served*>(served); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  if (automation) {
    // Three parts work together for WebDriver: the context allows automation, the view below is
    // constructed as controlled by it, and on_automation_started hands that view to the session.
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(&WebWindow::on_automation_started), self.get());
  }

  self->content_ = adopt(webkit_user_content_manager_new());
  WebKitUserContentManager* content = self->content_.get();
  // Added before the view exists, so that its first document already gets the scripts.
  self->add_user_scripts(content, options.startup_probe);
  // Connected before the handler name is registered, as a message arriving in between would find
  // no listener.
  g_signal_connect(content, (std::string("script-message-received::") + std::string(kMessageHandlerName)).c_str(),
                   G_CALLBACK(&WebWindow::on_message), self.get());
  webkit_user_content_manager_register_script_message_handler(content, std::string(kMessageHandlerName).c_str());

  // A new widget has a floating reference. Sinking it makes the reference ours, so that
  // gtk_container_add below takes a second one instead of claiming this one.
  self->view_ = adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                   "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr))));
  WebKitWebView* view = self->view_.get();
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, config.window.devtools);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Connected without data because decide_policy needs nothing of the window; it may therefore
  // still run after the window is gone.
  g_signal_connect(view, "decide-policy", G_CALLBACK(&WebWindow::decide_policy), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(&WebWindow::on_load_changed), self.get());
  g_signal_connect(view, "create", G_CALLBACK(&WebWindow::on_create), nullptr);
  // The flag travels inside the pointer value itself, 1 or 0, so nothing has to stay alive for the
  // handler.
  g_signal_connect(view, "context-menu", G_CALLBACK(&WebWindow::on_context_menu),
                   GINT_TO_POINTER(config.window.devtools ? 1 : 0));

  const WindowConfig& window = config.window;
  // GTK keeps a reference of its own to a toplevel until it is destroyed. The one taken here is an
  // extra, which is why the destructor calls gtk_widget_destroy and does not just drop the
  // pointer.
  self->window_ = adopt(GTK_WINDOW(g_object_ref_sink(gtk_window_new(GTK_WINDOW_TOPLEVEL))));
  GtkWindow* toplevel = self->window_.get();
  gtk_window_set_title(toplevel, window.title.c_str());
  gtk_window_set_default_size(toplevel, window.width, window.height);
  gtk_window_set_resizable(toplevel, window.resizable);
  GdkGeometry limits{};
  limits.min_width = window.min_width;
  limits.min_height = window.min_height;
  // The mask names the minimum size alone, so the zeros in the other fields of `limits` are
  // ignored.
  gtk_window_set_geometry_hints(toplevel, nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_container_add(GTK_CONTAINER(toplevel), GTK_WIDGET(view));
  // A close asked of the view (WebDriver ending its session, the page closing itself) ends the window;
  // the handler goes with the window.
  g_signal_connect_object(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer target) {
                            gtk_window_close(GTK_WINDOW(target));
                          }),
                          toplevel, GConnectFlags{});
  // A press holds back tooltips until the pointer moves again: the press may have opened a dialog
  // over what was pressed, and WebKit's tooltip text for it can arrive from the web process after the
  // press (re-enabling the widget's tooltip), so GTK would show the stale tooltip above the dialog.
  static constexpr const char* kTooltipHeld = "tessoly-tooltip-held";
  // The mark is a non-null value stored on the widget: a press sets it, a pointer movement clears
  // it, and the tooltip query below checks it. Keeping it on the widget spares these handlers any
  // pointer to the window.
  g_signal_connect(view, "button-press-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer) -> gboolean {
                     g_object_set_data(G_OBJECT(widget), kTooltipHeld, GINT_TO_POINTER(1));
                     // FALSE lets the press go on to the view; TRUE would swallow the click.
                     return FALSE;
                   }),
                   nullptr);
  g_signal_connect(view, "motion-notify-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer) -> gboolean {
                     g_object_set_data(G_OBJECT(widget), kTooltipHeld, nullptr);
                     return FALSE;
                   }),
                   nullptr);
  g_signal_connect(view, "query-tooltip",
                   G_CALLBACK(+[](GtkWidget* widget, gint, gint, gboolean, GtkTooltip*, gpointer) -> gboolean {
                     if (g_object_get_data(G_OBJECT(widget), kTooltipHeld) == nullptr) return FALSE;
                     // Handlers run before the view's own, which would otherwise show the tooltip.
                     g_signal_stop_emission_by_name(widget, "query-tooltip");
                     // With the emission stopped, this FALSE is the final answer, which means no
                     // tooltip.
                     return FALSE;
                   }),
                   nullptr);
  self->apply_icon();
  // Last, because the bridge may call run_script from now on and that needs the view.
  self->bridge_->set_page(self.get());
  return self;
}

WebWindow::~WebWindow() {
  // Comes first, so that the bridge cannot send a script to a window being taken apart.
  bridge_->set_page(nullptr);
  // WebKit may keep the view, its content manager and the context beyond this window.
  g_signal_handlers_disconnect_by_data(view_.get(), this);
  g_signal_handlers_disconnect_by_data(content_.get(), this);
  g_signal_handlers_disconnect_by_data(context_.get(), this);
  // Releases GTK's own hold on the toplevel; the smart pointers then drop the remaining
  // references.
  gtk_widget_destroy(GTK_WIDGET(window_.get()));
}

// Injects the scripts in the order of the vector, the bridge script first and the probe, when
// asked for, last. They run at document start, ahead of the page's own scripts, so the page can
// rely on what they define.
void WebWindow::add_user_scripts(WebKitUserContentManager* manager, bool startup_probe) {
  // Top frame only: frames inside the page get neither the bridge nor its token.
  std::vector<std::string> scripts{bridge_script(bridge_->token()), std::string(dialog_script()),
                                   std::string(notification_script())};
  if (startup_probe) scripts.emplace_back(startup_probe_script());
  for (const auto& source : scripts) {
    // The two null lists mean no filter by address: each document loaded in the top frame gets the
    // scripts, and which documents load there is up to decide_policy.
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    // The manager keeps its own reference to the script.
    webkit_user_script_unref(script);
  }
}

// Tries one file only, the first asset that ends in ".svg" and has "icon" somewhere in its path:
// "/img/icon-a.svg" matches, "/img/logo.svg" does not. If that file cannot be read or decoded, the
// window keeps its default icon.
void WebWindow::apply_icon() {
  // The 32×32 window icon, drawn from the logo of the asset store.
  for (const auto& file : config_.assets.files()) {
    if (!file.path.ends_with(".svg") || file.path.find("icon") == std::string_view::npos) continue;
    const auto logo = config_.assets.read(file.path);
    if (!logo) return;
    const auto loader = adopt(gdk_pixbuf_loader_new_with_type("svg", nullptr));
    if (!loader) return;
    // Has to precede the first write, as the loader settles the size while parsing; the drawing is
    // then rendered at 32 pixels instead of being scaled afterwards.
    gdk_pixbuf_loader_set_size(loader.get(), 32, 32);
    if (gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(logo->bytes.data()),
                                logo->bytes.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader.get(), nullptr)) {
      // The loader owns the pixbuf and the window takes its own reference, so the icon outlives
      // the loader.
      if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader.get())) gtk_window_set_icon(window_.get(), icon);
    }
    return;
  }
}

// The address is the origin, a slash and the configured page, so "index.html" is right and
// "/index.html" would double the slash. Maximizing comes before showing, so that the window does
// not first appear at its default size.
void WebWindow::show_and_load() {
  const std::string start = std::string(kPageOrigin) + "/" + config_.window.page;
  webkit_web_view_load_uri(view_.get(), start.c_str());
  if (config_.window.maximized) gtk_window_maximize(window_.get());
  gtk_widget_show_all(GTK_WIDGET(window_.get()));
}

// Does not wait for the script and receives neither its result nor its error. The null world name
// means the page's own script world, so the script sees the same globals as the page.
void WebWindow::run_script(std::string script) {
  webkit_web_view_evaluate_javascript(view_.get(), script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

// Answers each request exactly once: with a waiting reply, with an asset, or with 404 for whatever
// is left, including foreign addresses and a missing URI or path.
void WebWindow::serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& served = *static_cast<const Served*>(data);
  const auto& assets = served.assets;
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (is_own_address(uri != nullptr ? uri : "")) {
    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    const std::string_view path = raw_path != nullptr ? raw_path : "";
    if (path.starts_with(kReplyPathPrefix)) {
      // The lock keeps the bridge alive during the call. If the bridge is already gone, the reply
      // counts as absent and the request ends in 404.
      const auto bridge = served.bridge.lock();
      if (auto json = bridge ? bridge->take_fetched_reply(path.substr(kReplyPathPrefix.size())) : std::nullopt) {
        finish_with(request, 200, "OK", "application/json", owned_bytes(std::move(*json)));
        return;
      }
    } else if (auto asset = assets.read(path)) {
      const std::string mime(asset->mime);
      finish_with(request, 200, "OK", mime.c_str(), owned_bytes(std::move(asset->bytes)));
      return;
    }
  }
  static constexpr char kNotFound[] = "not found";
  // The size leaves out the terminating zero: the array has 10 bytes, the body 9.
  finish_with(request, 404, "Not Found", "text/plain", g_bytes_new_static(kNotFound, sizeof kNotFound - 1));
}

// TRUE tells WebKit that the decision was made here, FALSE leaves it to WebKit's default handling.
// Whatever leaves the switch by `break` is ignored in this view, even when the address was opened
// in the browser instead.
gboolean WebWindow::decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer) {
  // Must come before the cast below, as a response decision is not a navigation decision.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A request for a new window counts as the user's own; create has turned off windows that
  // scripts open by themselves.
  const bool user_initiated =
      type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || webkit_navigation_action_is_user_gesture(action);
  switch (judge_navigation(uri != nullptr ? uri : "", user_initiated)) {
    case NavigationVerdict::allow:
      if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) break;  // one window only
      return FALSE;
    case NavigationVerdict::open_in_browser:
      open_in_browser(uri);
      break;
    case NavigationVerdict::refuse:
      std::cerr << "tessoly: refused navigation to " << (uri != nullptr ? uri : "") << "\n";
      break;
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean WebWindow::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                   gpointer developer_menu) {
  return shape_context_menu(menu, GPOINTER_TO_INT(developer_menu) != 0);
}

// Null refuses the new view, so a request that gets this far still opens no second window.
GtkWidget* WebWindow::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void WebWindow::on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  // Only a page of our own origin is answered; frames cannot send (they lack the bridge token).
  const char* current = webkit_web_view_get_uri(self->view_.get());
  if (!is_own_address(current != nullptr ? current : "")) {
    std::cerr << "tessoly: dropped a bridge message from " << (current != nullptr ? current : "(none)") << "\n";
    return;
  }
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  // Bridge messages are strings; a value of another type is dropped without an answer.
  if (!jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  // `text` is freed right after this call, so the bridge must not keep a pointer into it.
  self->bridge_->handle_message(text);
  g_free(text);
}

void WebWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // Commit is the moment the new document replaces the old one. At an earlier event the old page
  // is still there, and by the end of the load the new page may already have sent messages.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<WebWindow*>(data)->bridge_->new_document();
}

void WebWindow::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  // WebKit compares this name and version with the capabilities a WebDriver client asks for.
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, self->config_.product_name.c_str());
  webkit_application_info_set_version(info, self->config_.version.major, self->config_.version.minor,
                                      self->config_.version.patch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // The session may outlive the window: the handler goes with the view.
  g_signal_connect_object(session, "create-web-view",
                          G_CALLBACK(+[](WebKitAutomationSession*, gpointer view) -> WebKitWebView* {
                            // The session gets the existing view rather than a new one, so it
                            // drives the very page the window shows.
                            return WEBKIT_WEB_VIEW(view);
                          }),
                          self->view_.get(), GConnectFlags{});
}

}  // namespace tessoly::shell
