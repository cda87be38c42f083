#pragma once
// A small HTTP/1.1 server on 127.0.0.1 at a random port, one connection at a time, stopped and
// joined by its destructor. Serves the routes a test sets; anything else is 404.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace tessoly::testing {

struct Route {
  int status = 200;
  std::string body;
  bool announce_length = true;  // false: no Content-Length, the body ends when the connection closes
  bool stall = false;           // send the head, then nothing until the client gives up
};

class LoopbackServer {
 public:
  LoopbackServer();
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  bool running() const { return listen_fd_ >= 0; }
  void set(const std::string& path, Route route);
  std::string url(std::string_view path) const;
  int requests_for(const std::string& path) const;

 private:
  void serve();
  void answer(int client);

  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, Route> routes_;
  std::map<std::string, int> requests_;
  std::thread thread_;
};

}  // namespace tessoly::testing
