#include "common/runtime.hpp"

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>
#include <openssl/crypto.h>

#include <atomic>
#include <mutex>
#include <unordered_set>

namespace tessoly {

struct Runtime::Impl {
  explicit Impl(std::size_t threads) : pool(threads) {}
  asio::thread_pool pool;
  std::atomic<bool> ending{false};
  std::mutex timers_mutex;
  // Timers still waiting; a timer is in here only while its wait holds it alive.
  std::unordered_set<asio::steady_timer*> timers;
};

// OpenSSL keeps per-thread state that each worker frees when it ends, unless OpenSSL's own exit-time
// cleanup ran first. Without that cleanup (when this is OpenSSL's first use) the workers' join at
// exit frees their state; an earlier first use registered its cleanup before the join anyway.
Runtime::Runtime(std::size_t threads)
    : threads_(threads), impl_((OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr), std::make_unique<Impl>(threads))) {}

Runtime::~Runtime() {
  impl_->pool.stop();
  impl_->pool.join();
}

void Runtime::post(std::function<void()> task) { asio::post(impl_->pool, std::move(task)); }

void Runtime::post_after(std::chrono::milliseconds delay, std::function<void()> task) {
  std::lock_guard hold(impl_->timers_mutex);
  if (impl_->ending) return;
  auto timer = std::make_shared<asio::steady_timer>(impl_->pool.get_executor(), delay);
  impl_->timers.insert(timer.get());
  timer->async_wait([impl = impl_.get(), timer, task = std::move(task)](const std::error_code& error) {
    {
      std::lock_guard hold(impl->timers_mutex);
      impl->timers.erase(timer.get());
    }
    if (!error) task();
  });
}

void Runtime::finish() {
  {
    std::lock_guard hold(impl_->timers_mutex);
    impl_->ending = true;
    for (auto* timer : impl_->timers) timer->cancel();
  }
  impl_->pool.join();  // returns once no task is queued or running and no timer waits
}

bool Runtime::ending() const { return impl_->ending; }

Runtime& runtime() {
  static Runtime instance(4);
  return instance;
}

}  // namespace tessoly
