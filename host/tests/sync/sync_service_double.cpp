/*
 * Plays the sync service for tests as a small HTTP server on 127.0.0.1. One thread accepts a
 * connection, reads and records a single request, answers it and closes, so requests are served
 * strictly one after another. The answer comes from a fault queued for the path, else from the
 * path's standing answer, else from route(), which works on users, tokens, feeds and first-upload
 * sessions held in memory. mutex_ guards that state between the test and the server thread: public
 * methods take it, while route() and the helpers below it expect it to be held already. The
 * destructor wakes the thread through a pipe and joins it.
 */
#include "sync_service_double.hpp"

#include "../support/loopback_socket.hpp"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/json_writer.hpp"

#include <algorithm>

namespace tessoly::testing {
namespace {

// Tested before each read, so a head can exceed it by up to one 4096-byte chunk.
constexpr std::size_t kMaxHead = 64 * 1024;
constexpr int kClientWaitMs = 10'000;  // bounds every wait on a client
constexpr std::string_view kAuth = "/api/v1/auth";
constexpr std::string_view kSync = "/api/v1/tessoly/sync";

bool wait_readable(int fd, int stop_fd) {
  // The qualified name is needed: an unqualified call would find only this two-argument function,
  // which hides the three-argument one outside.
  return ::tessoly::testing::wait_readable(fd, stop_fd, kClientWaitMs);
}

// Reads until `buffer` holds at least `size` bytes; false when the client stops first.
bool read_at_least(int client, int stop_fd, std::string& buffer, std::size_t size) {
  char chunk[4096];
  while (buffer.size() < size) {
    if (!wait_readable(client, stop_fd)) return false;
    // May deliver more than was asked for. The surplus stays in `buffer`, which is how body bytes
    // that arrive together with the head are kept.
    const ssize_t got = ::recv(client, chunk, sizeof chunk, 0);
    if (got <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(got));
  }
  return true;
}

std::string json_error(const std::string& code, const std::string& message) {
  return dump_compact(Json{{"error", {{"code", code}, {"message", message}}}});
}

// The client's last-writer rule: a later time wins, at equal times the greater device id.
bool newer(const Json& a, const Json& b) {
  const auto at = a.value("updatedAt", std::int64_t{0});
  const auto bt = b.value("updatedAt", std::int64_t{0});
  // With equal time and equal device the result is false both ways round, and publish() relies on
  // that to recognise a change that was merely sent again.
  if (at != bt) return at > bt;
  return a.value("deviceId", std::string()) > b.value("deviceId", std::string());
}

std::int64_t query_number(const std::string& target, const std::string& name, std::int64_t fallback) {
  const auto found = target.find(name + "=");
  if (found == std::string::npos) return fallback;
  try {
    // stoll stops at the first character that is no digit, so "cursor=42&limit=10" gives 42. Text
    // without a number, or one too large, ends in the fallback.
    return std::stoll(target.substr(found + name.size() + 1));
  } catch (...) {
    return fallback;
  }
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    // Header names ignore case. The lengths are compared first because strncasecmp looks only at
    // the given number of characters and would accept a longer key with the same start.
    if (key.size() == name.size() && ::strncasecmp(key.data(), name.data(), name.size()) == 0) return value;
  }
  return std::nullopt;
}

// On failure the constructor returns without a thread, and the destructor copes with that. The
// socket listens before the thread starts, so a client can connect as soon as the constructor is
// done.
SyncServiceDouble::SyncServiceDouble(std::uint16_t port) {
  if (::pipe(stop_pipe_) != 0) return;
  const LoopbackListener listener = listen_on_loopback(port, 16);
  if (listener.fd < 0) return;
  port_ = listener.port;
  listen_fd_ = listener.fd;
  thread_ = std::thread([this] { serve(); });
}

// The order matters: the byte ends the poll, the join waits for a request still being handled, and
// only then are the descriptors closed that the thread was using.
SyncServiceDouble::~SyncServiceDouble() {
  if (stop_pipe_[1] >= 0) (void)!::write(stop_pipe_[1], "x", 1);
  if (thread_.joinable()) thread_.join();
  for (const int fd : {listen_fd_, stop_pipe_[0], stop_pipe_[1]}) {
    if (fd >= 0) ::close(fd);
  }
}

std::string SyncServiceDouble::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string SyncServiceDouble::add_user(const std::string& username, const std::string& password) {
  std::lock_guard lock(mutex_);
  // Numbered by the users already present, so the first one is "user-1"; registration follows the
  // same rule.
  const std::string id = "user-" + std::to_string(users_.size() + 1);
  users_[username] = User{id, username, password};
  return id;
}

std::optional<std::string> SyncServiceDouble::user_id_of(const std::string& username) const {
  std::lock_guard lock(mutex_);
  const auto found = users_.find(username);
  if (found == users_.end()) return std::nullopt;
  return found->second.id;
}

void SyncServiceDouble::expire_tokens() {
  std::lock_guard lock(mutex_);
  // Signs everyone out: the next sync request with an old token gets 401 token_expired, while the
  // users remain and can log in again.
  tokens_.clear();
}

// Faults queue up per path and each serves one request. `path` must come without a query, because
// handle() cuts the query off before the lookup.
void SyncServiceDouble::fail_next(const std::string& path, Fault fault) {
  std::lock_guard lock(mutex_);
  faults_[path].push_back(std::move(fault));
}

// Applies to every request of the path until an empty function removes it; queued faults still go
// first.
void SyncServiceDouble::answer_always(const std::string& path, std::function<Fault(const RecordedRequest&)> answer) {
  std::lock_guard lock(mutex_);
  if (answer) {
    answers_[path] = std::move(answer);
  } else {
    answers_.erase(path);
  }
}

void SyncServiceDouble::add_change(const std::string& user_id, const Json& change) {
  std::lock_guard lock(mutex_);
  // The last-writer rule holds here too: a change older than the one held is dropped without
  // notice.
  publish(user_id, change, nullptr);
}

std::vector<Json> SyncServiceDouble::feed_of(const std::string& user_id) const {
  std::lock_guard lock(mutex_);
  std::vector<Json> changes;
  if (const auto found = feeds_.find(user_id); found != feeds_.end()) {
    // Walks in sequence order, and a record that was changed again appears once, at its latest
    // place.
    for (const auto& [sequence, change] : found->second.by_sequence) changes.push_back(change);
  }
  return changes;
}

std::optional<SyncServiceDouble::InitSession> SyncServiceDouble::init_session_of(const std::string& user_id) const {
  std::lock_guard lock(mutex_);
  const auto found = init_sessions_.find(user_id);
  if (found == init_sessions_.end()) return std::nullopt;
  return found->second;
}

void SyncServiceDouble::set_init_status(const std::string& user_id, const std::string& status) {
  std::lock_guard lock(mutex_);
  // Creates a session with an empty id when the user has none.
  init_sessions_[user_id].status = status;
}

void SyncServiceDouble::on_request(std::function<void(const RecordedRequest&)> hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

std::vector<RecordedRequest> SyncServiceDouble::requests() const {
  std::lock_guard lock(mutex_);
  // Returns a copy made under the lock, so a test can walk through it while the thread records
  // more.
  return requests_;
}

void SyncServiceDouble::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

void SyncServiceDouble::serve() {
  while (true) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    // The wait has no timeout, so the stop byte is what ends an idle server; it is looked at
    // before a new client is accepted.
    if (::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN) != 0) return;
    const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    handle(client);
    ::close(client);
  }
}

