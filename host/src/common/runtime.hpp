#pragma once
// The process-wide asynchronous runtime: a fixed pool of worker threads with a task queue and timers.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace tessoly {

class Runtime {
 public:
  explicit Runtime(std::size_t threads);
  ~Runtime();  // stops pending timers and joins the workers
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  void post(std::function<void()> task);
  // Dropped unrun once finish() has begun.
  void post_after(std::chrono::milliseconds delay, std::function<void()> task);
  std::size_t thread_count() const { return threads_; }

  // For the program's end, before exit() destroys anything the tasks use: drops the timers that
  // have not fired, lets every queued task (and what it posts) run, and waits for the workers.
  // Long work watches ending() to cut itself short.
  void finish();
  bool ending() const;

 private:
  struct Impl;
  std::size_t threads_;
  std::unique_ptr<Impl> impl_;
};

// The one runtime of the process, started on first use.
Runtime& runtime();

}  // namespace tessoly
