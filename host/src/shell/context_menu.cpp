/*
 * Reduces a WebKit context menu in place and tells the caller whether to suppress it. With the
 * developer menu on, the items stay as WebKit supplied them; otherwise a single pass removes
 * unwanted items and surplus separators. A test build also prints what is left.
 */
#include "shell/context_menu.hpp"

#include <algorithm>
#include <array>
#include <iostream>
#include <string>

namespace tessoly::shell {
namespace {

constexpr std::array kEditingActions{
    WEBKIT_CONTEXT_MENU_ACTION_CUT,    WEBKIT_CONTEXT_MENU_ACTION_COPY,
    WEBKIT_CONTEXT_MENU_ACTION_PASTE,  WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT,
    WEBKIT_CONTEXT_MENU_ACTION_DELETE, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
    WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI,
};

bool is_editing(WebKitContextMenuItem* item) {
  return std::ranges::find(kEditingActions, webkit_context_menu_item_get_stock_action(item)) != kEditingActions.end();
}

// Drops every other item, then the separators left at either end or next to each other.
void keep_editing_items(WebKitContextMenu* menu) {
  // For Back, separator, Copy, separator, Reload, separator: the first separator goes because no
  // kept item precedes it, the third because the second is still pending, and the second after the
  // loop, which leaves Copy alone.
  bool after_item = false;
  WebKitContextMenuItem* pending_separator = nullptr;
  // The count is read afresh on each turn because removals shrink the menu. A removal moves the
  // next item into this index, so only a kept item advances it.
  for (guint index = 0; index < webkit_context_menu_get_n_items(menu);) {
    WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, index);
    if (webkit_context_menu_item_is_separator(item)) {
      if (!after_item || pending_separator != nullptr) {
        webkit_context_menu_remove(menu, item);
        continue;
      }
      // The menu still holds this item, so the pointer stays usable for the removal after the
      // loop.
      pending_separator = item;
    } else if (is_editing(item)) {
      after_item = true;
      pending_separator = nullptr;
    } else {
      webkit_context_menu_remove(menu, item);
      continue;
    }
    ++index;
  }
  if (pending_separator != nullptr) webkit_context_menu_remove(menu, pending_separator);
}

#ifdef TESSOLY_SHELL_TEST_BUILD
// The tests read what a right-click offers from the program's output.
void report(WebKitContextMenu* menu) {
  std::string line = "tessoly: context menu:";
  const guint count = webkit_context_menu_get_n_items(menu);
  // This class reference keeps the enum values and their nicknames valid until the unref below.
  auto* actions = static_cast<GEnumClass*>(g_type_class_ref(WEBKIT_TYPE_CONTEXT_MENU_ACTION));
  for (guint index = 0; index < count; ++index) {
    WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, index);
    if (webkit_context_menu_item_is_separator(item)) continue;
    const GEnumValue* value = g_enum_get_value(actions, webkit_context_menu_item_get_stock_action(item));
    line += " ";
    line += value != nullptr ? value->value_nick : "unknown";
  }
  g_type_class_unref(actions);
  std::cerr << (count == 0 ? line + " none" : line) << "\n";
}
#endif

}  // namespace

gboolean shape_context_menu(WebKitContextMenu* menu, bool developer_menu) {
  if (!developer_menu) keep_editing_items(menu);
#ifdef TESSOLY_SHELL_TEST_BUILD
  report(menu);
#endif
  return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

}  // namespace tessoly::shell