// Each early return leaves the client without a reply, and serve() then closes the connection.
void SyncServiceDouble::handle(int client) {
  std::string buffer;
  std::size_t head_end = std::string::npos;
  while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
    // Asking for one byte more than is held means "wait for any further data".
    if (buffer.size() > kMaxHead || !read_at_least(client, stop_pipe_[0], buffer, buffer.size() + 1)) return;
  }
  RecordedRequest request;
  const std::string head = buffer.substr(0, head_end);
  // What remains are the body bytes that have already arrived.
  buffer.erase(0, head_end + 4);
  std::size_t line_end = head.find("\r\n");
  const std::string request_line = head.substr(0, line_end);
  const auto first_space = request_line.find(' ');
  const auto second_space = request_line.find(' ', first_space + 1);
  if (first_space == std::string::npos || second_space == std::string::npos) return;
  request.method = request_line.substr(0, first_space);
  // "GET /a HTTP/1.1" gives the method "GET" and the target "/a"; the target keeps its query.
  request.target = request_line.substr(first_space + 1, second_space - first_space - 1);
  while (line_end != std::string::npos) {
    const auto start = line_end + 2;
    line_end = head.find("\r\n", start);
    // The last header has no line end of its own, because the head was cut before the blank line;
    // it then runs to the end of the text.
    const std::string line = head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    auto value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    request.headers.emplace_back(line.substr(0, colon), value);
  }
  if (const auto expect = request.header("Expect"); expect && ::strcasecmp(expect->c_str(), "100-continue") == 0) {
    // A client that sent this header may hold its body back until it sees the interim reply, and
    // the read below would then wait in vain.
    send_all(client, "HTTP/1.1 100 Continue\r\n\r\n");
  }
  std::size_t length = 0;
  // Without a Content-Length the body counts as empty.
  if (const auto announced = request.header("Content-Length")) length = std::stoul(*announced);
  if (!read_at_least(client, stop_pipe_[0], buffer, length)) return;
  request.body = buffer.substr(0, length);

  const std::string path = request.target.substr(0, request.target.find('?'));
  std::optional<Fault> fault;
  std::function<void(const RecordedRequest&)> hook;
  std::function<Fault(const RecordedRequest&)> answer_of_path;
  {
    std::lock_guard lock(mutex_);
    hook = hook_;
  }
  // Called without the lock, since a hook that uses the double's own methods would otherwise block
  // on mutex_.
  if (hook) hook(request);
  {
    std::lock_guard lock(mutex_);
    // Recorded after the hook but before the answer: the hook does not find the current request in
    // requests(), while a client that has its reply does.
    requests_.push_back(request);
    if (auto found = faults_.find(path); found != faults_.end() && !found->second.empty()) {
      fault = found->second.front();
      found->second.pop_front();
    } else if (auto always = answers_.find(path); always != answers_.end()) {
      answer_of_path = always->second;
    }
  }
  // Runs unlocked for the same reason as the hook.
  if (answer_of_path) fault = answer_of_path(request);
  if (fault && fault->kind == Fault::Kind::Stream) {
    // No length is announced, so the body ends when the connection closes. Pieces go out until one
    // is empty or the client stops taking them.
    if (!send_all(client, "HTTP/1.1 200 X\r\nConnection: close\r\n\r\n")) return;
    for (std::uint64_t index = 0;; ++index) {
      const std::string piece = fault->pieces(index);
      if (piece.empty() || !send_all(client, piece)) return;
    }
  }
  Answer answer{0, {}};
  if (fault) {
    // The client sees the connection close without a single byte of a reply.
    if (fault->kind == Fault::Kind::CloseBeforeStatus) return;
    answer = Answer{fault->status, fault->body};
  } else {
    std::lock_guard lock(mutex_);
    answer = route(request);
  }
  std::string reply = "HTTP/1.1 " + std::to_string(answer.status) + " X\r\nConnection: close\r\n";
  // A 204 has no body, so it announces no length either.
  if (answer.status != 204) reply += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
  reply += "\r\n";
  // The head is sent on its own so that a stall can come between it and the announced body.
  send_all(client, reply);
  if (fault && fault->kind == Fault::Kind::StallAfterHeaders) {
    wait_readable(client, stop_pipe_[0]);  // until the client gives up and closes
    return;
  }
  if (answer.status != 204) send_all(client, answer.body);
}

