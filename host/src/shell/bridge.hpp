#pragma once
// The page bridge: reads the page's command calls, checks them and routes them to a facility or to
// `dispatch_command`, and hands every reply and event back to the page on the UI thread. A reply of
// more than kLargeReplyBytes is not evaluated as a script: the page fetches it once from the
// window's own scheme under a random name, which spares its main thread the script's transfer and
// parse.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/app_handle.hpp"
#include "common/json.hpp"
#include "shell/facility.hpp"
#include "shell/resource_table.hpp"

namespace tessoly::shell {

// Runs a task on the UI thread; callable from any thread.
using UiPoster = std::function<void(std::function<void()>)>;

// Runs tasks one at a time, in the order posted, on a thread that is not the UI thread.
using LanePoster = std::function<void(std::function<void()>)>;

// Where the bridge's scripts go: the main frame of the window. Used on the UI thread only.
class PageSink {
 public:
  virtual ~PageSink() = default;
  virtual void run_script(std::string script) = 0;
};

class Bridge;

// A page callback as a facility holds it (an event handler, the updater's progress channel); sends
// after the page was replaced are dropped.
class Channel {
 public:
  void send(Json value) const;  // any thread

 private:
  friend class Bridge;
  Channel(std::weak_ptr<Bridge> bridge, std::uint64_t generation, std::uint64_t id)
      : bridge_(std::move(bridge)), generation_(generation), id_(id) {}
  std::weak_ptr<Bridge> bridge_;
  std::uint64_t generation_;
  std::uint64_t id_;
};

class Bridge : public std::enable_shared_from_this<Bridge> {
 public:
  // `token` is the secret the bridge script embeds; messages without it are dropped.
  static std::shared_ptr<Bridge> create(UiPoster post_to_ui, std::string token);

  // A fresh random token for one run.
  static Result<std::string> new_token();

  const std::string& token() const { return token_; }
  void set_app(AppHandlePtr app) { app_ = std::move(app); }
  const AppHandlePtr& app() const { return app_; }
  void set_page(PageSink* page) { page_ = page; }
  // Where the page's non-facility commands run, in the order the page sent them, so the window
  // paints while the host works. Without a lane they run on the UI thread as they arrive (tests).
  // Set before the first message.
  void set_command_lane(LanePoster lane) { command_lane_ = std::move(lane); }
  void add_facility(std::string name, std::unique_ptr<Facility> facility);
  ResourceTable& resources() { return resources_; }

  // One message posted by the main frame (UI thread).
  void handle_message(std::string_view text);

  // The main frame now shows a new document: its listeners go, replies to the old one are dropped.
  void new_document();

  // The JSON of a large reply the current document was told to fetch, handed out once (UI thread).
  std::optional<std::string> take_fetched_reply(std::string_view name);

  // A page callback of the current document.
  Channel channel(std::uint64_t callback_id);

  // Event listeners (UI thread).
  std::uint64_t listen(std::string event, std::uint64_t handler_id);
  bool unlisten(std::string_view event, std::uint64_t event_id);

  // Sends a host event to every listener of the page; any thread. Fails when the payload is not JSON.
  Status emit(std::string_view event, std::string_view payload_json);

 private:
  struct Listener {
    std::string event;
    std::uint64_t event_id;
    std::uint64_t handler_id;
  };

  Bridge(UiPoster post_to_ui, std::string token) : post_to_ui_(std::move(post_to_ui)), token_(std::move(token)) {}
  friend class Channel;

  // Delivers on the UI thread, unless the document changed since `generation`.
  void deliver(std::uint64_t generation, std::string script);
  void reply(std::uint64_t generation, std::uint64_t id, bool ok, std::string value_json);
  void route_plugin(std::uint64_t generation, std::uint64_t id, const std::string& cmd, const Json& args);
  void route_command(std::uint64_t generation, std::uint64_t id, std::string cmd, Json args);

  UiPoster post_to_ui_;
  LanePoster command_lane_;
  std::string token_;
  AppHandlePtr app_;
  PageSink* page_ = nullptr;
  std::atomic<std::uint64_t> generation_{1};
  std::map<std::string, std::unique_ptr<Facility>, std::less<>> facilities_;
  std::vector<Listener> listeners_;
  std::uint64_t next_event_id_ = 1;
  std::map<std::string, std::string, std::less<>> fetched_replies_;  // by name; UI thread
  ResourceTable resources_;
};

}  // namespace tessoly::shell
