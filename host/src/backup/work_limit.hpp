#pragma once
// A time limit on everything one connection runs, through SQLite's progress handler: a statement
// still running when the limit has passed is interrupted.
#include <chrono>
#include <string>

#include "common/result.hpp"
#include "store/sqlite.hpp"

namespace tessoly::backup {

inline constexpr const char* kCopyTooSlowMessage = "备份中的数据库校验超时，已拒绝恢复";
// Far beyond what checking and migrating the largest backup takes.
inline constexpr std::chrono::milliseconds kCopyWorkLimit{120'000};

class WorkLimit {
 public:
  WorkLimit(store::Connection& conn, std::chrono::milliseconds limit);
  ~WorkLimit();
  WorkLimit(const WorkLimit&) = delete;
  WorkLimit& operator=(const WorkLimit&) = delete;

  // The outcome of work under the limit: once it has passed, its own message.
  Status verdict(Status outcome) const;

 private:
  static int on_progress(void* self);

  store::Connection& conn_;
  std::chrono::steady_clock::time_point deadline_;
  bool passed_ = false;
};

}  // namespace tessoly::backup
