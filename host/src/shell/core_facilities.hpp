#pragma once
// The shell's own facilities: app (version, name, identifier), event (listen, unlisten) and
// resources (close). A test build adds "e2e": emit_from_worker sends a host event from a worker
// thread, mark prints a time mark for the start-up measurement, answer_file_dialog queues the answer
// of the next file dialog.
#include <memory>

#include "shell/app_config.hpp"
#include "shell/bridge.hpp"

namespace tessoly::shell {

void add_core_facilities(Bridge& bridge, const AppConfig& config);

}  // namespace tessoly::shell