SyncServiceDouble::Answer SyncServiceDouble::route(const RecordedRequest& request) {
  const std::string path = request.target.substr(0, request.target.find('?'));
  const auto body = parse_json(request.body);
  if (path.starts_with(kAuth)) {
    const auto endpoint = path.substr(kAuth.size());
    if (request.method != "POST") return {405, json_error("method_not_allowed", "method")};
    if (endpoint == "/logout") {
      // The token follows the seven characters of "Bearer ". Logging out succeeds even when the
      // token is missing or unknown.
      if (const auto auth = request.header("Authorization"); auth && auth->starts_with("Bearer ")) tokens_.erase(auth->substr(7));
      return {200, "{}"};
    }
    if (!body || !body->is_object()) return {400, json_error("bad_request", "请求无效")};
    if (endpoint == "/login") return authenticate(*body, false);
    if (endpoint == "/register") return authenticate(*body, true);
    return {404, json_error("not_found", "not found")};
  }
  // Unknown paths get HTML instead of a JSON error, so the client also meets a reply it can't
  // parse.
  if (!path.starts_with(kSync)) return {404, "<html>not found</html>"};
  const auto user = bearer_user(request);
  // Checked before the endpoint, so an unknown sync path with a bad token gives 401, not 404.
  if (!user) return {401, json_error("token_expired", "登录已过期，请重新登录")};
  const auto endpoint = path.substr(kSync.size());
  if (endpoint == "/state" && request.method == "GET") return {200, dump_compact(Json{{"remoteEmpty", feeds_[*user].by_sequence.empty()}})};
  if (endpoint == "/pull" && request.method == "GET") return pull(*user, request.target);
  if (endpoint == "/push" && request.method == "POST" && body) return push(*user, *body);
  if (endpoint.starts_with("/init/") && request.method == "POST" && body && body->is_object()) {
    return init(*user, endpoint, *body);
  }
  return {404, "<html>not found</html>"};
}

