#pragma once
// A data folder whose signed-in user has a bound account at the sync service double, and local
// writes made the way the store makes them (the row and its journal in one transaction).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/json_writer.hpp"
#include "store/journal.hpp"
#include "store/sqlite.hpp"
#include "support/db_fixture.hpp"
#include "support/invoke.hpp"
#include "sync/account_store.hpp"
#include "sync/status.hpp"
#include "sync_service_double.hpp"
#include "sync_store_fixture.hpp"

namespace tessoly::testing {

// One installation: a data folder with local user "user-1" signed in and a fixed device id.
class Installation {
 public:
  Installation(std::filesystem::path folder, const std::string& device_id)
      : app(std::make_shared<RecordingAppHandle>(std::move(folder))) {
    sql("INSERT INTO users (id, username, password_hash, created_at) VALUES ('user-1', 'one', 'x', 0);"
        "INSERT INTO app_settings (setting_key, setting_value) VALUES ('active_user_id', 'user-1'), ('sync_device_id', '" +
        device_id + "')");
  }

  store::Connection open() { return open_or_fail(*app); }
  void sql(const std::string& statements) { sql_on(*app, statements); }
  std::string value(const std::string& query) { return value_on(*app, query); }
  std::vector<std::string> rows(const std::string& query) {
    auto conn = open();
    return rows_of(conn, query);
  }

  // Signs in at the service without binding, as the sync screen does before a strategy is chosen.
  void sign_in(const std::string& username = "ann") {
    const Json args = {{"input", {{"username", username}, {"password", "pw"}}}};
    ASSERT_TRUE(invoke_text(app, "sync_login", dump_compact(args)).starts_with("ok ")) << "sign-in";
  }
  // sync_bind with the strategy.
  std::string bind_by(const std::string& strategy) {
    return invoke_text(app, "sync_bind", dump_compact(Json{{"strategy", strategy}}));
  }

  // Signs in at the service and marks the stored account bound.
  void bind(const std::string& username = "ann") {
    sign_in(username);
    auto conn = open();
    auto account = sync::read_sync_account(conn, "user-1");
    ASSERT_TRUE(account && *account);
    (*account)->bound = true;
    ASSERT_TRUE(sync::write_sync_account(conn, "user-1", **account));
  }

  // A local write of one task: the statement and its journal in one transaction.
  void write_task(const std::string& statement, const std::string& id, std::int64_t time) {
    auto conn = open();
    auto transaction = store::Transaction::begin(conn);
    ASSERT_TRUE(transaction);
    exec_or_fail(conn, statement);
    ASSERT_TRUE(store::record_change(conn, "user-1", store::Entity::task, id, time));
    ASSERT_TRUE(transaction->commit());
  }
  void new_task(const std::string& id, const std::string& title, std::int64_t time) {
    write_task("INSERT INTO tasks (id, owner_id, title, status, created_at, updated_at) VALUES ('" + id + "', 'user-1', '" +
                   title + "', 'todo', " + std::to_string(time) + ", " + std::to_string(time) + ")",
               id, time);
  }
  void edit_task(const std::string& id, const std::string& title, std::int64_t time) {
    write_task("UPDATE tasks SET title = '" + title + "', updated_at = " + std::to_string(time) + " WHERE id = '" + id + "'",
               id, time);
  }

  // `count` new tasks (prefix + 1000, 1001, ...) in one local write, each journaled.
  void add_tasks(int count, const std::string& prefix = "t") {
    auto conn = open();
    auto transaction = store::Transaction::begin(conn);
    ASSERT_TRUE(transaction);
    for (int i = 0; i < count; ++i) {
      const std::string id = prefix + std::to_string(1000 + i);
      exec_or_fail(conn, "INSERT INTO tasks (id, owner_id, title, status, created_at, updated_at) VALUES ('" + id +
                             "', 'user-1', 'task " + id + "', 'todo', 10, 10)");
      ASSERT_TRUE(store::record_change(conn, "user-1", store::Entity::task, id, 10));
    }
    ASSERT_TRUE(transaction->commit());
  }

  std::string sync_now() { return invoke_text(app, "sync_now"); }
  // The stored account's cursor; -999 without a readable account.
  std::int64_t cursor() {
    auto conn = open();
    auto account = sync::read_sync_account(conn, "user-1");
    return account && *account ? (*account)->cursor : -999;
  }
  std::string titles() {
    std::string all;
    for (const auto& row : rows("SELECT id, title, updated_at, device_id, deleted_at FROM tasks ORDER BY id")) {
      all += (all.empty() ? "" : ";") + row;
    }
    return all;
  }

  std::shared_ptr<RecordingAppHandle> app;
};

// Two installations of one service account "ann"; the last failure is forgotten after each test.
class TwoInstallationsTest : public SyncStoreTest {
 protected:
  void SetUp() override {
    SyncStoreTest::SetUp();
    ann_ = service_->add_user("ann", "pw");
  }
  void TearDown() override {
    sync::clear_last_sync_failure();
    SyncStoreTest::TearDown();
  }

  std::string ann_;
  Installation a_{dir_.path() / "a", "dev-a"};
  Installation b_{dir_.path() / "b", "dev-b"};
};

}  // namespace tessoly::testing
