#pragma once
// The web view's own right-click menu. Without developer tools it keeps only the editing actions
// (copy and paste in text fields, copy of a selection): back, forward, reload and the rest would
// drop what the page holds or leave it.
#include <webkit2/webkit2.h>

namespace tessoly::shell {

// The "context-menu" answer: TRUE when nothing is left to show.
gboolean shape_context_menu(WebKitContextMenu* menu, bool developer_menu);

}  // namespace tessoly::shell