SyncServiceDouble::Answer SyncServiceDouble::authenticate(const Json& body, bool create) {
  const auto username = body.value("username", std::string());
  const auto password = body.value("password", std::string());
  auto found = users_.find(username);
  if (create) {
    if (found != users_.end()) return {409, json_error("username_taken", "用户名已存在")};
    found = users_.emplace(username, User{"user-" + std::to_string(users_.size() + 1), username, password}).first;
  } else if (found == users_.end() || found->second.password != password) {
    return {401, json_error("invalid_credentials", "用户名或密码错误")};
  }
  // Every successful login or registration issues a new token, and earlier ones stay valid until
  // logout or expire_tokens().
  const std::string token = "token-" + std::to_string(++issued_);
  tokens_[token] = found->second.id;
  return {200, dump_compact(Json{{"token", token}, {"user", {{"id", found->second.id}, {"username", found->second.username}}}})};
}

std::optional<std::string> SyncServiceDouble::bearer_user(const RecordedRequest& request) const {
  const auto auth = request.header("Authorization");
  if (!auth || !auth->starts_with("Bearer ")) return std::nullopt;
  const auto found = tokens_.find(auth->substr(7));
  if (found == tokens_.end()) return std::nullopt;
  return found->second;
}

// Returns the changes after the cursor, one page at a time. With sequences 5, 6 and 9, cursor 0
// and limit 2, the page holds 5 and 6, nextCursor is 6 and hasMore is true; the next page holds 9
// and hasMore is false. With nothing new, nextCursor repeats the cursor.
SyncServiceDouble::Answer SyncServiceDouble::pull(const std::string& user_id, const std::string& target) {
  const auto cursor = query_number(target, "cursor", 0);
  // At least one, because a limit of 0 would answer hasMore without moving the cursor, and a
  // client would ask forever.
  const auto limit = std::max<std::int64_t>(1, query_number(target, "limit", 500));
  const auto& feed = feeds_[user_id].by_sequence;
  Json changes = Json::array();
  std::int64_t next = cursor;
  bool more = false;
  for (auto entry = feed.upper_bound(cursor); entry != feed.end(); ++entry) {
    // Tested before adding, so hasMore is true only when a change beyond the page really exists.
    if (static_cast<std::int64_t>(changes.size()) == limit) {
      more = true;
      break;
    }
    changes.push_back(entry->second);
    next = entry->first;
  }
  return {200, dump_compact(Json{{"changes", changes}, {"nextCursor", next}, {"hasMore", more}})};
}

SyncServiceDouble::Answer SyncServiceDouble::push(const std::string& user_id, const Json& body) {
  if (!body.contains("changes") || !body["changes"].is_array()) return {400, json_error("bad_request", "请求无效")};
  Json superseded = Json::array();
  // The changes are taken one by one, so a batch can be accepted in part; the reply lists the
  // server's version of those that lost.
  for (const auto& change : body["changes"]) publish(user_id, change, &superseded);
  return {200, dump_compact(Json{{"superseded", superseded}})};
}

