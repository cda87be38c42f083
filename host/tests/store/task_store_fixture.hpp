#pragma once
// The store fixture at 2026-03-10 12:00 UTC, for the category, task and preference store tests.
#include <cstdint>
#include <string>
#include <vector>

#include "store/records.hpp"
#include "support/store_fixture.hpp"

namespace tessoly::testing {

class TaskStoreTest : public StoreTest {
 protected:
  static constexpr std::int64_t kNow = 1'773'144'000'000;  // 2026-03-10 12:00 UTC

  TaskStoreTest() : StoreTest(kNow) {}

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
};

}  // namespace tessoly::testing
