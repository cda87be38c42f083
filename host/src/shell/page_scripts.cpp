/*
 * Holds the JavaScript that links the page to the host, and fills in the values the bridge part
 * needs at run time. The bridge script must run before the others, since they call
 * window.__TESSOLY_BRIDGE__. A call made through invoke is posted as JSON with an id, and its
 * promise waits in a map until __reply, directly or by way of __fetchReply, settles it by that id.
 * The dialog and notification scripts turn browser APIs into such calls.
 */
#include "shell/page_scripts.hpp"

#include "common/json.hpp"
#include "common/json_writer.hpp"
#include "shell/bridge_protocol.hpp"

namespace tessoly::shell {
namespace {

// The first line makes a second run in the same window a no-op, so pending calls and callbacks
// survive. Calls and callbacks draw ids from one counter, so no id stands for both. __reply
// ignores an id that is no longer pending, and so a promise is settled at most once. __fetchReply
// loads the value from a URL instead of receiving it as an argument; a failed fetch, a bad status
// or invalid JSON rejects the call with a string.
constexpr std::string_view kBridgeScript = R"JS((function () {
  if (window.__TESSOLY_BRIDGE__) return;
  const handler = window.webkit.messageHandlers[HANDLER_NAME];
  const post = handler.postMessage.bind(handler);
  const token = BRIDGE_TOKEN;
  const pending = new Map();
  const callbacks = new Map();
  let nextId = 1;
  const bridge = {
    invoke(cmd, args = {}, options) {
      void options;
      return new Promise((resolve, reject) => {
        const id = nextId++;
        pending.set(id, { resolve, reject });
        try {
          post(JSON.stringify({ token, id, cmd, args }));
        } catch (error) {
          pending.delete(id);
          reject(String(error));
        }
      });
    },
    transformCallback(callback, once = false) {
      const id = nextId++;
      callbacks.set(id, (value) => {
        if (once) callbacks.delete(id);
        if (typeof callback === 'function') callback(value);
      });
      return id;
    },
    unregisterCallback(id) {
      callbacks.delete(id);
    },
    __reply(id, ok, value) {
      const call = pending.get(id);
      if (!call) return;
      pending.delete(id);
      if (ok) call.resolve(value);
      else call.reject(value);
    },
    __fetchReply(id, ok, name) {
      fetch(new URL(REPLY_PATH + name, location.href))
        .then((response) => (response.ok ? response.json() : Promise.reject(response.statusText)))
        .then((value) => bridge.__reply(id, ok, value), (error) => bridge.__reply(id, false, String(error)));
    },
    __callback(id, value) {
      const callback = callbacks.get(id);
      if (callback) callback(value);
    },
  };
  Object.freeze(bridge);
  Object.defineProperty(window, '__TESSOLY_BRIDGE__', { value: bridge, writable: false, configurable: false });
})();
)JS";

// Only the first argument counts, converted to a string; a call without arguments sends an empty
// one. confirm yields a promise, so a caller has to await it to get the answer.
constexpr std::string_view kDialogScript = R"JS((function () {
  const invoke = (cmd, args, options) => window.__TESSOLY_BRIDGE__.invoke(cmd, args, options);
  const text = (args) => (args.length === 0 ? '' : String(args[0]));
  window.alert = function () {
    invoke('plugin:dialog|message', { message: text(arguments) });
  };
  window.confirm = async function () {
    return invoke('plugin:dialog|confirm', { message: text(arguments) });
  };
})();
)JS";

// The non-Windows branch: the permission is settled once, at load, by asking the facility.
constexpr std::string_view kNotificationScript = R"JS((function () {
  const invoke = (cmd, args) => window.__TESSOLY_BRIDGE__.invoke(cmd, args);
  let permission = 'default';
  class Notification {
    constructor(title, options) {
      const settings = options || {};
      settings.title = title;
      Object.freeze(settings);
      invoke('plugin:notification|notify', { options: settings });
    }
    static requestPermission() {
      return invoke('plugin:notification|request_permission').then((answer) => {
        permission = answer === 'prompt' || answer === 'prompt-with-rationale' ? 'default' : answer;
        return answer;
      });
    }
    static get permission() {
      return permission;
    }
    static set permission(value) {
      void value;
      throw new Error('Readonly property');
    }
  }
  window.Notification = Notification;
  invoke('plugin:notification|is_permission_granted').then((granted) => {
    permission = granted === true ? 'granted' : granted === false ? 'denied' : 'default';
  }, () => {});
})();
)JS";

// The mark is sent only after the version command resolves, so it covers a full round trip.
constexpr std::string_view kStartupProbeScript = R"JS(addEventListener('DOMContentLoaded', () => {
  const bridge = window.__TESSOLY_BRIDGE__;
  bridge.invoke('plugin:app|version').then(() => bridge.invoke('plugin:e2e|mark', { label: 'first-command-answered' }));
});
)JS";

// The search resumes after the inserted value, so a value that contains the marker is not expanded
// again and the loop ends.
std::string replace_all(std::string text, std::string_view marker, std::string_view value) {
  for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at + value.size())) {
    text.replace(at, marker.size(), value);
  }
  return text;
}

}  // namespace

// Each value goes in as compact JSON, which supplies the quotes and escapes of a string literal;
// the markers therefore stand bare in the script. The token is replaced last, so its text is never
// searched for the other markers.
std::string bridge_script(std::string_view token) {
  std::string script(kBridgeScript);
  script = replace_all(std::move(script), "HANDLER_NAME", dump_compact(Json(std::string(kMessageHandlerName))));
  script = replace_all(std::move(script), "REPLY_PATH", dump_compact(Json(std::string(kReplyPathPrefix))));
  return replace_all(std::move(script), "BRIDGE_TOKEN", dump_compact(Json(std::string(token))));
}

std::string_view dialog_script() { return kDialogScript; }

std::string_view notification_script() { return kNotificationScript; }

std::string_view startup_probe_script() { return kStartupProbeScript; }

}  // namespace tessoly::shell
