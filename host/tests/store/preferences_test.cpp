/*
 * Tests the preferences of a user: the show-completed flags in the users table, and the last used
 * category and priority as rows of app_settings. A successful save also journals the setting in
 * the sync outbox, with a version made of time and device id, whereas a refused category or an
 * unknown owner leaves the outbox empty. Reading can write too: a stored value that is no longer
 * usable is deleted, and that removal is journaled. The table tests empty the outbox between
 * rounds, so that each count belongs to one call.
 */
#include "store/preferences.hpp"

#include <gtest/gtest.h>

#include "support/outcome_text.hpp"
#include "task_store_fixture.hpp"

namespace tessoly::store {
namespace {

using testing::exec_or_fail;
using testing::outcome_text;
using testing::TaskStoreTest;

// Provides three categories: c1 is live and belongs to the user, gone is the user's but removed,
// and theirs is live but belongs to another owner. Of these, c1 alone may be chosen.
class PreferenceTest : public TaskStoreTest {
 protected:
  void SetUp() override {
    TaskStoreTest::SetUp();
    insert_category("c1", "Work");
    insert_category("gone", "Gone");
    exec_or_fail(db(), "UPDATE categories SET deleted_at = 1 WHERE id = 'gone'");
    insert_category("theirs", "Theirs", kOtherOwner);
  }

