/*
 * Exercises saving, listing, removing and picking categories through the store functions, on the
 * connection that the fixture supplies. A test starts from one valid input, changes the fields it
 * is about, and checks both the returned value or error text and, where a write matters, the rows
 * read back by SQL. The outbox is shared by the setup and the call under test, so tests that look
 * at journal rows after a setup of saves empty it first. Time comes from the fixture's `now`,
 * which tests move by hand, so stored times can be compared exactly.
 */
#include "store/categories.hpp"

#include <gtest/gtest.h>

#include "support/outcome_text.hpp"
#include "support/repeat.hpp"
#include "task_store_fixture.hpp"

namespace tessoly::store {
namespace {

using testing::exec_or_fail;
using testing::outcome_text;
using testing::repeat;
using testing::TaskStoreTest;

class CategoryTest : public TaskStoreTest {
 protected:
  // Valid in every field, so a refusal in a test comes from what that test changed. With no id, a
  // save creates a category under a generated one; with an id, it creates or updates that
  // category.
  static CategoryInput category(std::string name = "Work", std::optional<std::string> id = std::nullopt) {
    CategoryInput in;
    in.id = std::move(id);
    in.name = std::move(name);
    in.color = "#1a2B3c";
    in.icon = "briefcase-business";
    in.sort_order = 2;
    return in;
  }
};

// Name, colour and icon are checked in that order, and the first bad field decides the message.
// Cases with two bad fields pin the order down.
TEST_F(CategoryTest, SaveChecksInOrderAndCountsCharacters) {
  struct Case {
    const char* name;
    CategoryInput input;
    std::string message;  // empty: saved
  };
  // Each case changes its own copy of the valid input, so no change leaks into the next case.
  auto with = [](auto change) {
    auto in = category();
    change(in);
    return in;
  };
  // "类" takes three bytes in UTF-8, so the accepted name of 20 characters is 60 bytes long; a
  // limit counted in bytes would refuse it. U+3000 is the ideographic space, which must count as
  // blank like the ASCII one. "1122334" has the seven characters of a valid colour, so its length
  // cannot be what gets it refused.
  const std::vector<Case> cases = {
      {"20 Chinese characters", with([](CategoryInput& in) { in.name = repeat("类", 20); }), ""},
      {"21 Chinese characters", with([](CategoryInput& in) { in.name = repeat("类", 21); }), "分类名称需为 1 至 20 个字符"},
      {"spaces only", with([](CategoryInput& in) { in.name = " \u3000 "; }), "分类名称需为 1 至 20 个字符"},
      {"name before colour", with([](CategoryInput& in) { in.name = ""; in.color = "red"; }), "分类名称需为 1 至 20 个字符"},
      {"three hex digits", with([](CategoryInput& in) { in.color = "#abc"; }), "请选择有效的分类颜色"},
      {"no hash", with([](CategoryInput& in) { in.color = "1122334"; }), "请选择有效的分类颜色"},
      {"not hex", with([](CategoryInput& in) { in.color = "#11223g"; }), "请选择有效的分类颜色"},
      {"colour before icon", with([](CategoryInput& in) { in.color = "#1"; in.icon = "x"; }), "请选择有效的分类颜色"},
      {"icon in another case", with([](CategoryInput& in) { in.icon = "Tags"; }), "请选择有效的分类图标"},
      {"unknown icon", with([](CategoryInput& in) { in.icon = "star"; }), "请选择有效的分类图标"},
      {"last icon of the set", with([](CategoryInput& in) { in.icon = "lightbulb"; in.name = "Ideas"; }), ""},
  };
  for (const auto& c : cases) {
    auto saved = save_category(db(), kOwner, c.input);
    if (c.message.empty()) {
      // The streamed text is evaluated only when the check fails, so error() is not read from a
      // successful result.
      EXPECT_TRUE(saved) << c.name << ": " << saved.error();
    } else {
      ASSERT_FALSE(saved) << c.name;
      EXPECT_EQ(saved.error(), c.message) << c.name;
    }
  }
  // Of the eleven cases only the 20-character name and "Ideas" are accepted, so two rows prove
  // that the refused ones stored nothing.
  EXPECT_EQ(value("SELECT count(*) FROM categories"), "2");
}

TEST_F(CategoryTest, NewCategoryIsStoredTrimmedAndJournaled) {
  auto in = category("  Work  ");
  auto saved = save_category(db(), kOwner, in);
  ASSERT_TRUE(saved) << saved.error();
  // The text form of a UUID: 32 hex digits and four hyphens.
  EXPECT_EQ(saved->id.size(), 36u);
  EXPECT_EQ(saved->name, "Work");
  EXPECT_EQ(saved->color, "#1a2B3c");
  EXPECT_EQ(saved->sort_order, 2);
  // The device id is random, so the expected row is built from the stored setting, read after the
  // save that needs it.
  const auto device = value("SELECT setting_value FROM app_settings WHERE setting_key = 'sync_device_id'");
  EXPECT_EQ(value("SELECT name, color, icon, sort_order, created_at, updated_at, device_id FROM categories"),
            "Work|#1a2B3c|briefcase-business|2|" + std::to_string(kNow) + "|" + std::to_string(kNow) + "|" + device);
  // Entries read as kind, entity id and write time.
  EXPECT_EQ(outbox(), (std::vector<std::string>{"category|" + saved->id + "|" + std::to_string(kNow)}));
}

// The second save uses the same id and so updates the row: created_at stays at kNow while
// updated_at moves to kNow + 5.
TEST_F(CategoryTest, ResaveKeepsCreationTimeAndMovesTheJournalRow) {
  ASSERT_TRUE(save_category(db(), kOwner, category("Work", "c1")));
  now = kNow + 5;
  auto again = save_category(db(), kOwner, category("Office", "c1"));
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(value("SELECT name, created_at, updated_at FROM categories WHERE id = 'c1'"),
            "Office|" + std::to_string(kNow) + "|" + std::to_string(kNow + 5));
  EXPECT_EQ(outbox(), (std::vector<std::string>{"category|c1|" + std::to_string(kNow + 5)}));
}

TEST_F(CategoryTest, ConflictsGiveTheirOwnMessagesAndWriteNothing) {
  ASSERT_TRUE(save_category(db(), kOwner, category("Work", "mine")));
  ASSERT_TRUE(save_category(db(), kOwner, category("Old", "old")));
  ASSERT_TRUE(remove_category(db(), kOwner, "old"));
  ASSERT_TRUE(save_category(db(), kOtherOwner, category("Theirs", "theirs")));
  // Drops the rows journaled by the setup, so that an empty outbox at the end shows that the
  // refused saves journaled nothing.
  exec_or_fail(db(), "DELETE FROM sync_outbox");
  struct Case {
    const char* name;
    CategoryInput input;
    const char* message;
  };
  // The first case brings no id, so only its name can clash. The other two use the unused name
  // "Fresh", so only their id can be refused. A save does not revive a removed category, and a
  // removed id and a foreign one get the same message.
  const Case cases[] = {
      {"name of a live category", category("Work"), "已存在同名分类"},
      {"id of a removed category", category("Fresh", "old"), "分类不存在或无权修改"},
      {"id of another owner's category", category("Fresh", "theirs"), "分类不存在或无权修改"},
  };
  for (const auto& c : cases) {
    auto saved = save_category(db(), kOwner, c.input);
    ASSERT_FALSE(saved) << c.name;
    EXPECT_EQ(saved.error(), c.message) << c.name;
  }
  EXPECT_TRUE(outbox().empty());
  EXPECT_EQ(value("SELECT name FROM categories WHERE id = 'theirs'"), "Theirs");
  EXPECT_TRUE(save_category(db(), kOwner, category("work")));  // letter case counts
}

// Removal marks the row with deleted_at and keeps it, so names have to be unique among live rows
// only.
TEST_F(CategoryTest, ARemovedCategorysNameIsFreeAgain) {
  ASSERT_TRUE(save_category(db(), kOwner, category("Old", "old")));
  ASSERT_TRUE(remove_category(db(), kOwner, "old"));
  auto again = save_category(db(), kOwner, category("Old", "new"));
  ASSERT_TRUE(again) << again.error();
  // The inner query fixes the order, "new" before "old". The flag is 1 for a live row and 0 for a
  // removed one.
  EXPECT_EQ(value("SELECT group_concat(id || '|' || (deleted_at IS NULL), ',') FROM (SELECT * FROM categories ORDER BY id)"),
            "new|1,old|0");
  // The removed one keeps its name, and a second live one may not take it.
  EXPECT_EQ(save_category(db(), kOwner, category("Old", "third")).error(), "已存在同名分类");
}

TEST_F(CategoryTest, RemoveDetachesEveryTaskAndForgetsTheRememberedCategory) {
  ASSERT_TRUE(save_category(db(), kOwner, category("Work", "c1")));
  ASSERT_TRUE(save_category(db(), kOwner, category("Home", "c2")));
  // The extra arguments are SQL fragments, a list of columns and their values. The tasks cover a
  // plain one, a subtask, an already removed one and one in a category that stays.
  insert_task("task", ", category_id", ", 'c1'");
  insert_task("child", ", category_id, parent_task_id", ", 'c1', 'task'");
  insert_task("removed", ", category_id, deleted_at", ", 'c1', 1");
  insert_task("other", ", category_id", ", 'c2'");
  exec_or_fail(db(), "INSERT INTO app_settings VALUES ('last_task_category:user-1', 'c1')");
  exec_or_fail(db(), "DELETE FROM sync_outbox");
  // One step later than the setup, so the times written by the removal differ from those of the
  // saves.
  now = kNow + 1;
  ASSERT_TRUE(remove_category(db(), kOwner, "c1"));
  const auto t = std::to_string(kNow + 1);
  // The setting is journaled under a name of its own, not under its app_settings key. The removed
  // task is journaled too, since its category_id changed; "other" is absent because its row did
  // not.
  EXPECT_EQ(outbox(), (std::vector<std::string>{"category|c1|" + t, "setting|desktop.last_task_category|" + t,
                                                "task|child|" + t, "task|removed|" + t, "task|task|" + t}));
  // quote() turns NULL into the text NULL and puts strings in quotes, so a cleared column cannot
  // be mistaken for an empty string.
  EXPECT_EQ(testing::rows_of(db(), "SELECT id, quote(category_id) FROM tasks ORDER BY id"),
            (std::vector<std::string>{"child|NULL", "other|'c2'", "removed|NULL", "task|NULL"}));
  EXPECT_EQ(value("SELECT deleted_at FROM categories WHERE id = 'c1'"), t);
  EXPECT_EQ(value("SELECT count(*) FROM app_settings WHERE setting_key = 'last_task_category:user-1'"), "0");

  // The row still exists but is already marked as removed, so a second removal is refused.
  auto again = remove_category(db(), kOwner, "c1");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "分类不存在或无权删除");
}

TEST_F(CategoryTest, RemovingAnotherCategoryKeepsTheRememberedOne) {
  ASSERT_TRUE(save_category(db(), kOwner, category("Work", "c1")));
  ASSERT_TRUE(save_category(db(), kOwner, category("Home", "c2")));
  exec_or_fail(db(), "INSERT INTO app_settings VALUES ('last_task_category:user-1', 'c1')");
  exec_or_fail(db(), "DELETE FROM sync_outbox");
  ASSERT_TRUE(remove_category(db(), kOwner, "c2"));
  // Nothing but the category itself changed: no task used "c2" and the remembered id is "c1", so
  // neither a task nor a setting is journaled.
  EXPECT_EQ(outbox(), (std::vector<std::string>{"category|c2|" + std::to_string(kNow)}));
  EXPECT_EQ(value("SELECT setting_value FROM app_settings WHERE setting_key = 'last_task_category:user-1'"), "c1");
}

TEST_F(CategoryTest, ForeignOwnerCannotRemove) {
  ASSERT_TRUE(save_category(db(), kOtherOwner, category("Theirs", "theirs")));
  exec_or_fail(db(), "DELETE FROM sync_outbox");
  auto removed = remove_category(db(), kOwner, "theirs");
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error(), "分类不存在或无权删除");
  EXPECT_TRUE(outbox().empty());
  EXPECT_EQ(value("SELECT quote(deleted_at) FROM categories"), "NULL");
}

