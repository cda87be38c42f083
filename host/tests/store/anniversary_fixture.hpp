#pragma once
// A migrated database with two local users and a fixed clock, for the anniversary store tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "common/app_handle.hpp"
#include "common/clock.hpp"
#include "store/database.hpp"
#include "store/records.hpp"
#include "support/db_fixture.hpp"
#include "support/temp_dir.hpp"

namespace tessoly::testing {

class AnniversaryStoreTest : public ::testing::Test {
 protected:
  static constexpr std::int64_t kNoon = 1'718'452'800'000;  // 2024-06-15 12:00 UTC
  static constexpr const char* kToday = "2024-06-15";
  static constexpr const char* kOwner = "user-1";
  static constexpr const char* kOtherOwner = "user-2";

  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_tz_ = tz;
    setenv("TZ", "UTC", 1);
    tzset();
    set_clock_for_testing([this] { return now; });
    auto opened = store::open_db(app_);
    ASSERT_TRUE(opened) << opened.error();
    conn_.emplace(std::move(*opened));
    exec_or_fail(db(),
                 "INSERT INTO users (id, username, password_hash, created_at) VALUES "
                 "('user-1', 'one', 'x', 0), ('user-2', 'two', 'x', 0)");
  }
  void TearDown() override {
    set_clock_for_testing({});
    if (saved_tz_) {
      setenv("TZ", saved_tz_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

  store::Connection& db() { return *conn_; }

  static store::AnniversaryInput input(std::string kind = "anniversary", std::string date = "2020-05-01") {
    store::AnniversaryInput in;
    in.kind = std::move(kind);
    in.title = "Wedding";
    in.date = std::move(date);
    in.notes = "";
    in.theme = "sky";
    return in;
  }

  std::string count(const std::string& table) { return one_value(db(), "SELECT count(*) FROM " + table); }

  std::int64_t now = kNoon;

 private:
  std::optional<std::string> saved_tz_;
  TempDir dir_;
  FolderAppHandle app_{dir_.path() / "data"};
  std::optional<store::Connection> conn_;
};

}  // namespace tessoly::testing
