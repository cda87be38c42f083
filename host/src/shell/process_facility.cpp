/*
 * Ends or replaces this process when the page asks for it. An exit stores its code in the shared
 * ProcessControl and stops the GTK main loop, so the code must be read after the loop has
 * returned. A restart runs the stored program over this process with the stored arguments and the
 * user's environment; it replies only when that fails.
 */
#include <fcntl.h>
#include <linux/close_range.h>
#include <pthread.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "shell/gtk_facilities.hpp"
#include "shell/page_language.hpp"

namespace tessoly::shell {
namespace {

// The program must start as a fresh one would: no descriptor of this run left open (the display
// connection, WebKit's sockets), no signal blocked or ignored. Undone when the exec fails.
class ExecState {
 public:
  ExecState() {
    // Marks descriptors from 3 up instead of closing them, so this process can go on if the exec
    // fails; 0 to 2 stay open for the new program. If close_range is refused, the same mark is set
    // one by one.
    if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
      std::error_code error;
      for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const int fd = std::atoi(entry.path().filename().c_str());
        if (fd > 2) fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
      }
    }
    sigset_t none;
    sigemptyset(&none);
    // An exec carries over the signal mask and ignored signals, so both are reset here.
    pthread_sigmask(SIG_SETMASK, &none, &mask_);
    struct sigaction fresh {};
    fresh.sa_handler = SIG_DFL;
    // sigaction refuses some numbers, SIGKILL and SIGSTOP among them; saved_ records which
    // succeeded, so that the destructor restores only those.
    for (int number = 1; number < NSIG; ++number) saved_[number] = sigaction(number, &fresh, &actions_[number]) == 0;
  }
  // Only reached when the exec failed; the descriptors keep their close-on-exec mark, which this
  // process does not need.
  ~ExecState() {
    for (int number = 1; number < NSIG; ++number) {
      if (saved_[number]) sigaction(number, &actions_[number], nullptr);
    }
    pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
  }

 private:
  sigset_t mask_{};
  std::array<struct sigaction, NSIG> actions_{};
  std::array<bool, NSIG> saved_{};
};

class ProcessFacility final : public Facility {
 public:
  explicit ProcessFacility(std::shared_ptr<ProcessControl> control) : control_(std::move(control)) {}

  bool call(std::string_view operation, const Json& args, FacilityReply reply) override {
    if (operation == "exit") {
      // A missing or non-integer code counts as 0: 3 gives 3, but "3" and 3.5 give 0.
      const auto code = args.find("code");
      control_->exit_code = code != args.end() && code->is_number_integer() ? code->get<int>() : 0;
      reply(Json(nullptr));
      gtk_main_quit();
    } else if (operation == "restart") {
      restart(std::move(reply));
    } else {
      return false;
    }
    return true;
  }

 private:
  void restart(FacilityReply reply) {
    // argv and envp point into strings owned by control_ and environment, which must stay
    // unchanged until execve; each list ends with a null pointer.
    std::vector<char*> argv;
    for (auto& arg : control_->argv) argv.push_back(arg.data());
    argv.push_back(nullptr);
    auto environment = user_environment();
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    if (control_->before_restart) control_->before_restart();
    int error = 0;
    {
      const ExecState fresh_start;
      execve(control_->program.c_str(), argv.data(), envp.data());
      // Reached only when execve failed. errno is copied before the block ends, because the
      // destructor's system calls could overwrite it.
      error = errno;
    }
    reply(fail("restart failed: " + std::string(std::strerror(error))));
  }

  std::shared_ptr<ProcessControl> control_;
};

}  // namespace

std::unique_ptr<Facility> make_process_facility(std::shared_ptr<ProcessControl> control) {
  return std::make_unique<ProcessFacility>(std::move(control));
}

}  // namespace tessoly::shell