TEST_F(CategoryTest, ListsLiveCategoriesBySortOrderThenNameIgnoringAsciiCase) {
  // A failed ASSERT inside a lambda leaves only the lambda, not the test.
  auto add = [&](const char* id, const char* name, std::int64_t order) {
    auto in = category(name, id);
    in.sort_order = order;
    ASSERT_TRUE(save_category(db(), kOwner, in));
  };
  add("b", "beta", 1);
  add("a", "Alpha", 1);
  add("z", "Zero", 0);
  // Order -1 would put this one first if removed categories were listed.
  add("gone", "Gone", -1);
  ASSERT_TRUE(remove_category(db(), kOwner, "gone"));
  ASSERT_TRUE(save_category(db(), kOtherOwner, category("Theirs")));
  auto list = list_categories(db(), kOwner);
  ASSERT_TRUE(list) << list.error();
  std::vector<std::string> names;
  for (const auto& view : *list) names.push_back(view.name);
  // "Zero" leads with order 0. The other two share order 1, so the name decides, although "beta"
  // was saved first.
  EXPECT_EQ(names, (std::vector<std::string>{"Zero", "Alpha", "beta"}));
}

TEST_F(CategoryTest, UsableTakesNoneForBlankAndRefusesOthersCategories) {
  ASSERT_TRUE(save_category(db(), kOwner, category("Work", "c1")));
  ASSERT_TRUE(save_category(db(), kOtherOwner, category("Theirs", "theirs")));
  struct Case {
    const char* name;
    std::optional<std::string> id;
    std::string outcome;
  };
  // A blank id means no category and is no error. Any other text is looked up exactly as given, so
  // " c1" does not find "c1".
  const Case cases[] = {
      {"absent", std::nullopt, "none"},
      {"blank", " \u3000", "none"},
      {"live", "c1", "c1"},
      {"not trimmed before the lookup", " c1", "error: 所选分类不存在或无权使用"},
      {"another owner's", "theirs", "error: 所选分类不存在或无权使用"},
  };
  for (const auto& c : cases) {
    auto result = category_usable(db(), kOwner, c.id);
    // Folds the three outcomes into one string: "none", the id itself, or "error: " and the
    // message.
    const std::string got = outcome_text(result);
    EXPECT_EQ(got, c.outcome) << c.name;
  }
}

}  // namespace
}  // namespace tessoly::store
