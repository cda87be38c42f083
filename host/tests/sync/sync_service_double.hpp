#pragma once
// A stand-in for the sync service on 127.0.0.1 at a free port, for the project's own tests: the
// account and sync endpoints over HTTP/1.1, one connection at a time, with every request recorded
// and faults that a test scripts per path. Stopped and joined by its destructor.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/json.hpp"

namespace tessoly::testing {

struct RecordedRequest {
  std::string method;
  std::string target;                                        // path with its query
  std::vector<std::pair<std::string, std::string>> headers;  // as sent, in order
  std::string body;

  // The value of the first header of that name (compared without letter case), if any.
  std::optional<std::string> header(std::string_view name) const;
};

// What the service does with the next request to one path, instead of answering it.
struct Fault {
  enum class Kind { Reply, CloseBeforeStatus, StallAfterHeaders, Stream };
  // The body of a streamed reply, piece by piece (counted from 0); an empty piece ends it.
  using Pieces = std::function<std::string(std::uint64_t index)>;
  Kind kind = Kind::Reply;
  int status = 200;
  std::string body;  // sent as it is; a 204 sends none
  Pieces pieces;
  static Fault reply(int status, std::string body) { return {Kind::Reply, status, std::move(body), {}}; }
  static Fault close_before_status() { return {Kind::CloseBeforeStatus, 0, {}, {}}; }
  // The head of a 200 reply announcing a body that never comes.
  static Fault stall_after_headers() { return {Kind::StallAfterHeaders, 200, "{}", {}}; }
  // A 200 reply with no announced length whose body is sent as it is made, until a piece is empty
  // or the client closes: a body of any size, or an endless one, without holding it.
  static Fault stream(Pieces pieces) { return {Kind::Stream, 200, {}, std::move(pieces)}; }
};

class SyncServiceDouble {
 public:
  // On a free port, or on the one given (the benchmark's build names its origin in advance).
  explicit SyncServiceDouble(std::uint16_t port = 0);
  ~SyncServiceDouble();
  SyncServiceDouble(const SyncServiceDouble&) = delete;
  SyncServiceDouble& operator=(const SyncServiceDouble&) = delete;

  bool running() const { return listen_fd_ >= 0; }
  std::string origin() const;  // "http://127.0.0.1:PORT"

  // An account of the service; yields its user id.
  std::string add_user(const std::string& username, const std::string& password);
  // The id of an account by its name, if there is one.
  std::optional<std::string> user_id_of(const std::string& username) const;
  // Every token issued so far stops being accepted ("token_expired").
  void expire_tokens();
  // The next request to `path` (without its query) gets the fault; faults of one path queue up.
  void fail_next(const std::string& path, Fault fault);
  // Every request to `path` that no queued fault takes gets the fault `answer` makes for it, until
  // it is set to nullptr.
  void answer_always(const std::string& path, std::function<Fault(const RecordedRequest&)> answer);
  // Takes the change into the user's feed as if a device had pushed it (by last writer).
  void add_change(const std::string& user_id, const Json& change);
  // The user's change feed, as the service holds it (one latest change per entity and id).
  std::vector<Json> feed_of(const std::string& user_id) const;

  // The user's first-upload session, as "/init/start" reports it: its id, state ("active",
  // "completed", "cancelled", "expired"), batch count and the indexes received; none before a start.
  struct InitSession {
    std::string id;
    std::string status;
    std::uint64_t batch_count = 0;
    std::map<std::uint64_t, Json> batches;  // by index; a batch sent again replaces the first
  };
  std::optional<InitSession> init_session_of(const std::string& user_id) const;
  // Puts the user's session into another state (for example "expired").
  void set_init_status(const std::string& user_id, const std::string& status);

  // Runs on the service's thread once a request is read, before it is answered.
  void on_request(std::function<void(const RecordedRequest&)> hook);

  std::vector<RecordedRequest> requests() const;
  void clear_requests();

 private:
  struct User {
    std::string id;
    std::string username;
    std::string password;
  };
  // One latest change per (entity, id), in the order the service took them.
  struct Feed {
    std::map<std::int64_t, Json> by_sequence;
    std::map<std::pair<std::string, std::string>, std::int64_t> sequence_of;
  };
  struct Answer {
    int status;
    std::string body;
  };

  void serve();
  void handle(int client);
  Answer route(const RecordedRequest& request);
  Answer authenticate(const Json& body, bool create);
  std::optional<std::string> bearer_user(const RecordedRequest& request) const;
  Answer pull(const std::string& user_id, const std::string& target);
  Answer push(const std::string& user_id, const Json& body);
  void publish(const std::string& user_id, const Json& change, Json* superseded);
  Answer init(const std::string& user_id, const std::string& endpoint, const Json& body);

  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
  std::map<std::string, std::deque<Fault>> faults_;
  std::map<std::string, std::function<Fault(const RecordedRequest&)>> answers_;
  std::function<void(const RecordedRequest&)> hook_;
  std::map<std::string, User> users_;          // by user name
  std::map<std::string, std::string> tokens_;  // live token -> user id
  std::map<std::string, Feed> feeds_;
  std::map<std::string, InitSession> init_sessions_;  // by user id; one session per user
  std::int64_t next_sequence_ = 1;
  int issued_ = 0;
  std::thread thread_;
};

}  // namespace tessoly::testing
