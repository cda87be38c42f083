#pragma once
// Scripts the shell runs in the main frame before the page's own scripts.
//
// The bridge script defines `window.__TESSOLY_BRIDGE__` (frozen, not writable):
//   invoke(cmd, args = {}, options) -> Promise: resolves with the reply, rejects with the bare message string
//   transformCallback(fn, once = false) -> id: registers a callback the host can call (events, channels)
//   unregisterCallback(id)
// Events: invoke("plugin:event|listen", {event, target: {kind: "Any"}, handler: <callback id>}) resolves
// with the listener id; the callback receives {event, id, payload}. "plugin:event|unlisten" takes
// {event, eventId}. Channels (the updater's `onEvent`) are callback ids too.
#include <string>
#include <string_view>

namespace tessoly::shell {

// The bridge itself; `token` is this run's secret that every posted message must carry.
std::string bridge_script(std::string_view token);

// Routes `alert` to "plugin:dialog|message" (returns at once) and `confirm` to "plugin:dialog|confirm"
// (returns a promise).
std::string_view dialog_script();

// Replaces `window.Notification` with one backed by the notification facility.
std::string_view notification_script();

// Test build, start-up measurement: the first command once the document is parsed, then a time mark.
std::string_view startup_probe_script();

}  // namespace tessoly::shell
