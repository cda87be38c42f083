#include "sync/background.hpp"

#include <atomic>

#include "common/runtime.hpp"
#include "sync/origin.hpp"
#include "sync/run.hpp"
#include "sync/status.hpp"

namespace tessoly::sync {
namespace {

std::atomic<std::uint64_t> generation{0};
std::atomic<SyncTimers*> timers_for_testing{nullptr};

void after(std::chrono::milliseconds delay, std::function<void()> task) {
  if (SyncTimers* timers = timers_for_testing.load()) return timers->after(delay, std::move(task));
  runtime().post_after(delay, std::move(task));
}

// A run only for a bound account; the run records and emits its own outcome. `then` follows the
// pass, once the run (which may wait for the lock) has ended.
void sync_if_bound(const AppHandlePtr& app, std::function<void()> then) {
  const auto status = build_sync_status(*app, std::nullopt);
  if (!status || !status->bound) return then();
  run_sync_once(app, [then = std::move(then)](const Result<SyncStatus>&) { then(); });
}

void periodic_pass(AppHandlePtr app) {
  sync_if_bound(app, [app] { after(kPeriodicPause, [app] { periodic_pass(app); }); });
}

void run_debounced_sync(const AppHandlePtr& app, const std::string&) {
  sync_if_bound(app, [] {});
}

}  // namespace

void set_sync_timers_for_testing(SyncTimers* timers) { timers_for_testing.store(timers); }

std::uint64_t sync_generation() { return generation.load(); }

void start_background_sync(AppHandlePtr app) {
  if (!sync_service_origin()) return;  // no sync service in this build: no periodic task
  runtime().post([app = std::move(app)]() mutable { periodic_pass(std::move(app)); });
}

void schedule_sync_after_change(const AppHandlePtr& app) {
  debounce_change(app, sync_service_origin(), kChangeDebounce, &run_debounced_sync);
}

void debounce_change(const AppHandlePtr& app, const Result<std::string>& origin, std::chrono::milliseconds delay,
                     DebouncedRun run) {
  if (!origin) return;
  const std::uint64_t mine = generation.fetch_add(1) + 1;
  after(delay, [app, origin = *origin, run = std::move(run), mine] {
    if (generation.load() != mine) return;  // a later change started its own delay
    run(app, origin);
  });
}

}  // namespace tessoly::sync
