// The floor for start-up figures: a bare WebKitGTK window that loads an empty page from a custom
// scheme and answers one bridge message, with nothing of the program around it. Test build only.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

// The round trip being timed: once parsed, the page posts 'call', the host runs __reply(), that
// posts 'done', and the host prints the mark. __reply is set before the listener is added, so it
// exists by the time the host calls it.
constexpr char kPage[] =
    "<!doctype html><title></title><script>"
    "window.__reply = () => window.webkit.messageHandlers.floor.postMessage('done');"
    "addEventListener('DOMContentLoaded', () => window.webkit.messageHandlers.floor.postMessage('call'));"
    "</script>";

// Any path gets this same page. The array is static, so the stream needs no free function; the
// size leaves out the terminating zero.
void serve(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, sizeof kPage - 1, nullptr);
  webkit_uri_scheme_request_finish(request, stream, sizeof kPage - 1, "text/html");
  // The request holds its own reference to the stream.
  g_object_unref(stream);
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer view) {
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  if (g_strcmp0(text, "call") == 0) {
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), "window.__reply()", -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  } else {
    std::printf("tessoly-mark first-command-answered\n");
    // Output to a pipe is buffered in blocks; without the flush a waiting reader would not see the
    // mark until exit.
    std::fflush(stdout);
  }
  g_free(text);
}

}  // namespace

int main(int argc, char** argv) {
  // Fails when no display can be opened.
  if (!gtk_init_check(&argc, &argv)) return 101;
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "floor", serve, nullptr, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, nullptr));
  g_signal_connect(content, "script-message-received::floor", G_CALLBACK(on_message), view);
  // The name must match both the signal detail above and messageHandlers.floor in the page.
  webkit_user_content_manager_register_script_message_handler(content, "floor");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1360, 900);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "floor://localhost/");
  gtk_widget_show_all(window);
  // Runs until the window is destroyed, which calls gtk_main_quit.
  gtk_main();
  return 0;
}
