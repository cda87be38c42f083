// A desktop notification service for the end-to-end tests: owns org.freedesktop.Notifications on
// the session bus it is started on and writes each notification it is given to standard output as
// one JSON line {"app", "summary", "body"}. Prints "ready" once it holds the name.
#include <gio/gio.h>

#include <cstdio>
#include <iostream>

#include "common/json.hpp"

namespace {

// These signatures have to agree with the tuples on_call returns: four strings, an array of
// strings, one unsigned number, and nothing. GDBus checks incoming calls against them before
// on_call runs.
constexpr const char* kInterface = R"XML(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface>
</node>)XML";

// Counting starts at 1 because the notification specification does not allow 0 as an id.
guint next_id = 1;

// Handles every method of the interface. Each branch has to answer the invocation exactly once, or
// the caller waits until its call times out.
void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
             GDBusMethodInvocation* invocation, gpointer) {
  const std::string name(method);
  if (name == "GetServerInformation") {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "e2e", "tessoly", "1", "1.2"));
  } else if (name == "GetCapabilities") {
    // The "^as" format reads the array up to its null entry, so that terminator is required.
    const gchar* caps[] = {"body", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
  } else if (name == "Notify") {
    const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    guint replaces = 0;
    // "&s" borrows the text from parameters without copying, so nothing is freed here and the
    // pointers are good only while parameters lives.
    g_variant_get_child(parameters, 0, "&s", &app);
    g_variant_get_child(parameters, 1, "u", &replaces);
    g_variant_get_child(parameters, 2, "&s", &icon);
    g_variant_get_child(parameters, 3, "&s", &summary);
    g_variant_get_child(parameters, 4, "&s", &body);
    // std::endl flushes, which a reader on a pipe depends on. The line is written before the D-Bus
    // reply, so it is already out when the sender gets its id.
    std::cout << tessoly::Json{{"app", app}, {"summary", summary}, {"body", body}}.dump() << std::endl;
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", next_id++));
  } else {
    // CloseNotification is the one declared method left for this branch. A null value answers with
    // an empty result.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

}  // namespace

int main() {
  GError* error = nullptr;
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kInterface, &error);
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (info == nullptr || bus == nullptr) {
    std::cerr << (error != nullptr ? error->message : "no bus") << '\n';
    return 1;
  }
  static const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
  // Registered before the name is requested, so a client that sees the name finds the object
  // behind it.
  g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", info->interfaces[0], &vtable, nullptr,
                                    nullptr, &error);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // Both callbacks run from the main loop, so "ready" cannot appear before g_main_loop_run.
  // Failing to get the name, or losing it later, quits the loop and ends the process with 0.
  g_bus_own_name_on_connection(
      bus, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, gpointer) { std::cout << "ready" << std::endl; },
      [](GDBusConnection*, const gchar*, gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); }, loop,
      nullptr);
  g_main_loop_run(loop);
  return 0;
}
