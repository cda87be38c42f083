/*
 * Accepts loopback connections on one background thread and answers each from a table of routes,
 * then closes it. The constructor opens the stop pipe and the listener before it starts the
 * thread; the destructor writes to the pipe, joins, and only then closes the descriptors. Routes
 * and request counts are shared with the test's thread under mutex_.
 */
#include "loopback_server.hpp"

#include "../support/loopback_socket.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>

namespace tessoly::testing {
namespace {

constexpr std::size_t kMaxHead = 16 * 1024;
constexpr int kClientWaitMs = 10'000;  // bounds every wait on a client

bool wait_readable(int fd, int stop_fd) {
  return ::tessoly::testing::wait_readable(fd, stop_fd, kClientWaitMs);
}

std::optional<std::string> read_request_path(int client, int stop_fd) {
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    // The size is tested before a read, so the head can pass kMaxHead by up to one buffer.
    if (head.size() > kMaxHead || !wait_readable(client, stop_fd)) return std::nullopt;
    const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
    if (got <= 0) return std::nullopt;
    head.append(buffer, static_cast<std::size_t>(got));
  }
  // "GET /path HTTP/1.1"
  const auto first_space = head.find(' ');
  // Without a first space, npos + 1 wraps to 0 and this search finds nothing either; both are
  // checked below.
  const auto second_space = head.find(' ', first_space + 1);
  if (first_space == std::string::npos || second_space == std::string::npos) return std::nullopt;
  return head.substr(first_space + 1, second_space - first_space - 1);
}

}  // namespace

LoopbackServer::LoopbackServer() {
  // An early return leaves listen_fd_ at -1, so running() reports false and no thread exists to
  // join.
  if (::pipe(stop_pipe_) != 0) return;
  const LoopbackListener listener = listen_on_loopback(0, 8);
  if (listener.fd < 0) return;
  port_ = listener.port;
  listen_fd_ = listener.fd;
  thread_ = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer() {
  if (stop_pipe_[1] >= 0) (void)!::write(stop_pipe_[1], "x", 1);
  if (thread_.joinable()) thread_.join();
  for (const int fd : {listen_fd_, stop_pipe_[0], stop_pipe_[1]}) {
    if (fd >= 0) ::close(fd);
  }
}

void LoopbackServer::set(const std::string& path, Route route) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(route);
}

std::string LoopbackServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

int LoopbackServer::requests_for(const std::string& path) const {
  std::lock_guard lock(mutex_);
  const auto found = requests_.find(path);
  return found == requests_.end() ? 0 : found->second;
}

void LoopbackServer::serve() {
  while (true) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    // The stop pipe is looked at before accepting, so shutdown wins over a waiting client.
    if (::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN) != 0) return;
    const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    answer(client);
    ::close(client);
  }
}

void LoopbackServer::answer(int client) {
  const auto path = read_request_path(client, stop_pipe_[0]);
  if (!path) return;
  Route route{404, "not found"};
  {
    std::lock_guard lock(mutex_);
    // Unknown paths are counted too, although they get the 404.
    ++requests_[*path];
    if (const auto found = routes_.find(*path); found != routes_.end()) route = found->second;
  }
  std::string head = "HTTP/1.1 " + std::to_string(route.status) + " X\r\nConnection: close\r\n";
  // A stalled route always announces its length, so the client knows that a body is still due and
  // keeps waiting.
  if (route.announce_length || route.stall) head += "Content-Length: " + std::to_string(route.body.size()) + "\r\n";
  head += "\r\n";
  send_all(client, head);
  if (route.stall) {
    // The client closes when its time-out passes; that wakes this wait.
    wait_readable(client, stop_pipe_[0]);
    return;
  }
  send_all(client, route.body);
}

}  // namespace tessoly::testing
