#pragma once
// The "updater" facility: check (resolves with the update or null) and download_and_install (reports
// {"event": "Started", "data": {"contentLength": n}}, {"event": "Progress", "data": {"chunkLength": n}}
// and {"event": "Finished"} on the page channel `onEvent`). Both run on the worker pool.
#include <functional>
#include <memory>

#include "shell/bridge.hpp"
#include "update/updater.hpp"

namespace tessoly::shell {

// The updater's core operations; tests put fakes in their place.
struct UpdaterOperations {
  std::function<Result<std::optional<update::Release>>(const update::UpdateSettings&, update::Timeout)> check =
      [](const update::UpdateSettings& settings, update::Timeout timeout) {
        return update::check_for_update(settings, timeout);
      };
  std::function<Status(const update::UpdateSettings&, const update::Release&, const update::ProgressFn&,
                       update::Timeout)>
      download_and_install = [](const update::UpdateSettings& settings, const update::Release& release,
                                const update::ProgressFn& on_event, update::Timeout timeout) {
        return update::download_and_install(settings, release, on_event, timeout);
      };
};

// `run_task` runs work off the UI thread (the runtime in the shell).
std::unique_ptr<Facility> make_updater_facility(Bridge& bridge, update::UpdateSettings settings,
                                                std::function<void(std::function<void()>)> run_task,
                                                UpdaterOperations operations = {});

}  // namespace tessoly::shell
