/*
 * Boxes each task on the heap and runs it once from a GLib idle source.
 */
#include "shell/ui_thread.hpp"

#include <glib.h>

namespace tessoly::shell {

void post_to_ui(std::function<void()> task) {
  auto* boxed = new std::function<void()>(std::move(task));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        // Removing the source triggers the destroy callback, which frees the box.
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace tessoly::shell
