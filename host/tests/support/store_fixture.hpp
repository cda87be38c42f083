#pragma once
// A migrated database in a fresh data folder; with two local users, a clock that stands at `now` and
// TZ set to UTC for the store tests that need them.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "common/app_handle.hpp"
#include "store/database.hpp"
#include "support/db_fixture.hpp"
#include "support/scoped_clock.hpp"
#include "support/temp_dir.hpp"
#include "support/time_zone.hpp"

namespace tessoly::testing {

class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = store::open_db(app_);
    ASSERT_TRUE(opened) << opened.error();
    conn_.emplace(std::move(*opened));
  }

  store::Connection& db() { return *conn_; }
  AppHandle& app() { return app_; }

 private:
  TempDir dir_;
  FolderAppHandle app_{dir_.path() / "data"};
  std::optional<store::Connection> conn_;
};

class StoreTest : public DatabaseTest {
 protected:
  static constexpr const char* kOwner = "user-1";
  static constexpr const char* kOtherOwner = "user-2";

  explicit StoreTest(std::int64_t start) : now(start) {}

  void SetUp() override {
    DatabaseTest::SetUp();
    if (HasFatalFailure()) return;
    exec_or_fail(db(),
                 "INSERT INTO users (id, username, password_hash, created_at) VALUES "
                 "('user-1', 'one', 'x', 0), ('user-2', 'two', 'x', 0)");
  }
  std::int64_t now;

 private:
  ScopedClock clock_{[this] { return now; }};
  ScopedTimeZone zone_{"UTC"};
};

}  // namespace tessoly::testing
