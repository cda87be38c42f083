/*
 * Sends desktop notifications and answers the page's permission questions over the session bus.
 * Each operation goes through call_service, which connects to the bus, calls one method and hands
 * the outcome to a callback, so replies come after call has returned. The permission operations
 * all send GetServerInformation and count a valid answer as permission.
 */
#include <gio/gio.h>

#include "shell/gtk_facilities.hpp"
#include "shell/notification_settings.hpp"

namespace tessoly::shell {
namespace {

// Limits the method call, not the connecting to the bus before it. When it runs out, done gets
// null and the error's message.
constexpr int kCallTimeoutMs = 5000;

// One call to the desktop's notification service; `done` gets the result, or null with the reason.
using ServiceDone = std::function<void(GVariant* result, std::string error)>;

// Carries one call across both asynchronous steps. It is deleted once done has run: in the first
// callback when there is no bus, otherwise in the second.
struct ServiceCall {
  std::string method;
  GVariant* parameters;  // owned (sunk)
  // An answer of another type is turned into an error by GLib, so done gets null for it.
  const GVariantType* reply_type;
  ServiceDone done;
  ~ServiceCall() {
    if (parameters != nullptr) g_variant_unref(parameters);
  }
};

void call_service(std::string method, GVariant* parameters, const GVariantType* reply_type, ServiceDone done) {
  // g_variant_new gives a floating reference. Sinking it makes the ServiceCall the owner, so the
  // parameters last until the bus is connected and are also released when that fails.
  auto* call = new ServiceCall{std::move(method), parameters ? g_variant_ref_sink(parameters) : nullptr, reply_type,
                               std::move(done)};
  g_bus_get(
      G_BUS_TYPE_SESSION, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto* call = static_cast<ServiceCall*>(data);
        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_finish(result, &error);
        if (bus == nullptr) {
          call->done(nullptr, error->message);
          g_error_free(error);
          delete call;
          return;
        }
        g_dbus_connection_call(
            bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
            call->method.c_str(), call->parameters, call->reply_type, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
            [](GObject* source, GAsyncResult* answer, gpointer data) {
              auto* call = static_cast<ServiceCall*>(data);
              GError* error = nullptr;
              GVariant* value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), answer, &error);
              // The value is only lent to done and is released right after, so a callback must
              // copy what it wants to keep.
              call->done(value, error != nullptr ? error->message : "");
              if (value != nullptr) g_variant_unref(value);
              if (error != nullptr) g_error_free(error);
              delete call;
            },
            call);
        // The pending method call holds its own reference to the connection, so this one can go
        // now.
        g_object_unref(bus);
      },
      call);
}

std::string text_or_empty(const Json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

class NotificationFacility final : public Facility {
 public:
  explicit NotificationFacility(std::string app_name) : app_name_(std::move(app_name)) {}

  bool call(std::string_view operation, const Json& args, FacilityReply reply) override {
    if (operation == "notify") {
      notify(args, std::move(reply));
    } else if (operation == "is_permission_granted") {
      // The desktop asks for no permission: notifications are possible when the service answers.
      call_service("GetServerInformation", nullptr, G_VARIANT_TYPE("(ssss)"),
                   [reply](GVariant* result, std::string) { reply(Json(result != nullptr)); });
    } else if (operation == "permission_state") {
      // Asked afresh each time: a service started after the program counts from then on. Without
      // one the page says so, and offers the settings only where a settings program exists.
      call_service("GetServerInformation", nullptr, G_VARIANT_TYPE("(ssss)"), [reply](GVariant* result, std::string) {
        // The settings program is looked up when the answer arrives, not when the page asks.
        reply(Json{{"granted", result != nullptr}, {"settings", notification_settings_command().has_value()}});
      });
    } else if (operation == "request_permission") {
      // The user is not asked anything: "granted" means that the service answered, and "denied"
      // covers each failure, including a timeout.
      call_service("GetServerInformation", nullptr, G_VARIANT_TYPE("(ssss)"),
                   [reply](GVariant* result, std::string) { reply(Json(result != nullptr ? "granted" : "denied")); });
    } else {
      return false;
    }
    return true;
  }

 private:
  void notify(const Json& args, FacilityReply reply) {
    const auto options_it = args.find("options");
    const Json options = options_it != args.end() && options_it->is_object() ? *options_it : Json::object();
    // The 0 means that no earlier notification is replaced, the two nulls become empty arrays of
    // actions and hints, and -1 leaves the display time to the service. The strings are copied, so
    // the temporaries may end with this statement.
    GVariant* parameters = g_variant_new("(susssasa{sv}i)", app_name_.c_str(), 0u, text_or_empty(options, "icon").c_str(),
                                         text_or_empty(options, "title").c_str(),
                                         text_or_empty(options, "body").c_str(), nullptr, nullptr, -1);
    // The callback holds its own copy of reply and not this, so it does not depend on the facility
    // still existing when the answer comes.
    call_service("Notify", parameters, G_VARIANT_TYPE("(u)"), [reply](GVariant* result, std::string error) {
      reply(result != nullptr ? Result<Json>(Json(nullptr)) : fail(error));
    });
  }

  std::string app_name_;
};

}  // namespace

std::unique_ptr<Facility> make_notification_facility(std::string app_name) {
  return std::make_unique<NotificationFacility>(std::move(app_name));
}

}  // namespace tessoly::shell
