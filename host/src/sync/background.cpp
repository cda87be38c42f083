#include "sync/background.hpp"

#include <atomic>

#include "common/runtime.hpp"
#include "sync/origin.hpp"

namespace tessoly::sync {
namespace {

std::atomic<std::uint64_t> generation{0};

constexpr std::chrono::milliseconds kDebounce = std::chrono::seconds(2);

// The run itself belongs to the sync engine, which this build does not carry yet.
void run_debounced_sync(const AppHandlePtr&, const std::string&) {}

}  // namespace

std::uint64_t sync_generation() { return generation.load(); }

void start_background_sync(AppHandlePtr app) {
  if (!sync_service_origin()) return;  // no sync service in this build: no periodic task
  // The periodic pass itself belongs to the sync engine, which this build does not carry yet.
  (void)app;
}

void schedule_sync_after_change(const AppHandlePtr& app) {
  debounce_change(app, sync_service_origin(), kDebounce, &run_debounced_sync);
}

void debounce_change(const AppHandlePtr& app, const Result<std::string>& origin, std::chrono::milliseconds delay,
                     DebouncedRun run) {
  if (!origin) return;
  const std::uint64_t mine = generation.fetch_add(1) + 1;
  runtime().post_after(delay, [app, origin = *origin, run = std::move(run), mine] {
    if (generation.load() != mine) return;  // a later change started its own delay
    run(app, origin);
  });
}

}  // namespace tessoly::sync
