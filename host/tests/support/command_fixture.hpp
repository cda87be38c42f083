#pragma once
// A data folder, a clock that stands at 2026-03-10 12:00 UTC, TZ set to UTC and a sync scheduler that
// only counts, for tests that run commands through the dispatcher.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "common/app_handle.hpp"
#include "store/database.hpp"
#include "support/db_fixture.hpp"
#include "support/invoke.hpp"
#include "support/scoped_clock.hpp"
#include "support/scoped_sync_scheduler.hpp"
#include "support/temp_dir.hpp"
#include "support/time_zone.hpp"

namespace tessoly::testing {

class CommandTest : public ::testing::Test {
 protected:
  static constexpr std::int64_t kNow = 1'773'144'000'000;  // 2026-03-10 12:00 UTC

  std::string run(const std::string& name, const std::string& args = "{}") { return invoke_text(app_, name, args); }

  void sql(const std::string& statements) {
    auto conn = store::open_db(*app_);
    ASSERT_TRUE(conn) << conn.error();
    exec_or_fail(*conn, statements);
  }
  std::string value(const std::string& query) {
    auto conn = store::open_db(*app_);
    EXPECT_TRUE(conn) << conn.error();
    return conn ? one_value(*conn, query) : "<no database>";
  }

  int scheduled_ = 0;  // sync runs the commands asked for
  ScopedClock clock_{[] { return kNow; }};
  ScopedSyncScheduler scheduler_{[this](const AppHandlePtr&) { ++scheduled_; }};
  ScopedTimeZone zone_{"UTC"};
  TempDir dir_;
  AppHandlePtr app_ = std::make_shared<FolderAppHandle>(dir_.path() / "data");
};

}  // namespace tessoly::testing
