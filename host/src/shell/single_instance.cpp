#include "shell/single_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "common/posix_io.hpp"

namespace tessoly::shell {
namespace {

constexpr const char* kLockFileName = "tessoly.lock";

// FNV-1a: a fixed function, so every build of the program finds the same id for a folder.
std::uint64_t fnv1a(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const unsigned char byte : text) {
    hash ^= byte;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

// The identifier and a hash of the folder's resolved path ("….d" and 16 hex digits: a D-Bus name
// element may not start with a digit).
std::string application_id(const std::string& identifier, const std::filesystem::path& data_dir) {
  std::error_code error;
  auto resolved = std::filesystem::weakly_canonical(data_dir, error);
  if (error) resolved = data_dir.lexically_normal();
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(fnv1a(resolved.native())));
  return identifier + ".d" + hash;
}

Result<int> open_lock_file(const std::filesystem::path& data_dir) {
  // The first start makes the folder, private as the store makes it.
  TRY_VOID(create_private_directories(data_dir));
  const auto path = data_dir / kLockFileName;
  // Close-on-exec: a restart (exec of the new program) must find the lock free again.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return fail(path.string() + ": " + std::strerror(errno));
  return fd;
}

}  // namespace

Result<SingleInstance::Outcome> SingleInstance::claim(const std::string& identifier,
                                                      const std::filesystem::path& data_dir,
                                                      std::unique_ptr<SingleInstance>& owner) {
  const std::string id = application_id(identifier, data_dir);
  auto application = adopt(gtk_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS));
  GError* error = nullptr;
  // Without a session bus this registers nothing and answers "not remote": the lock file decides.
  if (!g_application_register(G_APPLICATION(application.get()), nullptr, &error)) {
    std::string message = error->message;
    g_error_free(error);
    return fail(message);
  }
  if (g_application_get_is_remote(G_APPLICATION(application.get()))) {
    // Run as a remote instance: it asks the running one to activate, waits until the request is
    // out and leaves the bus. Our own options are not GApplication's, so none are passed.
    char program[] = "tessoly";
    char* arguments[] = {program, nullptr};
    g_application_run(G_APPLICATION(application.get()), 1, arguments);
    return Outcome::forwarded;
  }
  // A folder that cannot hold the lock (read-only, not ours) must still get its window, which tells
  // the user why the data cannot be opened; only the bus then keeps a second window out.
  auto fd = open_lock_file(data_dir);
  if (!fd) {
    std::cerr << "tessoly: running without the lock file: " << fd.error() << "\n";
  } else if (flock(*fd, LOCK_EX | LOCK_NB) != 0) {
    const int cause = errno;
    close(*fd);
    if (cause == EWOULDBLOCK) return Outcome::running;
    std::cerr << "tessoly: running without the lock file: " << std::strerror(cause) << "\n";
    fd = fail(std::string());
  }
  owner.reset(new SingleInstance(std::move(application), fd ? *fd : -1));
  return Outcome::first;
}

SingleInstance::~SingleInstance() {
  if (lock_fd_ >= 0) close(lock_fd_);
}

void SingleInstance::present_on_activation(GtkWindow* window) {
  // A request may arrive while the window is being torn down: the closure holds it weakly.
  g_signal_connect_data(
      application_.get(), "activate", G_CALLBACK(+[](GApplication*, gpointer data) {
        if (auto target = static_cast<WeakObject<GtkWindow>*>(data)->get()) gtk_window_present(target.get());
      }),
      new WeakObject<GtkWindow>(window),
      +[](gpointer data, GClosure*) { delete static_cast<WeakObject<GtkWindow>*>(data); }, GConnectFlags{});
}

void SingleInstance::leave_bus() {
  GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(application_.get()));
  if (bus == nullptr) return;
  const char* id = g_application_get_application_id(G_APPLICATION(application_.get()));
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "ReleaseName", g_variant_new("(s)", id),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (reply != nullptr) g_variant_unref(reply);
}

}  // namespace tessoly::shell
