#include "common/runtime.hpp"

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>
#include <openssl/crypto.h>

namespace tessoly {

struct Runtime::Impl {
  explicit Impl(std::size_t threads) : pool(threads) {}
  asio::thread_pool pool;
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
  auto timer = std::make_shared<asio::steady_timer>(impl_->pool.get_executor(), delay);
  timer->async_wait([timer, task = std::move(task)](const std::error_code& error) {
    if (!error) task();
  });
}

Runtime& runtime() {
  static Runtime instance(4);
  return instance;
}

}  // namespace tessoly
