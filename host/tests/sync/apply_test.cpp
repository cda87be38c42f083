/*
 * Checks how changes received from other devices are merged into the local tables. A change is
 * applied if its version wins, skipped if it loses, or set aside with a reason when it breaks an
 * ownership, reference or column rule, without failing the rest of the list. Builder functions
 * make the changes, the fixture applies a list in one committed transaction, and the tests then
 * read the tables, the set-aside changes and the outbox. The returned number counts the applied
 * changes alone, so a 0 is not an error.
 */
#include "sync/apply.hpp"

#include <gtest/gtest.h>

#include "store/sqlite.hpp"
#include "support/db_fixture.hpp"
#include "sync_store_fixture.hpp"

namespace tessoly::sync {
namespace {

using testing::one_value;
using testing::rows_of;

// Stored as the installation's id by the fixture. The cases compare other ids with its bytes, so
// changing it can turn a win into a loss: \"zzz\" is greater, while \"this\" is a prefix and
// therefore smaller.
constexpr const char* kThisDevice = "this-device";

// Leaves the deletion time unset; tests that need one set it on the returned value.
SyncChange change(const std::string& entity, const std::string& id, std::int64_t time, const std::string& device,
                  Json data = Json::object()) {
  return SyncChange{entity, id, time, std::nullopt, device, std::move(data)};
}
SyncChange category(const std::string& id, const std::string& name, std::int64_t time = 5) {
  return change("category", id, time, "remote", {{"name", name}, {"color", "#fff"}});
}
SyncChange task(const std::string& id, Json data, std::int64_t time = 5) {
  // A call with empty braces gives a null value, on which the lookup of a member with a default
  // would throw, so it becomes an empty object first.
  if (data.is_null()) data = Json::object();
  // Fills in a title if the case gave none. A test of a missing title has to build its change
  // without this helper.
  data["title"] = data.value("title", "t");
  return change("task", id, time, "remote", std::move(data));
}

// Gives the installation a known device id and wraps the caller's duties, a transaction and its
// commit, around each call.
class ApplyTest : public testing::SyncStoreTest {
 protected:
  void SetUp() override {
    SyncStoreTest::SetUp();
    sql(std::string("INSERT INTO app_settings (setting_key, setting_value) VALUES ('sync_device_id', '") + kThisDevice + "')");
  }
  // Applies in one transaction and commits, as the run does; yields the count or the message.
  Result<std::int64_t> apply(const std::vector<SyncChange>& changes) {
    auto conn = open();
    auto transaction = store::Transaction::begin(conn);
    if (!transaction) return fail(transaction.error());
    // On an error this returns before the commit below is reached.
    const auto applied = TRY(apply_remote_changes(conn, kOwner, changes));
    TRY_VOID(transaction->commit());
    return applied;
  }
  std::vector<std::string> rows(const std::string& query) {
    // Reads through a new connection, so it sees what has been committed.
    auto conn = open();
    return rows_of(conn, query);
  }
};

TEST(LastWriter, TimeThenDeviceIdBytes) {
  struct Case {
    const char* name;
    std::int64_t time;
    const char* device;
    std::int64_t local_time;
    const char* local_device;
    bool wins;
  };
  // The later time wins, and at equal times the greater device id, compared as unsigned bytes with
  // a longer id above its own prefix. The byte 0xC3 is 195 and beats 'z' at 122; as a signed char
  // it would be -61 and lose. An equal pair does not win, so receiving the same version twice
  // changes nothing.
  const std::vector<Case> cases = {
      {"b over a at equal times", 5, "b", 5, "a", true},
      {"a under ab", 5, "a", 5, "ab", false},
      {"ab over a", 5, "ab", 5, "a", true},
      {"an equal pair is no change", 5, "a", 5, "a", false},
      {"-1 loses to 0 whatever the ids", -1, "z", 0, "a", false},
      {"a later time wins whatever the ids", 6, "a", 5, "z", true},
      {"bytes, not signed chars", 5, "\xc3\xa9", 5, "z", true},
  };
  for (const auto& c : cases) EXPECT_EQ(version_newer(c.time, c.device, c.local_time, c.local_device), c.wins) << c.name;
}

TEST_F(ApplyTest, OutsideATransactionNothingIsRead) {
  auto conn = open();
  // Even an empty list is refused here, so the transaction is checked before there is any change
  // to look at.
  EXPECT_EQ(apply_remote_changes(conn, kOwner, {}), std::unexpected(std::string("同步写入必须由调用方开启事务")));
  EXPECT_EQ(apply({}), 0);
}

TEST_F(ApplyTest, ALocalRowWinsOrLosesByItsVersionAndAnEmptyDeviceIdIsThisInstallation) {
  struct Case {
    const char* name;
    std::int64_t local_time;
    const char* local_device;
    std::int64_t remote_time;
    const char* remote_device;
    bool applied;
  };
  // The last case is the telling one: compared as it stands, an empty local id would lose to
  // \"this\", but read as \"this-device\" it wins. The case before it would come out the same
  // either way.
  const std::vector<Case> cases = {
      {"remote later", 4, "zzz", 5, "a", true},
      {"local later", 6, "a", 5, "zzz", false},
      {"tie, remote device greater", 5, "a", 5, "b", true},
      {"tie, remote device a prefix of the local one", 5, "ab", 5, "a", false},
      {"local '' counts as this device: remote greater", 5, "", 5, "zzz", true},
      {"local '' counts as this device: remote smaller", 5, "", 5, "this", false},
  };
  for (const auto& c : cases) {
    // The row is built anew for each case, since an applied change would leave its own version for
    // the next one.
    sql(std::string("DELETE FROM categories; INSERT INTO categories (id, owner_id, name, color, created_at, updated_at, "
                    "device_id) VALUES ('c1', 'user-1', 'old', '#000', 1, ") +
        std::to_string(c.local_time) + ", '" + c.local_device + "')");
    auto remote = category("c1", "new", c.remote_time);
    remote.device_id = c.remote_device;
    EXPECT_EQ(apply({remote}), c.applied ? 1 : 0) << c.name;
    EXPECT_EQ(rows("SELECT name FROM categories"), std::vector<std::string>{c.applied ? "new" : "old"}) << c.name;
  }
}

TEST_F(ApplyTest, TasksAndTheirReferences) {
  struct Case {
    const char* name;
    std::vector<SyncChange> changes;
    // Missing values show as NULL, and the rows are joined with semicolons into one string.
    std::string rows;     // id|category|parent|progress|reminders, by id
    std::string refused;  // entity_id|reason of the changes set aside, by id
  };
  // The reason kept for a refused change is SQLite's own message when a constraint of the table
  // stops it.
  const std::string check = "CHECK constraint failed: status IN ('todo', 'done', 'failed')";
  // A change may come before what it refers to: c3 waits for c2 and c2 for c1, and all three are
  // stored. What still waits at the end is set aside, and so are its descendants. Whole numbers
  // for progress are clamped, 150 to 100 and -5 to 0, while 42.5 and text become 0. Null reminders
  // are stored as the text null, unlike absent ones, which become an empty list. A version that a
  // later one in the same list replaces leaves no refusal behind.
  const std::vector<Case> cases = {
      {"a child before its parent", {task("child", {{"parentTaskId", "parent"}}), task("parent", {})},
       "child|NULL|parent|0|[];parent|NULL|NULL|0|[]", ""},
      {"a chain listed backwards",
       {task("c3", {{"parentTaskId", "c2"}}), task("c2", {{"parentTaskId", "c1"}}), task("c1", {})},
       "c1|NULL|NULL|0|[];c2|NULL|c1|0|[];c3|NULL|c2|0|[]", ""},
      {"a category of the same list", {category("c1", "Work"), task("t", {{"categoryId", "c1"}})}, "t|c1|NULL|0|[]", ""},
      {"a parent that never arrives sets the task and its children aside",
       {task("ok", {}), task("grandchild", {{"parentTaskId", "orphan"}}), task("orphan", {{"parentTaskId", "gone"}})},
       "ok|NULL|NULL|0|[]", "grandchild|事项的父事项或分类不存在;orphan|事项的父事项或分类不存在"},
      {"an empty category id is a reference", {task("t", {{"categoryId", ""}})}, "", "t|事项的父事项或分类不存在"},
      {"a refused category takes its tasks along",
       {change("category", "c1", 5, "remote", {{"name", "Work"}}), task("t", {{"categoryId", "c1"}})}, "",
       "c1|NOT NULL constraint failed: categories.color;t|事项的父事项或分类不存在"},
      {"self-parent", {task("t", {{"parentTaskId", "t"}}), task("u", {})}, "u|NULL|NULL|0|[]", "t|事项不能引用自身作为父事项"},
      {"progress 150", {task("t", {{"progress", 150}})}, "t|NULL|NULL|100|[]", ""},
      {"progress -5", {task("t", {{"progress", -5}})}, "t|NULL|NULL|0|[]", ""},
      {"progress 42.5", {task("t", {{"progress", 42.5}})}, "t|NULL|NULL|0|[]", ""},
      {"progress as text", {task("t", {{"progress", "50"}})}, "t|NULL|NULL|0|[]", ""},
      {"reminders null", {task("t", {{"reminderOffsets", nullptr}})}, "t|NULL|NULL|0|null", ""},
      {"a status outside the three, and a child of it",
       {task("t", {{"status", "archived"}}), task("child", {{"parentTaskId", "t"}}), task("u", {})}, "u|NULL|NULL|0|[]",
       "child|事项的父事项或分类不存在;t|" + check},
      {"a waiting version that a later one of the same task replaced",
       {task("t", {{"parentTaskId", "gone"}}, 5), task("t", {}, 6)}, "t|NULL|NULL|0|[]", ""},
      {"a refused version that a later one of the same task replaced",
       {task("t", {{"status", "archived"}}, 5), task("t", {}, 6)}, "t|NULL|NULL|0|[]", ""},
      {"a new task twice in one list, the later one last",
       {task("t", {{"progress", 10}}, 5), task("t", {{"progress", 20}}, 6)}, "t|NULL|NULL|20|[]", ""},
      {"a new task twice in one list, the later one first",
       {task("t", {{"progress", 20}}, 6), task("t", {{"progress", 10}}, 5)}, "t|NULL|NULL|20|[]", ""},
  };
  const auto joined = [this](const std::string& query) {
    std::string all;
    for (const auto& row : rows(query)) all += (all.empty() ? "" : ";") + row;
    return all;
  };
  for (const auto& c : cases) {
    // The refusals have to go as well, or those of an earlier case would show up in this one's
    // comparison.
    sql("DELETE FROM tasks; DELETE FROM categories; DELETE FROM sync_refused_changes;");
    const auto applied = apply(c.changes);
    ASSERT_TRUE(applied) << c.name << ": " << applied.error();
    // Sorted by id, so the expected text does not depend on the order in which waiting changes
    // were stored.
    EXPECT_EQ(joined("SELECT id, category_id, parent_task_id, progress, reminder_offsets FROM tasks ORDER BY id"), c.rows)
        << c.name;
    EXPECT_EQ(joined("SELECT entity_id, reason FROM sync_refused_changes ORDER BY entity_id"), c.refused) << c.name;
  }
}

TEST_F(ApplyTest, AnUpdateOfAHeldRowStoresWhatAnInsertOfTheSameChangeStores) {
  // Names a value for many columns, so that one forgotten by the update path would keep its old
  // content and show as a difference. Its creation time 2 equals that of the held task, because an
  // update keeps the held one.
  const Json full_task = {{"title", "新标题"}, {"categoryId", "c1"}, {"parentTaskId", "p"}, {"plannedDate", "2027-01-02"},
                          {"plannedTime", "09:30"}, {"scheduleKind", "point"}, {"priority", "urgent_important"},
                          {"repeatRule", R"({"kind":"daily"})"}, {"occurrenceOverrides", "{}"}, {"reminderOffsets", {5}},
                          {"sortOrder", 3}, {"status", "done"}, {"progress", 40}, {"failureReason", "why"},
                          {"notes", "n"}, {"createdAt", 2}, {"completedAt", 8}};
  struct Case {
    const char* name;
    std::string held;  // the row the device holds, older than the change (the update keeps its creation time)
    SyncChange change;
    std::string query;
  };
  const std::string task_columns = "SELECT * FROM tasks WHERE id = 't'";
  // The held rows have version 1 and the changes 9, so the change wins. The category and the
  // anniversary carry no creation time; an insert then takes the change's time 9, which is why
  // their held rows were created at 9.
  const std::vector<Case> cases = {
      {"a task that keeps its category and parent",
       "INSERT INTO tasks (id, owner_id, title, category_id, parent_task_id, status, created_at, updated_at) "
       "VALUES ('t', 'user-1', 'old', 'c1', 'p', 'todo', 2, 1)",
       change("task", "t", 9, "remote", full_task), task_columns},
      {"a task that changes them",
       "INSERT INTO tasks (id, owner_id, title, category_id, status, created_at, updated_at) "
       "VALUES ('t', 'user-1', 'old', 'c2', 'todo', 2, 1)",
       change("task", "t", 9, "remote", full_task), task_columns},
      {"a category",
       "INSERT INTO categories (id, owner_id, name, color, created_at, updated_at) VALUES ('c9', 'user-1', 'o', '#0', 9, 1)",
       change("category", "c9", 9, "remote", {{"name", "新"}, {"color", "#fff"}, {"icon", "book"}, {"sortOrder", 4}}),
       "SELECT * FROM categories WHERE id = 'c9'"},
      {"an anniversary",
       "INSERT INTO anniversaries (id, owner_id, kind, title, date, created_at, updated_at) "
       "VALUES ('a', 'user-1', 'birthday', 'o', '2000-01-01', 9, 1)",
       change("anniversary", "a", 9, "remote",
              {{"kind", "countdown"}, {"title", "新"}, {"date", "2027-02-03"}, {"notes", "n"}, {"pinned", true},
               {"theme", "warm"}, {"photos", Json::array()}, {"coverIndex", 0}}),
       "SELECT * FROM anniversaries WHERE id = 'a'"},
  };
  // The full task names c1 and p, so both must exist in each run or the change would be set aside.
  // The category c2 is there for the held task that moves from it to c1.
  const std::string references =
      "INSERT INTO categories (id, owner_id, name, color, created_at, updated_at) VALUES "
      "('c1', 'user-1', 'c1', '#0', 1, 1), ('c2', 'user-1', 'c2', '#0', 1, 1);"
      "INSERT INTO tasks (id, owner_id, title, status, created_at, updated_at) VALUES ('p', 'user-1', 'p', 'todo', 1, 1);";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first run has no held row, so the change is inserted and its result becomes the expected
    // value. The second run adds the held row and takes the update path.
    sql("DELETE FROM tasks; DELETE FROM categories; DELETE FROM anniversaries;" + references);
    ASSERT_EQ(apply({c.change}), 1);
    const auto inserted = rows(c.query);
    sql("DELETE FROM tasks; DELETE FROM categories; DELETE FROM anniversaries;" + references + c.held);
    ASSERT_EQ(apply({c.change}), 1);
    EXPECT_EQ(rows(c.query), inserted);
  }
}

TEST_F(ApplyTest, ARefusedChangeIsKeptWholeUntilALaterVersionOfItApplies) {
  auto archived = task("t", {{"status", "archived"}, {"title", "kept"}}, 7);
  // Set to show that the deletion time is kept along with the data.
  archived.deleted_at = 3;
  ASSERT_EQ(apply({archived}), 0);
  EXPECT_EQ(rows("SELECT owner_id, entity, entity_id, updated_at, deleted_at, device_id, data FROM sync_refused_changes"),
            std::vector<std::string>{R"(user-1|task|t|7|3|remote|{"status":"archived","title":"kept"})"});
  // An older version of it refused again keeps the newer one; another record's refusal adds one.
  ASSERT_EQ(apply({task("t", {{"status", "old"}}, 6), task("u", {{"status", "x"}})}), 0);
  EXPECT_EQ(rows("SELECT entity_id, updated_at FROM sync_refused_changes ORDER BY entity_id"),
            (std::vector<std::string>{"t|7", "u|5"}));
  // Version 8 is valid and later, so it is stored and clears the task's own refusal; that of the
  // other task is untouched.
  ASSERT_EQ(apply({task("t", {{"status", "done"}}, 8)}), 1);
  EXPECT_EQ(rows("SELECT entity_id FROM sync_refused_changes"), std::vector<std::string>{"u"});
  EXPECT_EQ(value("SELECT COUNT(*) FROM sync_outbox"), "0") << "setting aside journals nothing";
}

TEST_F(ApplyTest, ColumnDefaultsAndTheWrittenVersion) {
  // Built without the task helper so that the title is missing too and its default, an empty text,
  // can be seen.
  auto remote = change("task", "t", 9, "remote-device", Json::object());
  remote.deleted_at = 8;
  ASSERT_EQ(apply({remote}), 1);
  // With no creation time in the data, the change's time 9 is used for it. The device id and
  // deletion time are those of the change, not of this installation.
  EXPECT_EQ(rows("SELECT title, schedule_kind, priority, repeat_rule, occurrence_overrides, reminder_offsets, status, "
                 "created_at, updated_at, deleted_at, device_id FROM tasks"),
            std::vector<std::string>{R"(|all_day|not_urgent_not_important|{"kind":"none"}|{}|[]|todo|9|9|8|remote-device)"});
  EXPECT_EQ(value("SELECT COUNT(*) FROM sync_outbox"), "0") << "applying journals nothing";

  // A newer version without deletedAt brings the row back.
  ASSERT_EQ(apply({change("task", "t", 10, "remote-device", {{"title", "back"}, {"priority", ""}})}), 1);
  EXPECT_EQ(rows("SELECT title, priority, deleted_at FROM tasks"), std::vector<std::string>{"back||NULL"});
}

TEST_F(ApplyTest, CategoriesAndAnniversaryRecords) {
  // The colour is given, so the missing name is what the table refuses.
  const auto nameless = change("category", "c1", 5, "remote", {{"color", "#fff"}});
  EXPECT_EQ(apply({nameless}), 0);
  EXPECT_EQ(value("SELECT reason FROM sync_refused_changes WHERE entity_id = 'c1'"),
            "NOT NULL constraint failed: categories.name");

  const auto anniversary = change("anniversary", "a1", 5, "remote", {{"kind", "birthday"}, {"title", "Mum"}, {"date", "1960-05-01"}});
  // The id is passed separately from its two parts, anniversary and date joined by an @, so that a
  // test can make them disagree.
  const auto record = [](const std::string& id, const std::string& anniversary_id, const std::string& date) {
    return change("anniversary_record", id, 5, "remote", {{"anniversaryId", anniversary_id}, {"date", date}});
  };
  // Neither record has its anniversary, yet the first is refused for its id, which says 05-01
  // while the data says 05-02. The id is thus checked before the reference.
  EXPECT_EQ(apply({record("a1@2024-05-01", "a1", "2024-05-02"), record("a1@2024-05-03", "a1", "2024-05-03")}), 0);
  EXPECT_EQ(rows("SELECT entity_id, reason FROM sync_refused_changes WHERE entity = 'anniversary_record' ORDER BY 1"),
            (std::vector<std::string>{"a1@2024-05-01|纪念记录标识与数据不一致", "a1@2024-05-03|纪念记录的纪念日不存在或属于其他账号"}));
  // With the anniversary in the same list both are applied, which gives the count of 2.
  ASSERT_EQ(apply({anniversary, record("a1@2024-05-01", "a1", "2024-05-01")}), 2);
  // The kind falls back to a fixed default and is not copied from the anniversary, which is a
  // birthday. The original date falls back to the record's date and the creation time to the
  // change's time 5.
  EXPECT_EQ(rows("SELECT anniversary_id, date, kind, original_date, created_at FROM anniversary_records"),
            std::vector<std::string>{"a1|2024-05-01|anniversary|2024-05-01|5"});
}

// Two live categories never share a name: the one created first stays, the other is retired as
// this installation's change, and what named the retired one moves to the one that stays.
TEST_F(ApplyTest, AReceivedCategoryThatTakesALiveNameMergesWithIt) {
  struct Case {
    const char* name;
    std::int64_t local_created, received_created;
    std::string stays, retired;
  };
  // The creation times decide, not the versions: the received category has the later version, 60
  // against 50, in all three cases. At equal times \"local\" sorts before \"remote-c\" and stays.
  const std::vector<Case> cases = {
      {"the local one is older", 1, 2, "local", "remote-c"},
      {"the received one is older", 3, 2, "remote-c", "local"},
      {"equal times: the smaller id", 2, 2, "local", "remote-c"},
  };
  for (const auto& c : cases) {
    // The local task and the last-used category both name the local category, so they have to
    // follow when that one is retired.
    sql("DELETE FROM tasks; DELETE FROM categories; DELETE FROM sync_outbox; DELETE FROM app_settings WHERE setting_key "
        "LIKE 'sync_setting_version:%';"
        "INSERT OR REPLACE INTO app_settings (setting_key, setting_value) VALUES ('last_task_category:user-1', 'local');"
        "INSERT INTO categories (id, owner_id, name, color, created_at, updated_at, device_id) VALUES "
        "('local', 'user-1', '生活', '#111111', " + std::to_string(c.local_created) + ", 50, 'this-device');"
        "INSERT INTO tasks (id, owner_id, title, status, category_id, created_at, updated_at) VALUES "
        "('mine', 'user-1', 'x', 'todo', 'local', 1, 1)");
    auto received = change("category", "remote-c", 60, "remote",
                           {{"name", "生活"}, {"color", "#222222"}, {"createdAt", c.received_created}});
    // The received task names the received category in the same list. If that category is retired,
    // the task must end up at the local one.
    ASSERT_EQ(apply({received, task("theirs", {{"categoryId", "remote-c"}})}), 2) << c.name;
    // Both rows remain and keep their own colours; the merge marks one as deleted and does not mix
    // their fields.
    EXPECT_EQ(rows("SELECT id, deleted_at IS NULL, color FROM categories ORDER BY id"),
              (std::vector<std::string>{"local|" + std::string(c.stays == "local" ? "1" : "0") + "|#111111",
                                        "remote-c|" + std::string(c.stays == "local" ? "0" : "1") + "|#222222"}))
        << c.name;
    EXPECT_EQ(rows("SELECT id, category_id FROM tasks ORDER BY id"),
              (std::vector<std::string>{"mine|" + c.stays, "theirs|" + c.stays})) << c.name;
    EXPECT_EQ(value("SELECT setting_value FROM app_settings WHERE setting_key = 'last_task_category:user-1'"), c.stays)
        << c.name;
    // The retirement is this installation's change, later than the version it replaces.
    EXPECT_EQ(value("SELECT device_id || '|' || (updated_at > 60) FROM categories WHERE id = '" + c.retired + "'"),
              "this-device|1") << c.name;
    // What this installation changed must be sent out: the retired category and each row that was
    // moved. If the local one stays, the received task was moved. If not, the local task and the
    // last-used setting were, and the received task is stored as it came and needs no entry.
    std::vector<std::string> outbox = {"category|" + c.retired, "task|theirs"};
    if (c.stays != "local") outbox = {"category|local", "setting|desktop.last_task_category", "task|mine"};
    EXPECT_EQ(rows("SELECT entity, entity_id FROM sync_outbox ORDER BY entity, entity_id"), outbox) << c.name;
  }
  // A removed category's name is free: a received one takes it without a merge.
  sql("DELETE FROM tasks; DELETE FROM categories; INSERT INTO categories (id, owner_id, name, color, created_at, updated_at, "
      "deleted_at) VALUES ('old', 'user-1', 'Old', '#000000', 1, 1, 1)");
  ASSERT_EQ(apply({category("new", "Old")}), 1);
  // The removed category stays removed, and both rows carry the same name.
  EXPECT_EQ(rows("SELECT id, deleted_at IS NULL FROM categories ORDER BY id"), (std::vector<std::string>{"new|1", "old|0"}));
}

TEST_F(ApplyTest, OwnershipIsCheckedBeforeTheLastWriterComparison) {
  // Sets up two directions of foreign ownership: a task and a category of the other user, and a
  // category of ours that the other user's task points at.
  sql("INSERT INTO tasks (id, owner_id, title, status, created_at, updated_at) VALUES ('theirs', 'user-2', 'x', 'todo', 1, 99);"
      "INSERT INTO categories (id, owner_id, name, color, created_at, updated_at) VALUES ('their-cat', 'user-2', 'n', '#0', 1, 1);"
      "INSERT INTO categories (id, owner_id, name, color, created_at, updated_at) VALUES ('shared', 'user-1', 's', '#0', 1, 1);"
      "INSERT INTO tasks (id, owner_id, title, status, category_id, created_at, updated_at) VALUES "
      "('t2', 'user-2', 'x', 'todo', 'shared', 1, 1)");
  // Even a change that would lose is refused; another user's task that points at an id of ours.
  EXPECT_EQ(apply({task("theirs", {}, 1), task("mine", {{"categoryId", "their-cat"}}), category("shared", "s", 0)}), 0);
  EXPECT_EQ(rows("SELECT entity_id, reason FROM sync_refused_changes ORDER BY entity_id"),
            (std::vector<std::string>{"mine|事项依赖属于其他账号", "shared|同步依赖被其他账号引用", "theirs|同步实体 theirs 属于其他账号"}));
  // The other user's row keeps its version.
  EXPECT_EQ(value("SELECT updated_at FROM tasks WHERE id = 'theirs'"), "99");
}

TEST_F(ApplyTest, Settings) {
  struct Case {
    const char* name;
    SyncChange change;
    std::string target_query;
    std::string target;
  };
  // Builds a setting change at time 5. The creation time in the data plays no part in the values
  // checked here.
  const auto setting = [](const char* id, Json value, std::optional<std::int64_t> deleted = std::nullopt) {
    SyncChange c = change("setting", id, 5, "remote", {{"createdAt", 5}, {"value", std::move(value)}});
    c.deleted_at = deleted;
    return c;
  };
  const std::string week = "SELECT show_completed_week FROM users WHERE id = 'user-1'";
  const std::string priority = "SELECT setting_value FROM app_settings WHERE setting_key = 'last_task_priority:user-1'";
  // Only a real boolean true turns the flag on; the text \"true\" writes false, and a deletion
  // writes false whatever the value says. An empty priority removes the row and does not store an
  // empty text.
  const std::vector<Case> cases = {
      {"true as a boolean", setting("show_completed.week", true), week, "1"},
      {"true as text writes false", setting("show_completed.week", "true"), week, "0"},
      {"deleted writes false", setting("show_completed.week", true, 5), week, "0"},
      {"a priority", setting("desktop.last_task_priority", "urgent_important"), priority, "urgent_important"},
      {"an empty priority deletes the key", setting("desktop.last_task_priority", ""), priority, "<no row>"},
  };
  for (const auto& c : cases) {
    // The flag starts at 1 so that a written false can be seen. Old version records are cleared so
    // that the one checked below was written in this round. The pending local write has time 4 and
    // loses to the change at 5.
    sql("UPDATE users SET show_completed_week = 1 WHERE id = 'user-1';"
        "INSERT OR REPLACE INTO app_settings (setting_key, setting_value) VALUES ('last_task_priority:user-1', 'old');"
        "DELETE FROM app_settings WHERE setting_key LIKE 'sync_setting_version:%';"
        "INSERT OR REPLACE INTO sync_outbox (owner_id, entity, entity_id, updated_at) VALUES ('user-1', 'setting', '" +
        c.change.id + "', 4)");
    ASSERT_EQ(apply({c.change}), 1) << c.name;
    EXPECT_EQ(value(c.target_query), c.target) << c.name;
    // The version record holds the time and device of the received change.
    EXPECT_EQ(value("SELECT setting_value FROM app_settings WHERE setting_key = 'sync_setting_version:user-1:" + c.change.id + "'"),
              R"([5,"remote"])") << c.name;
    // The pending local write that lost is removed from the outbox, so the older value is not sent
    // out later.
    EXPECT_EQ(value("SELECT COUNT(*) FROM sync_outbox"), "0") << c.name;
  }
  // A pending local write at a later time wins; an unknown setting or kind is skipped uncounted.
  sql("INSERT INTO sync_outbox (owner_id, entity, entity_id, updated_at) VALUES ('user-1', 'setting', 'show_completed.week', 6)");
  // The pending write at 6 is later than the change at 5, so the setting is not applied. The other
  // two are of an unknown setting and an unknown kind, and the whole call still succeeds with 0.
  EXPECT_EQ(apply({setting("show_completed.week", true), setting("theme", "dark"), change("tag", "x", 9, "r")}), 0);
}

}  // namespace
}  // namespace tessoly::sync
