/*
 * Installs a progress handler that compares a steady clock with a deadline fixed at construction,
 * so all statements share one time budget.
 */
#include "backup/work_limit.hpp"

namespace tessoly::backup {
namespace {

constexpr int kInstructionsPerCheck = 10'000;

}  // namespace

WorkLimit::WorkLimit(store::Connection& conn, std::chrono::milliseconds limit)
    : conn_(conn), deadline_(std::chrono::steady_clock::now() + limit) {
  sqlite3_progress_handler(conn_.raw(), kInstructionsPerCheck, &WorkLimit::on_progress, this);
}

// The handler holds a pointer to this object, so it must go before the object does.
WorkLimit::~WorkLimit() { sqlite3_progress_handler(conn_.raw(), 0, nullptr, nullptr); }

int WorkLimit::on_progress(void* self) {
  auto* limit = static_cast<WorkLimit*>(self);
  // Once set, the flag stays, and later statements are interrupted too.
  if (!limit->passed_ && std::chrono::steady_clock::now() >= limit->deadline_) limit->passed_ = true;
  return limit->passed_ ? 1 : 0;
}

Status WorkLimit::verdict(Status outcome) const {
  if (passed_) return fail(kCopyTooSlowMessage);
  return outcome;
}

}  // namespace tessoly::backup
