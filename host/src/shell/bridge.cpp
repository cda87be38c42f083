/*
 * Carries each page message to a facility or a command and brings the result back to the page as a
 * script. Every message is tied to the generation current on arrival; new_document raises that
 * number, so a reply finished later for the old document is dropped on the UI thread. Pending work
 * holds the bridge only weakly and does nothing once it is gone. Events take another path: they
 * carry no generation and go to the listeners present when their UI task runs.
 */
#include "shell/bridge.hpp"

#include <algorithm>
#include <iostream>

#include "commands/dispatch.hpp"
#include "common/json_writer.hpp"
#include "common/random.hpp"
#include "shell/bridge_protocol.hpp"
#include "shell/permissions.hpp"

namespace tessoly::shell {

void Channel::send(Json value) const {
  if (auto bridge = bridge_.lock()) bridge->deliver(generation_, callback_script(id_, value));
}

std::shared_ptr<Bridge> Bridge::create(UiPoster post_to_ui, std::string token) {
  return std::shared_ptr<Bridge>(new Bridge(std::move(post_to_ui), std::move(token)));
}

Result<std::string> Bridge::new_token() {
  const auto bytes = TRY(random_bytes(32));
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (auto byte : bytes) {
    // High half first, so byte 0xa7 becomes "a7" and the 32 bytes give 64 characters.
    token += kHex[byte >> 4];
    token += kHex[byte & 15];
  }
  return token;
}

void Bridge::add_facility(std::string name, std::unique_ptr<Facility> facility) {
  facilities_.insert_or_assign(std::move(name), std::move(facility));
}

void Bridge::handle_message(std::string_view text) {
  // Read once, before any work starts, so that an answer belongs to the document that asked even
  // if the page changes meanwhile.
  const auto generation = generation_.load();
  auto message = parse_page_message(text, token_);
  if (!message) {
    const auto& error = message.error();
    if (error.fault == MessageFault::untrusted) {
      std::cerr << "tessoly: dropped a bridge message: " << error.text << "\n";
    } else if (error.has_id) {
      // Only a trusted message whose id could be read gets an error reply; without an id there is
      // no call to answer, and the message is dropped silently.
      reply(generation, error.id, false, dump_compact(Json(error.text)));
    }
    return;
  }
  if (message->cmd.starts_with("plugin:")) {
    route_plugin(generation, message->id, message->cmd, message->args);
  } else {
    route_command(generation, message->id, std::move(message->cmd), std::move(message->args));
  }
}

void Bridge::route_plugin(std::uint64_t generation, std::uint64_t id, const std::string& cmd, const Json& args) {
  if (!is_permitted(cmd)) {
    reply(generation, id, false, dump_compact(Json(not_permitted_text(cmd))));
    return;
  }
  const std::string_view rest = std::string_view(cmd).substr(std::string_view("plugin:").size());
  // The facility's name stands before the bar and its command after it: "plugin:a|b" calls
  // facility "a" with "b".
  const auto bar = rest.find('|');
  const auto facility = facilities_.find(rest.substr(0, bar));
  auto respond = [weak = weak_from_this(), generation, id](Result<Json> result) {
    if (auto self = weak.lock()) {
      self->reply(generation, id, result.has_value(),
                  dump_compact(result.has_value() ? std::move(*result) : Json(std::move(result.error()))));
    }
  };
  // A false return from call means the facility did not take the command, and the error is sent
  // here. A facility that returns false must therefore not use respond as well, or the call would
  // be answered twice.
  if (facility == facilities_.end() || !facility->second->call(rest.substr(bar + 1), args, respond)) {
    reply(generation, id, false, dump_compact(Json(commands::command_not_found_text(cmd))));
  }
}

void Bridge::route_command(std::uint64_t generation, std::uint64_t id, std::string cmd, Json args) {
  // The asynchronous commands only post themselves to the runtime: they need not wait in line
  // behind a backup.
  const bool on_lane = command_lane_ && !commands::is_async_command(cmd);
  commands::CommandCall call{std::move(cmd), std::move(args), app_,
                             [weak = weak_from_this(), generation, id](commands::Reply result) {
                               if (auto self = weak.lock()) {
                                 self->reply(generation, id, result.ok, std::move(result.json));
                               }
                             }};
  auto dispatch = [weak = weak_from_this(), generation, id, call = std::move(call)]() mutable {
    // Copied first, because dispatch_command consumes the call and the error text below still
    // needs the name.
    const std::string name = call.name;
    if (commands::dispatch_command(std::move(call))) return;
    if (auto self = weak.lock()) {
      self->reply(generation, id, false, dump_compact(Json(commands::command_not_found_text(name))));
    }
  };
  if (on_lane) {
    command_lane_(std::move(dispatch));
  } else {
    dispatch();
  }
}

void Bridge::reply(std::uint64_t generation, std::uint64_t id, bool ok, std::string value_json) {
  if (value_json.size() <= kLargeReplyBytes) {
    deliver(generation, reply_script(id, ok, value_json));
    return;
  }
  // An unguessable name, so that nothing but the page that asked reads the reply.
  auto name = new_token();
  // Without a random name the large reply still goes out, as an ordinary script.
  if (!name) {
    deliver(generation, reply_script(id, ok, value_json));
    return;
  }
  post_to_ui_([weak = weak_from_this(), generation, id, ok, name = std::move(*name),
               json = std::move(value_json)]() mutable {
    auto self = weak.lock();
    if (!self || self->generation_.load() != generation || self->page_ == nullptr) return;
    // The script is built before the name is moved into the map, and the reply is stored before
    // the script runs, so the page's fetch finds it.
    auto script = fetch_reply_script(id, ok, name);
    self->fetched_replies_.insert_or_assign(std::move(name), std::move(json));
    self->page_->run_script(std::move(script));
  });
}

std::optional<std::string> Bridge::take_fetched_reply(std::string_view name) {
  const auto found = fetched_replies_.find(name);
  if (found == fetched_replies_.end()) return std::nullopt;
  // Taking the text also removes the entry, so a second request for the same name gets nullopt.
  auto json = std::move(found->second);
  fetched_replies_.erase(found);
  return json;
}

void Bridge::deliver(std::uint64_t generation, std::string script) {
  post_to_ui_([weak = weak_from_this(), generation, script = std::move(script)]() mutable {
    auto self = weak.lock();
    // Checked when the task runs, not when it is posted, since the document or the page can change
    // in between.
    if (!self || self->generation_.load() != generation || self->page_ == nullptr) return;
    self->page_->run_script(std::move(script));
  });
}

void Bridge::new_document() {
  // Event ids are not restarted here, so an id from the old document never matches a listener of
  // the new one.
  ++generation_;
  listeners_.clear();
  fetched_replies_.clear();
}

Channel Bridge::channel(std::uint64_t callback_id) { return Channel(weak_from_this(), generation_.load(), callback_id); }

std::uint64_t Bridge::listen(std::string event, std::uint64_t handler_id) {
  const auto event_id = next_event_id_++;
  listeners_.push_back({std::move(event), event_id, handler_id});
  return event_id;
}

bool Bridge::unlisten(std::string_view event, std::uint64_t event_id) {
  return std::erase_if(listeners_, [&](const Listener& listener) {
           return listener.event == event && listener.event_id == event_id;
         }) > 0;
}

Status Bridge::emit(std::string_view event, std::string_view payload_json) {
  // Parsed on the caller's thread, so that bad JSON comes back as an error before anything is
  // posted.
  auto payload = parse_json(payload_json);
  if (!payload) return fail("invalid event payload for " + std::string(event));
  post_to_ui_([weak = weak_from_this(), event = std::string(event), payload = std::move(*payload)] {
    auto self = weak.lock();
    if (!self || self->page_ == nullptr) return;
    for (const auto& listener : self->listeners_) {
      if (listener.event != event) continue;
      self->page_->run_script(
          callback_script(listener.handler_id, Json{{"event", event}, {"id", listener.event_id}, {"payload", payload}}));
    }
  });
  return {};
}

}  // namespace tessoly::shell
