#pragma once
// A forked child process for tests of what several processes do to one file: the child runs a
// function and talks to the test over two pipes, line by line.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <string>

namespace tessoly::testing {

// The child's ends of the pipes.
struct ParentLink {
  int to_parent;
  int from_parent;

  void send(const std::string& line) const {
    const std::string text = line + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(to_parent, text.data() + done, text.size() - done);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }
  // True once the test has sent anything (or gone away); never blocks.
  bool told_to_stop() const {
    pollfd fd{from_parent, POLLIN, 0};
    return ::poll(&fd, 1, 0) > 0;
  }
  void wait_until_told_to_stop() const {
    pollfd fd{from_parent, POLLIN, 0};
    while (::poll(&fd, 1, -1) < 0) {
    }
  }
};

class ChildProcess {
 public:
  // `body` runs in the child, whose exit code is its result; nothing of the test runs there after it.
  explicit ChildProcess(const std::function<int(const ParentLink&)>& body) {
    int up[2];
    int down[2];
    if (::pipe(up) != 0 || ::pipe(down) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(up[0]);
      ::close(down[1]);
      const int code = body(ParentLink{up[1], down[0]});
      ::_exit(code);
    }
    ::close(up[1]);
    ::close(down[0]);
    from_child_ = up[0];
    to_child_ = down[1];
  }
  ~ChildProcess() {
    if (pid_ > 0 && !exit_code_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (from_child_ >= 0) ::close(from_child_);
    if (to_child_ >= 0) ::close(to_child_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }

  // The next line from the child, or nullopt when it closed its end or the deadline passed.
  std::optional<std::string> read_line(std::chrono::milliseconds deadline = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (true) {
      const auto newline = buffer_.find('\n');
      if (newline != std::string::npos) {
        std::string line = buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd fd{from_child_, POLLIN, 0};
      if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[4096];
      const ssize_t n = ::read(from_child_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  void tell_to_stop() const { (void)!::write(to_child_, "x", 1); }

  // The child's exit code (-1 when it did not exit normally).
  int wait() {
    if (!exit_code_) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return *exit_code_;
  }

 private:
  pid_t pid_ = -1;
  int from_child_ = -1;
  int to_child_ = -1;
  std::string buffer_;
  std::optional<int> exit_code_;
};

}  // namespace tessoly::testing
