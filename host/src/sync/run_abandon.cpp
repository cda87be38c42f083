#include "sync/run_abandon.hpp"

#include <atomic>

namespace tessoly::sync {
namespace {

std::atomic<int> waiting_operations{0};
thread_local bool in_run = false;

}  // namespace

RunsGiveWay::RunsGiveWay() { waiting_operations.fetch_add(1); }

RunsGiveWay::~RunsGiveWay() { end(); }

void RunsGiveWay::end() {
  if (waiting_) waiting_operations.fetch_sub(1);
  waiting_ = false;
}

RunRequests::RunRequests() { in_run = true; }

RunRequests::~RunRequests() { in_run = false; }

bool request_gives_way() { return in_run && waiting_operations.load() > 0; }

}  // namespace tessoly::sync
