#include "sync/background.hpp"

#include <atomic>
#include <chrono>

#include "common/runtime.hpp"
#include "sync/origin.hpp"
#include "sync/transport.hpp"

namespace tessoly::sync {
namespace {

std::atomic<std::uint64_t> generation{0};

constexpr auto kDebounce = std::chrono::seconds(2);

}  // namespace

std::uint64_t sync_generation() { return generation.load(); }

void start_background_sync(AppHandlePtr app) {
  init_sync_transport();  // start-up runs this before the runtime's threads exist
  if (!sync_service_origin()) return;  // no sync service in this build: no periodic task
  // The periodic pass itself belongs to the sync engine, which this build does not carry yet.
  (void)app;
}

void schedule_sync_after_change(const AppHandlePtr& app) {
  if (!sync_service_origin()) return;
  const std::uint64_t mine = generation.fetch_add(1) + 1;
  runtime().post_after(kDebounce, [app, mine] {
    if (generation.load() != mine) return;  // a later change started its own delay
    // The run itself belongs to the sync engine, which this build does not carry yet.
    (void)app;
  });
}

}  // namespace tessoly::sync
