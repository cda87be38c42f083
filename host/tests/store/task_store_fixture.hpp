#pragma once
// A migrated database with two local users and a fixed clock, for the category, task and
// preference store tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "common/app_handle.hpp"
#include "common/clock.hpp"
#include "store/database.hpp"
#include "store/records.hpp"
#include "support/db_fixture.hpp"
#include "support/temp_dir.hpp"

namespace tessoly::testing {

class TaskStoreTest : public ::testing::Test {
 protected:
  static constexpr std::int64_t kNow = 1'773'144'000'000;  // 2026-03-10 12:00 UTC
  static constexpr const char* kOwner = "user-1";
  static constexpr const char* kOtherOwner = "user-2";

  void SetUp() override {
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
  void TearDown() override { set_clock_for_testing({}); }

  store::Connection& db() { return *conn_; }
  AppHandle& app() { return app_; }

  // A task row written directly, bypassing the store's checks.
  void insert_task(const std::string& id, const std::string& columns = "", const std::string& values = "",
                   const std::string& owner = kOwner) {
    exec_or_fail(db(), "INSERT INTO tasks (id, owner_id, title, status, created_at, updated_at" + columns +
                           ") VALUES ('" + id + "', '" + owner + "', 'T " + id + "', 'todo', 1, 1" + values + ")");
  }

  void insert_category(const std::string& id, const std::string& name, const std::string& owner = kOwner) {
    exec_or_fail(db(), "INSERT INTO categories (id, owner_id, name, color, created_at, updated_at) VALUES ('" + id +
                           "', '" + owner + "', '" + name + "', '#112233', 1, 1)");
  }

  static store::TaskInput task_input(std::string title = "Write report") {
    store::TaskInput in;
    in.title = std::move(title);
    return in;
  }

  // The outbox as "entity|entity_id|updated_at", in key order.
  std::vector<std::string> outbox() {
    return rows_of(db(), "SELECT entity, entity_id, updated_at FROM sync_outbox ORDER BY owner_id, entity, entity_id");
  }

  std::string value(const std::string& sql) { return one_value(db(), sql); }

  std::int64_t now = kNow;

 private:
  TempDir dir_;
  FolderAppHandle app_{dir_.path() / "data"};
  std::optional<store::Connection> conn_;
};

}  // namespace tessoly::testing
