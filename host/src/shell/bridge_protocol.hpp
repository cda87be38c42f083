#pragma once
// The page bridge's wire format, both ways.
//
// Page to host: the page script posts one JSON text per call to the script message handler
// "tessoly": {"token": <this run's bridge token>, "id": <call id>, "cmd": <name>, "args": {...}}.
// Host to page: the host evaluates `window.__TESSOLY_BRIDGE__.__reply(id, ok, value)` once per call,
// and `window.__TESSOLY_BRIDGE__.__callback(callbackId, value)` for events and channel messages.
// A reply of more than kLargeReplyBytes is fetched instead: the host evaluates
// `window.__TESSOLY_BRIDGE__.__fetchReply(id, ok, name)` and serves the value's JSON once at
// kReplyPathPrefix + name of its own origin. Carried as a script, a listing of megabytes held the
// page's main thread for tens of milliseconds and stayed in its memory as a compiled script.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"

namespace tessoly::shell {

inline constexpr std::string_view kMessageHandlerName = "tessoly";
inline constexpr std::size_t kLargeReplyBytes = 128 * 1024;
inline constexpr std::string_view kReplyPathPrefix = "/__bridge/reply/";

struct PageMessage {
  std::uint64_t id = 0;
  std::string cmd;
  Json args;  // always an object
};

enum class MessageFault { untrusted, malformed };

struct MessageError {
  MessageFault fault;
  std::uint64_t id = 0;  // set when the message named a call id, so it can be answered
  bool has_id = false;
  std::string text;
};

// Reads one posted message. A message without the token is `untrusted` and must not be answered.
std::expected<PageMessage, MessageError> parse_page_message(std::string_view text, std::string_view token);

// The script that settles call `id` with a value (ok) or rejects it with `value` (a JSON string).
std::string reply_script(std::uint64_t id, bool ok, std::string_view value_json);

// The script that has the page fetch the reply of call `id` from kReplyPathPrefix + `name`.
std::string fetch_reply_script(std::uint64_t id, bool ok, std::string_view name);

// The script that hands `value` to the page callback registered under `callback_id`.
std::string callback_script(std::uint64_t callback_id, const Json& value);

}  // namespace tessoly::shell