// Keeps one change per entity and id. `superseded` may be null when nobody needs to hear about
// losing changes.
void SyncServiceDouble::publish(const std::string& user_id, const Json& change, Json* superseded) {
  auto& feed = feeds_[user_id];
  const std::pair<std::string, std::string> key{change.value("entity", ""), change.value("id", "")};
  if (const auto held = feed.sequence_of.find(key); held != feed.sequence_of.end()) {
    const Json& kept = feed.by_sequence.at(held->second);
    if (!newer(change, kept)) {
      // Only a strictly newer held change is reported. A change sent again with the same time and
      // device is dropped silently, which makes a repeated push harmless.
      if (superseded != nullptr && newer(kept, change)) superseded->push_back(Json{{"server", kept}});
      return;
    }
    // The replacement gets a fresh number, so a client already past the old one still receives it:
    // a change moved from 3 to 7 reaches a client at cursor 5. `kept` refers to the erased entry
    // and must not be used from here on.
    feed.by_sequence.erase(held->second);
  }
  feed.by_sequence.emplace(next_sequence_, change);
  // The counter is shared by all users, so the numbers in one feed can have gaps but always rise.
  feed.sequence_of[key] = next_sequence_++;
}

// The first upload: one session per user, started only on an empty feed; batches may come again
// and in any order; the completion publishes them all, in index order, into the feed.
SyncServiceDouble::Answer SyncServiceDouble::init(const std::string& user_id, const std::string& endpoint, const Json& body) {
  const auto session_id = body.value("sessionId", std::string());
  const auto found = init_sessions_.find(user_id);
  const bool known = found != init_sessions_.end() && found->second.id == session_id;
  // `received` lists the batch indexes held, which tells a client what it still has to send.
  const auto state = [](const InitSession& session) {
    Json received = Json::array();
    for (const auto& [index, changes] : session.batches) received.push_back(index);
    return Answer{200, dump_compact(Json{{"sessionId", session.id}, {"status", session.status},
                                         {"batchCount", session.batch_count}, {"received", received}})};
  };
  if (endpoint == "/init/start") {
    // A repeated start with the same id gets the present state back, whatever it is, and keeps the
    // batches.
    if (known) return state(found->second);
    // Only an active session of another id blocks; after a cancelled or completed one, the feed
    // check below decides.
    if (found != init_sessions_.end() && found->second.status == "active") {
      return {409, json_error("init_in_progress", "另一台设备正在初始化")};
    }
    if (!feeds_[user_id].by_sequence.empty()) return {409, json_error("remote_not_empty", "云端已有数据")};
    const auto count = body.find("batchCount");
    if (count == body.end() || !count->is_number_unsigned()) return {400, json_error("bad_request", "请求无效")};
    // Replaces an earlier session together with its batches.
    auto& session = init_sessions_[user_id] = InitSession{session_id, "active", count->get<std::uint64_t>(), {}};
    return state(session);
  }
  if (!known) return {404, json_error("init_not_found", "初始化会话不存在")};
  auto& session = found->second;
  if (endpoint == "/init/batch") {
    if (session.status == "completed") return {200, "{}"};  // a resent batch changes nothing any more
    if (session.status != "active") return {409, json_error("init_closed", "初始化会话已结束")};
    const auto index = body.find("index");
    const auto changes = body.find("changes");
    // With a batchCount of 3 the indexes 0 to 2 are valid. Negative or fractional numbers fail the
    // unsigned test.
    if (index == body.end() || !index->is_number_unsigned() || index->get<std::uint64_t>() >= session.batch_count ||
        changes == body.end() || !changes->is_array()) {
      return {400, json_error("bad_request", "请求无效")};
    }
    session.batches[index->get<std::uint64_t>()] = *changes;
    return {200, "{}"};
  }
  if (endpoint == "/init/complete") {
    // A repeated completion skips this block, so nothing is published twice; a cancelled session
    // also just returns its state.
    if (session.status == "active") {
      // Indexes are distinct and below the count, so equal sizes mean that every batch is there. A
      // count of 0 completes at once.
      if (session.batches.size() != session.batch_count) return {409, json_error("init_incomplete", "批次未全部上传")};
      for (const auto& [index, changes] : session.batches) {
        for (const auto& change : changes) publish(user_id, change, nullptr);
      }
      session.status = "completed";
    }
    return state(session);
  }
  if (endpoint == "/init/cancel") {
    // Completed data is already in the feed and can't be withdrawn, whereas cancelling twice is
    // accepted.
    if (session.status == "completed") return {409, json_error("init_completed", "初始化已完成")};
    session.status = "cancelled";
    return state(session);
  }
  return {404, "<html>not found</html>"};
}

}  // namespace tessoly::testing