  // An absent key reads as "<no row>", which lets the tests tell a deleted setting from an empty
  // one.
  std::string setting(const std::string& key) {
    return value("SELECT setting_value FROM app_settings WHERE setting_key = '" + key + "'");
  }
  // Takes the id used in the outbox, such as desktop.last_task_priority, and not the key of the
  // stored value, which is last_task_priority:user-1.
  std::string version_of(const std::string& setting_id) {
    return setting("sync_setting_version:user-1:" + setting_id);
  }
  // The id is not fixed by the tests, so expected versions are built from what the store holds.
  std::string device() { return setting("sync_device_id"); }
};

// The view named all is journaled as show_completed.tasks although its column is
// show_completed_all, so the setting id cannot be derived from the column name.
TEST_F(PreferenceTest, ShowCompletedSetsOneViewAndJournalsItsSetting) {
  struct Case {
    TaskView view;
    const char* flags;  // all|week|month after saving true
    const char* setting_id;
  };
  const Case cases[] = {
      {TaskView::week, "0|1|0", "show_completed.week"},
      {TaskView::all, "1|0|0", "show_completed.tasks"},
      {TaskView::month, "0|0|1", "show_completed.month"},
  };
  for (const auto& c : cases) {
    // Without this reset the flag of the round before would still be 1: the second round would
    // read 1|1|0 instead of 1|0|0.
    exec_or_fail(db(), "UPDATE users SET show_completed_all = 0, show_completed_week = 0, show_completed_month = 0");
    exec_or_fail(db(), "DELETE FROM sync_outbox");
    auto saved = save_show_completed(db(), kOwner, c.view, true);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_TRUE(*saved);
    EXPECT_EQ(value("SELECT show_completed_all, show_completed_week, show_completed_month FROM users "
                    "WHERE id = 'user-1'"),
              c.flags);
    EXPECT_EQ(outbox(), (std::vector<std::string>{std::string("setting|") + c.setting_id + "|" + std::to_string(kNow)}));
    // A version is a JSON array of the journal time and the device id, in that order.
    EXPECT_EQ(version_of(c.setting_id), "[" + std::to_string(kNow) + ",\"" + device() + "\"]");
  }
}

// A save that changes no value still renews the journal time. One entry with the later time
// remains, so a new entry replaces the pending one for the same setting.
TEST_F(PreferenceTest, SavingTheSameFlagAgainMovesItsJournalTime) {
  ASSERT_TRUE(save_show_completed(db(), kOwner, TaskView::all, false));
  // Moves the fixture's clock, from which the next save takes its time.
  now = kNow + 9;
  ASSERT_TRUE(save_show_completed(db(), kOwner, TaskView::all, false));
  EXPECT_EQ(outbox(), (std::vector<std::string>{"setting|show_completed.tasks|" + std::to_string(kNow + 9)}));
}

// c1 is no category of this owner either, yet the reply names the account, so the owner is checked
// before the category. The count over app_settings covers the version and device rows too: a
// refused save leaves none of them behind.
TEST_F(PreferenceTest, UnknownOwnerChangesNothing) {
  auto flag = save_show_completed(db(), "nobody", TaskView::week, true);
  ASSERT_FALSE(flag);
  EXPECT_EQ(flag.error(), "账号不存在或无权修改");
  auto category = save_last_task_category(db(), "nobody", "c1");
  ASSERT_FALSE(category);
  EXPECT_EQ(category.error(), "账号不存在或无权修改");
  auto priority = save_last_task_priority(db(), "nobody", "urgent_important");
  ASSERT_FALSE(priority);
  EXPECT_EQ(priority.error(), "账号不存在或无权修改");
  EXPECT_TRUE(outbox().empty());
  EXPECT_EQ(value("SELECT count(*) FROM app_settings"), "0");
}

// The rows share one store and build on each other: c1 from the first row must outlast both
// refusals, and the blank row then removes it.
TEST_F(PreferenceTest, SaveLastCategoryTrimsClearsAndRefuses) {
  struct Case {
    const char* name;
    std::optional<std::string> id;
    std::string outcome;  // the reply, "none", or the message
    std::string stored;   // the key's value afterwards
    // Clearing counts as a save even when no row is left to delete, hence true in the last two
    // rows.
    bool journaled;
  };
  // The first id is followed by an ideographic space, so trimming has to cover more than ASCII
  // white space.
  const Case cases[] = {
      {"white space around the id", " c1\u3000", "c1", "c1", true},
      {"removed category", "gone", "error: 所选分类不存在或无权使用", "c1", false},
      {"another owner's category", "theirs", "error: 所选分类不存在或无权使用", "c1", false},
      {"blank clears", "  ", "none", "<no row>", true},
      {"empty clears again", "", "none", "<no row>", true},
      {"none clears", std::nullopt, "none", "<no row>", true},
  };
  for (const auto& c : cases) {
    exec_or_fail(db(), "DELETE FROM sync_outbox");
    auto result = save_last_task_category(db(), kOwner, c.id);
    const std::string got = outcome_text(result);
    EXPECT_EQ(got, c.outcome) << c.name;
    EXPECT_EQ(setting("last_task_category:user-1"), c.stored) << c.name;
    EXPECT_EQ(outbox().size(), c.journaled ? 1u : 0u) << c.name;
  }
}

// A live category is returned without a journal entry. Once it is removed, the next read gives
// none, deletes the row and journals that; a further read finds no row and journals nothing, so
// repeated reads do not fill the outbox.
TEST_F(PreferenceTest, GetLastCategoryClearsOneThatIsNoLongerUsable) {
  // Written by SQL and not by a save, so an outbox entry could only come from the read.
  exec_or_fail(db(), "INSERT INTO app_settings VALUES ('last_task_category:user-1', 'c1')");
  auto live = get_last_task_category(db(), kOwner);
  ASSERT_TRUE(live) << live.error();
  EXPECT_EQ(*live, "c1");
  EXPECT_TRUE(outbox().empty());

  exec_or_fail(db(), "UPDATE categories SET deleted_at = 5 WHERE id = 'c1'");  // as a sync would
  auto cleared = get_last_task_category(db(), kOwner);
  ASSERT_TRUE(cleared) << cleared.error();
  EXPECT_EQ(*cleared, std::nullopt);
  EXPECT_EQ(setting("last_task_category:user-1"), "<no row>");
  EXPECT_EQ(outbox(), (std::vector<std::string>{"setting|desktop.last_task_category|" + std::to_string(kNow)}));

  exec_or_fail(db(), "DELETE FROM sync_outbox");
  auto nothing = get_last_task_category(db(), kOwner);
  ASSERT_TRUE(nothing);
  EXPECT_EQ(*nothing, std::nullopt);
  EXPECT_TRUE(outbox().empty());
}

// Unlike a category id, a priority is neither trimmed nor matched without regard to case. A stored
// value that differs in one letter or by a space reads as none, and its row is removed and
// journaled.
TEST_F(PreferenceTest, LastPriorityIsComparedExactly) {
  struct Case {
    const char* name;
    const char* stored;
    std::optional<std::string> read;
    bool cleared;
  };
  const Case cases[] = {
      {"valid", "urgent_important", "urgent_important", false},
      {"letter case", "Urgent_important", std::nullopt, true},
      {"leading space", " urgent_important", std::nullopt, true},
  };
  for (const auto& c : cases) {
    exec_or_fail(db(), "DELETE FROM sync_outbox");
    // The valid row survives the first round, so the next one has to replace it.
    exec_or_fail(db(), std::string("INSERT OR REPLACE INTO app_settings VALUES ('last_task_priority:user-1', '") +
                           c.stored + "')");
    auto read = get_last_task_priority(db(), kOwner);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, c.read) << c.name;
    EXPECT_EQ(setting("last_task_priority:user-1"), c.cleared ? "<no row>" : c.stored) << c.name;
    EXPECT_EQ(outbox().size(), c.cleared ? 1u : 0u) << c.name;
  }
}

// The refused text is a valid priority with a space in front; the value saved before it must stay.
TEST_F(PreferenceTest, SaveLastPriorityRefusesAnythingButTheFour) {
  auto saved = save_last_task_priority(db(), kOwner, "important_not_urgent");
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, "important_not_urgent");
  EXPECT_EQ(setting("last_task_priority:user-1"), "important_not_urgent");
  EXPECT_EQ(version_of("desktop.last_task_priority"), "[" + std::to_string(kNow) + ",\"" + device() + "\"]");

  auto spaced = save_last_task_priority(db(), kOwner, " urgent_important");
  ASSERT_FALSE(spaced);
  EXPECT_EQ(spaced.error(), "优先级无效");
  EXPECT_EQ(setting("last_task_priority:user-1"), "important_not_urgent");
}

// The result is the number of rows removed, 1 and then 0, so deleting an absent key is not an
// error. Unlike clearing through a save, this call leaves no outbox entry, so callers cannot rely
// on it to pass the removal on to sync.
TEST_F(PreferenceTest, DeleteSettingCountsRemovedRowsAndJournalsNothing) {
  exec_or_fail(db(), "INSERT INTO app_settings VALUES ('last_task_priority:u1', 'urgent_important')");
  EXPECT_EQ(delete_setting(db(), "last_task_priority:u1").value(), 1);
  EXPECT_EQ(delete_setting(db(), "last_task_priority:u1").value(), 0);
  EXPECT_EQ(value("SELECT COUNT(*) FROM sync_outbox"), "0");
}

}  // namespace
}  // namespace tessoly::store
