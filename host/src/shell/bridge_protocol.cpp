/*
 * Checks the messages the page posts and builds the JavaScript calls that answer it.
 * parse_page_message tests the token before it looks at the call itself, so a message that fails
 * this test yields an error without an id. The script builders only assemble text; evaluating it
 * is left to the caller.
 */
#include "shell/bridge_protocol.hpp"

#include "common/json_writer.hpp"

namespace tessoly::shell {

std::expected<PageMessage, MessageError> parse_page_message(std::string_view text, std::string_view token) {
  const auto refuse = [](MessageFault fault, std::string why, std::optional<std::uint64_t> id = std::nullopt) {
    // An absent id becomes 0 with has_id false. Since 0 can also be a real call id, has_id alone
    // tells whether an answer is possible.
    return std::unexpected(MessageError{fault, id.value_or(0), id.has_value(), std::move(why)});
  };
  const auto parsed = parse_json(text);
  if (!parsed || !parsed->is_object()) return refuse(MessageFault::untrusted, "not a JSON object");
  const Json& message = *parsed;
  const auto token_it = message.find("token");
  // An empty expected token refuses every message; otherwise a page sending an empty string would
  // match it.
  if (token.empty() || token_it == message.end() || !token_it->is_string() ||
      token_it->get_ref<const std::string&>() != token) {
    return refuse(MessageFault::untrusted, "missing or wrong bridge token");
  }
  const auto id_it = message.find("id");
  if (id_it == message.end() || !id_it->is_number_unsigned()) {
    return refuse(MessageFault::malformed, "the call has no id");
  }
  const auto id = id_it->get<std::uint64_t>();
  const auto cmd_it = message.find("cmd");
  if (cmd_it == message.end() || !cmd_it->is_string()) {
    return refuse(MessageFault::malformed, "invalid command call: the command name must be a string", id);
  }
  PageMessage out{id, cmd_it->get<std::string>(), Json::object()};
  // Absent and null args both leave the empty object in place.
  if (const auto args_it = message.find("args"); args_it != message.end() && !args_it->is_null()) {
    if (!args_it->is_object()) {
      return refuse(MessageFault::malformed, "invalid args for command " + out.cmd + ": expected a JSON object", id);
    }
    out.args = *args_it;
  }
  return out;
}

std::string reply_script(std::uint64_t id, bool ok, std::string_view value_json) {
  std::string script = "window.__TESSOLY_BRIDGE__.__reply(";
  script += std::to_string(id);
  script += ok ? ",true," : ",false,";
  // Inserted as it stands, so value_json must already be valid JSON.
  script += value_json;
  script += ");";
  return script;
}

std::string fetch_reply_script(std::uint64_t id, bool ok, std::string_view name) {
  // The name passes through Json to gain quotes and escapes: id 7, ok and the name a1 give
  // __fetchReply(7,true,"a1").
  return "window.__TESSOLY_BRIDGE__.__fetchReply(" + std::to_string(id) + (ok ? ",true," : ",false,") +
         dump_compact(Json(std::string(name))) + ");";
}

std::string callback_script(std::uint64_t callback_id, const Json& value) {
  return "window.__TESSOLY_BRIDGE__.__callback(" + std::to_string(callback_id) + "," + dump_compact(value) + ");";
}

}  // namespace tessoly::shell
