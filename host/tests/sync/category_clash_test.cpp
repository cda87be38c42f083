// Categories of one name made on two devices, through two data folders and the service double:
// every run succeeds, both devices end with the same categories whichever syncs first, and no task
// loses its category.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "store/categories.hpp"
#include "sync_run_fixture.hpp"
#include "sync_store_fixture.hpp"

namespace tessoly::sync {
namespace {

using testing::Installation;
using Rows = std::vector<std::string>;

void add_category(Installation& device, const std::string& id, const std::string& name) {
  auto conn = device.open();
  auto saved = store::save_category(conn, "user-1", store::CategoryInput{id, name, "#112233", "tags", 0});
  ASSERT_TRUE(saved) << saved.error();
  // The rule compares creation times: the next category is made at a later millisecond.
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
}

void remove_category(Installation& device, const std::string& id) {
  auto conn = device.open();
  ASSERT_TRUE(store::remove_category(conn, "user-1", id));
}

void add_task(Installation& device, const std::string& id, const std::string& category) {
  device.write_task("INSERT INTO tasks (id, owner_id, title, status, category_id, created_at, updated_at) VALUES ('" + id +
                        "', 'user-1', '" + id + "', 'todo', '" + category + "', 1, 1)",
                    id, 1);
}

// What must be equal on both devices: every category and task with its version.
Rows state_of(Installation& device) {
  Rows all = device.rows(
      "SELECT 'category ' || id || '|' || name || '|' || (deleted_at IS NULL) || '|' || updated_at || '|' || device_id "
      "FROM categories ORDER BY id");
  for (auto& row : device.rows("SELECT 'task ' || id || '|' || ifnull(category_id, 'NULL') || '|' || updated_at || '|' || "
                               "device_id FROM tasks ORDER BY id")) {
    all.push_back(std::move(row));
  }
  return all;
}

class CategoryClashTest : public testing::TwoInstallationsTest {
 protected:
  // Rounds of runs on both devices until each has sent and received what the other changed.
  void settle(Installation& first, Installation& second) {
    for (int round = 0; round < 3; ++round) {
      for (auto* device : {&first, &second}) {
        const auto reply = device->sync_now();
        ASSERT_TRUE(reply.starts_with("ok ")) << "round " << round << ": " << reply;
      }
    }
    EXPECT_EQ(first.value("SELECT COUNT(*) FROM sync_outbox"), "0");
    EXPECT_EQ(second.value("SELECT COUNT(*) FROM sync_outbox"), "0");
    EXPECT_EQ(state_of(first), state_of(second));
  }
  static Rows categories(Installation& device) {
    return device.rows("SELECT id || '|' || name || '|' || (deleted_at IS NULL) FROM categories ORDER BY id");
  }
  static Rows tasks(Installation& device) {
    return device.rows("SELECT id || '|' || ifnull(category_id, 'NULL') FROM tasks ORDER BY id");
  }
};

// A bound pair that each made "生活" with a task in it; A's was made first, so it stays.
TEST_F(CategoryClashTest, TheSameNameOnABoundPairMergesAlikeWhicheverDeviceSyncsFirst) {
  for (const bool a_first : {true, false}) {
    SCOPED_TRACE(a_first ? "A syncs first" : "B syncs first");
    Installation a{dir_.path() / (a_first ? "a1" : "a2"), "dev-a"};
    Installation b{dir_.path() / (a_first ? "b1" : "b2"), "dev-b"};
    const std::string user = a_first ? "first" : "second";
    service_->add_user(user, "pw");
    a.bind(user);
    b.bind(user);
    add_category(a, "life-a", "生活");
    add_category(b, "life-b", "生活");
    add_task(a, "task-a", "life-a");
    add_task(b, "task-b", "life-b");
    if (a_first) {
      settle(a, b);
    } else {
      settle(b, a);
    }
    EXPECT_EQ(categories(a), (Rows{"life-a|生活|1", "life-b|生活|0"}));
    EXPECT_EQ(tasks(a), (Rows{"task-a|life-a", "task-b|life-a"}));
    const auto status = parse_json(a.sync_now().substr(3));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->at("error"), nullptr);
    EXPECT_EQ(status->at("refusedCount"), 0);
  }
}

// B binds by "merge" with its own "工作" to an account whose "工作" came first.
TEST_F(CategoryClashTest, AMergeBindingWithTheSameNameSucceedsAndKeepsEveryTask) {
  a_.sign_in();
  add_category(a_, "work-a", "工作");
  add_task(a_, "task-a", "work-a");
  ASSERT_TRUE(a_.bind_by("upload").starts_with("ok "));
  b_.sign_in();
  add_category(b_, "work-b", "工作");
  add_task(b_, "task-b", "work-b");
  const auto bound = b_.bind_by("merge");
  ASSERT_TRUE(bound.starts_with(R"(ok {"configured":true,"bound":true,)")) << bound;
  settle(a_, b_);
  EXPECT_EQ(categories(b_), (Rows{"work-a|工作|1", "work-b|工作|0"}));
  EXPECT_EQ(tasks(b_), (Rows{"task-a|work-a", "task-b|work-a"}));
}

// A removes "生活" and makes a new "生活" while B, not yet synced, files a task under the old one.
TEST_F(CategoryClashTest, ARemovedNameMadeAgainSyncsAndTasksOfTheRemovedOneMoveToIt) {
  a_.bind();
  b_.bind();
  add_category(a_, "life-old", "生活");
  add_task(a_, "task-1", "life-old");
  settle(a_, b_);
  remove_category(a_, "life-old");
  add_category(a_, "life-new", "生活");
  add_task(a_, "task-2", "life-new");
  add_task(b_, "task-3", "life-old");
  settle(a_, b_);
  EXPECT_EQ(categories(b_), (Rows{"life-new|生活|1", "life-old|生活|0"}));
  // task-1 was detached by the removal on A; task-3, made on B meanwhile, follows the name.
  EXPECT_EQ(tasks(b_), (Rows{"task-1|NULL", "task-2|life-new", "task-3|life-new"}));
  // And locally the removed name is free on B as well.
  remove_category(b_, "life-new");
  add_category(b_, "life-b", "生活");
  settle(a_, b_);
  EXPECT_EQ(categories(a_), (Rows{"life-b|生活|1", "life-new|生活|0", "life-old|生活|0"}));
}

}  // namespace
}  // namespace tessoly::sync
