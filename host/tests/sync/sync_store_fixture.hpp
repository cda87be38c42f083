#pragma once
// A migrated database with two local users (user-1 signed in), a private configuration folder for
// the token key, an application handle that keeps the events it is asked to emit, and a sync
// service double that the test build's origin points at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/app_handle.hpp"
#include "store/database.hpp"
#include "support/db_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/time_zone.hpp"
#include "sync_service_fixture.hpp"

namespace tessoly::testing {

class RecordingAppHandle : public FolderAppHandle {
 public:
  using FolderAppHandle::FolderAppHandle;
  Status emit_event(std::string_view event, std::string payload_json) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(event), std::move(payload_json));
    return {};
  }
  std::vector<std::pair<std::string, std::string>> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> events_;
};

// A connection of its own to the handle's database, for setting up and checking beside the code
// under test.
inline store::Connection open_or_fail(const AppHandle& app) {
  auto conn = store::open_db(app);
  EXPECT_TRUE(conn) << conn.error();
  return std::move(*conn);
}
inline void sql_on(const AppHandle& app, const std::string& statements) {
  auto conn = open_or_fail(app);
  exec_or_fail(conn, statements);
}
inline std::string value_on(const AppHandle& app, const std::string& query) {
  auto conn = open_or_fail(app);
  return one_value(conn, query);
}

class SyncStoreTest : public SyncServiceTest {
 protected:
  static constexpr const char* kOwner = "user-1";
  static constexpr const char* kOtherOwner = "user-2";

  void SetUp() override {
    SyncServiceTest::SetUp();
    setenv("XDG_CONFIG_HOME", (dir_.path() / "config").c_str(), 1);
    // Only the test run inside its own session bus may reach a Secret Service.
    if (std::getenv("TESSOLY_TEST_SECRET_SERVICE") == nullptr) {
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
      unsetenv("XDG_RUNTIME_DIR");
    }
    sql("INSERT INTO users (id, username, password_hash, created_at) VALUES "
        "('user-1', 'one', 'x', 0), ('user-2', 'two', 'x', 0);"
        "INSERT INTO app_settings (setting_key, setting_value) VALUES ('active_user_id', 'user-1')");
  }

  store::Connection open() { return open_or_fail(*app_); }
  void sql(const std::string& statements) { sql_on(*app_, statements); }
  std::string value(const std::string& query) { return value_on(*app_, query); }
  std::string stored_account(const std::string& owner = kOwner) {
    return value("SELECT setting_value FROM app_settings WHERE setting_key = 'sync_account:" + owner + "'");
  }
  std::filesystem::path config_dir() const { return dir_.path() / "config"; }

  ScopedTimeZone zone_{"UTC"};
  TempDir dir_;
  std::shared_ptr<RecordingAppHandle> app_ = std::make_shared<RecordingAppHandle>(dir_.path() / "data");
};

}  // namespace tessoly::testing
