#include "common/runtime.hpp"

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>

namespace tessoly {

struct Runtime::Impl {
  explicit Impl(std::size_t threads) : pool(threads) {}
  asio::thread_pool pool;
};

Runtime::Runtime(std::size_t threads) : impl_(std::make_unique<Impl>(threads)) {}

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
