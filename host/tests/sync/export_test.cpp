/*
 * Checks how stored rows become sync changes, one entity at a time and as a whole snapshot of an
 * owner. Each test seeds SQLite with raw SQL or bound inserts, runs the export in a committed
 * transaction, and compares either the serialized text or single data members. Comparing whole
 * strings pins member names, their alphabetical order inside data, and the difference between a
 * null and an absent member. The commit matters because the snapshot export also writes setting
 * versions, which a later connection reads back.
 */
#include "sync/export.hpp"

#include <gtest/gtest.h>

#include "common/json_writer.hpp"
#include "store/anniversaries.hpp"
#include "store/photo_check.hpp"
#include "store/sqlite.hpp"
#include "sync/transport.hpp"
#include "support/db_fixture.hpp"
#include "sync_store_fixture.hpp"

namespace tessoly::sync {
namespace {

using testing::rows_of;

// The helpers chain: in_transaction supplies the connection, one runs a single export through it,
// and text turns the outcome into a string that can be compared literally.
class ExportTest : public testing::SyncStoreTest {
 protected:
  // Runs the export inside a transaction, as its callers do.
  template <typename F>
  auto in_transaction(F body) {
    // Each call opens its own connection, so a body sees just what earlier statements have
    // committed.
    auto conn = open();
    auto transaction = store::Transaction::begin(conn);
    EXPECT_TRUE(transaction);
    auto result = body(conn);
    // The commit runs even when the body returned an error, because the error travels in the
    // result and is judged by the test.
    EXPECT_TRUE(transaction->commit());
    return result;
  }
  // Separates two outcomes that both end as nullopt: a failed export is recorded as a test failure
  // here, while a successful export without a change passes quietly. Tests that expect nullopt
  // therefore also prove that no error was raised.
  std::optional<SyncChange> one(const std::string& entity, const std::string& id, std::int64_t fallback = 0) {
    auto change = in_transaction([&](store::Connection& conn) { return export_sync_change(conn, kOwner, entity, id, "dev", fallback); });
    EXPECT_TRUE(change) << change.error();
    return change ? *change : std::nullopt;
  }
  // The word "none" cannot be mistaken for a serialized change, which starts with a brace, so a
  // missing change shows up as a plain text mismatch.
  std::string text(const std::optional<SyncChange>& change) {
    if (!change) return "none";
    std::string out;
    EXPECT_TRUE(write_sync_change_text(*change, out));
    return out;
  }
};

TEST_F(ExportTest, EachKindCarriesItsExactDataMembers) {
  // The rows differ where the export has a choice to make: the category has an empty device_id,
  // the photos text ends in a space, and just the record and the task carry a deleted_at.
  sql("INSERT INTO categories (id, owner_id, name, color, icon, sort_order, created_at, updated_at, device_id) "
      "VALUES ('c1', 'user-1', 'Work', '#f00', 'tags', 3, 10, 11, '');"
      "INSERT INTO anniversaries (id, owner_id, kind, title, date, notes, pinned, theme, photos_json, cover_index, "
      "created_at, updated_at, device_id) VALUES ('a1', 'user-1', 'birthday', 'Mum', '1960-05-01', 'n', 1, 'sky', "
      "'[\"p\"] ', 0, 20, 21, 'other');"
      "INSERT INTO anniversary_records (anniversary_id, owner_id, date, notes, confirmed_at, title, kind, original_date, "
      "created_at, updated_at, deleted_at, device_id) VALUES ('a1', 'user-1', '2024-05-01', '', NULL, 'Mum', 'birthday', "
      "'1960-05-01', 30, 31, 32, 'x');"
      "INSERT INTO tasks (id, owner_id, title, category_id, planned_date, schedule_kind, priority, repeat_rule, "
      "occurrence_overrides, reminder_offsets, sort_order, status, progress, notes, created_at, updated_at, deleted_at, "
      "device_id) VALUES ('t1', 'user-1', 'Write', 'c1', '2024-01-02', 'all_day', 'urgent_important', '{\"kind\":\"none\"}', "
      "'{}', '[5,10]', 2, 'todo', 40, '', 40, 41, 42, 'dev2')");
  // The empty device_id is filled with the caller's "dev", and with no deletion time the deletedAt
  // member is left out instead of written as null.
  EXPECT_EQ(text(one("category", "c1")),
            R"({"entity":"category","id":"c1","updatedAt":11,"deviceId":"dev","data":{"color":"#f00","createdAt":10,)"
            R"("icon":"tags","name":"Work","sortOrder":3}})");
  // The row's own device "other" wins over the caller's. The integer 1 in pinned becomes true, and
  // the stored photos text is parsed, so its trailing space disappears.
  EXPECT_EQ(text(one("anniversary", "a1")),
            R"({"entity":"anniversary","id":"a1","updatedAt":21,"deviceId":"other","data":{"coverIndex":0,"createdAt":20,)"
            R"("date":"1960-05-01","kind":"birthday","notes":"n","photos":["p"],"pinned":true,"theme":"sky","title":"Mum"}})");
  // The record is addressed by anniversary id, "@" and date. Its NULL confirmed_at stays in data
  // as null, unlike an absent deletion time, which drops its member.
  EXPECT_EQ(text(one("anniversary_record", "a1@2024-05-01")),
            R"({"entity":"anniversary_record","id":"a1@2024-05-01","updatedAt":31,"deletedAt":32,"deviceId":"x","data":)"
            R"({"anniversaryId":"a1","confirmedAt":null,"createdAt":30,"date":"2024-05-01","kind":"birthday","notes":"",)"
            R"("originalDate":"1960-05-01","title":"Mum"}})");
  // A soft-deleted task keeps its whole data; the rule text travels as a string.
  EXPECT_EQ(text(one("task", "t1")),
            R"({"entity":"task","id":"t1","updatedAt":41,"deletedAt":42,"deviceId":"dev2","data":{"categoryId":"c1",)"
            R"("completedAt":null,"createdAt":40,"failureReason":null,"notes":"","occurrenceOverrides":"{}",)"
            R"("parentTaskId":null,"plannedDate":"2024-01-02","plannedEndTime":null,"plannedTime":null,)"
            R"("priority":"urgent_important","progress":40,"reminderOffsets":[5,10],"repeatRule":"{\"kind\":\"none\"}",)"
            R"("scheduleKind":"all_day","sortOrder":2,"status":"todo","title":"Write"}})");
}

TEST_F(ExportTest, NoChangeForWhatTheOwnerDoesNotHave) {
  // Task t2 exists but belongs to user-2, so a lookup by id alone would find it. The anniversary
  // id a@b holds the separator itself, to test how record ids are split.
  sql("INSERT INTO tasks (id, owner_id, title, status, created_at, updated_at) VALUES ('t2', 'user-2', 'x', 'todo', 1, 1);"
      "INSERT INTO anniversaries (id, owner_id, kind, title, date, created_at, updated_at) VALUES "
      "('a@b', 'user-1', 'holiday', 't', '2024-01-01', 1, 1);"
      "INSERT INTO anniversary_records (anniversary_id, owner_id, date, title, kind, original_date, created_at, updated_at) "
      "VALUES ('a@b', 'user-1', '2024-02-02', 't', 'holiday', '2024-01-01', 1, 2)");
  EXPECT_EQ(one("task", "t2"), std::nullopt);
  EXPECT_EQ(one("tag", "t2"), std::nullopt);
  EXPECT_EQ(one("setting", "theme"), std::nullopt);
  EXPECT_EQ(one("anniversary_record", "no-at-sign"), std::nullopt);
  // Split at the last "@": the anniversary id keeps the first.
  const auto record = one("anniversary_record", "a@b@2024-02-02");
  // This has to be an ASSERT, since the next line dereferences the optional.
  ASSERT_TRUE(record);
  EXPECT_EQ(record->data["anniversaryId"], "a@b");
}

TEST_F(ExportTest, JsonColumnsCarryTheirValueOrAnEmptyArray) {
  struct Case {
    std::string stored;
    Json exported;
  };
  // Text the JSON library alone would take leniently (a byte-order mark, text after a NUL byte)
  // or could not hold safely (nested far too deep) is not one JSON value either.
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  // A value of another JSON kind passes through unchanged: {} stays an object, 7 a number and null
  // a null. The empty array replaces just text that is not one JSON value. The explicit length 11
  // covers "[1]", the NUL and "garbage" (3 + 1 + 7); without it the string would end at the NUL
  // and become the valid "[1]".
  const std::vector<Case> cases = {{"[5,10]", Json::array({5, 10})}, {"{}", Json::object()},
                                   {"not json", Json::array()}, {"[1] x", Json::array()},
                                   {" 7\r\n\t", Json(7)}, {"null", Json(nullptr)},
                                   {std::string("[1]\0garbage", 11), Json::array()}, {"\xEF\xBB\xBF[1]", Json::array()},
                                   {deep, Json::array()}};
  for (const auto& c : cases) {
    // Both rows reuse the ids t and a in each round, so the previous round's rows have to go
    // first.
    sql("DELETE FROM tasks; DELETE FROM anniversaries;");
    auto conn = open();
    // Binding the text keeps it out of the SQL statement, where the NUL byte would end the
    // statement early.
    auto insert = conn.prepare_uncached(
        "INSERT INTO tasks (id, owner_id, title, status, reminder_offsets, created_at, updated_at) VALUES ('t', 'user-1', '', 'todo', ?1, 1, 1)");
    ASSERT_TRUE(insert);
    insert->bind(1, c.stored);
    ASSERT_TRUE(insert->run());
    auto photos = conn.prepare_uncached(
        "INSERT INTO anniversaries (id, owner_id, kind, title, date, photos_json, created_at, updated_at) VALUES ('a', 'user-1', 'holiday', '', '', ?1, 1, 1)");
    ASSERT_TRUE(photos);
    photos->bind(1, c.stored);
    ASSERT_TRUE(photos->run());
    // The message shows at most 20 characters, as the deep case is 200,000 characters long.
    EXPECT_TRUE(json_strictly_equal(one("task", "t")->data["reminderOffsets"], c.exported)) << c.stored.substr(0, 20);
    EXPECT_TRUE(json_strictly_equal(one("anniversary", "a")->data["photos"], c.exported)) << c.stored.substr(0, 20);
  }
}

// The reply limit stands on this: no change the store makes is longer.
TEST_F(ExportTest, TheLargestAnniversaryTheStoreTakesFitsTheLargestChange) {
  // Every character of the title and notes escaped as \u0001 (six bytes), four photos at the limit.
  const std::string photo = std::string(store::kPhotoDataUrlPrefix) + std::string(store::kMaxPhotoBase64Chars, 'A');
  // The photos go through the JSON library and dump_compact, so the column holds a valid array.
  // Text that failed to parse would be exported as an empty array and make the change tiny.
  Json photos = Json::array();
  for (std::size_t i = 0; i < store::kMaxAnniversaryPhotos; ++i) photos.push_back(photo);
  auto conn = open();
  // The insert goes straight to the table with sizes taken from the store's constants. The
  // timestamps have 20 characters with the sign, the longest decimal form of a 64-bit signed
  // integer.
  auto insert = conn.prepare_uncached(
      "INSERT INTO anniversaries (id, owner_id, kind, title, date, notes, photos_json, created_at, updated_at, device_id) "
      "VALUES (?1, 'user-1', 'anniversary', ?2, '2024-01-01', ?3, ?4, -9223372036854775807, -9223372036854775807, ?5)");
  ASSERT_TRUE(insert);
  // The ids are escaped too: 36 control characters become 216 bytes in the written change.
  insert->bind(1, std::string(36, '\x01'))
      .bind(2, std::string(store::kMaxAnniversaryTitleChars, '\x01'))
      .bind(3, std::string(store::kMaxAnniversaryNotesChars, '\x01'))
      .bind(4, dump_compact(photos))
      .bind(5, std::string(36, '\x01'));
  ASSERT_TRUE(insert->run());
  const auto written = text(one("anniversary", std::string(36, '\x01')));
  // The lower bound proves that the four photos are really in the text; without it, an export that
  // lost them would meet the upper bound trivially.
  EXPECT_GT(written.size(), 4 * photo.size());
  EXPECT_LE(written.size(), kLargestChangeBytes);
}

TEST_F(ExportTest, TheSnapshotOfAnEmptyOwnerHoldsTheFiveSettingsAndStoresTheirVersions) {
  const auto snapshot = in_transaction([&](store::Connection& conn) { return export_all_changes(conn, kOwner, "dev"); });
  ASSERT_TRUE(snapshot) << snapshot.error();
  std::vector<std::string> texts;
  for (const auto& change : *snapshot) texts.push_back(text(change));
  // The order of the five settings is part of the expectation. The three show_completed settings
  // have a default of false and no deletedAt, while the two desktop settings have no default, so
  // they go out as null with a deletedAt of 0.
  EXPECT_EQ(texts, (std::vector<std::string>{
                       R"({"entity":"setting","id":"show_completed.tasks","updatedAt":0,"deviceId":"dev","data":{"createdAt":0,"value":false}})",
                       R"({"entity":"setting","id":"show_completed.week","updatedAt":0,"deviceId":"dev","data":{"createdAt":0,"value":false}})",
                       R"({"entity":"setting","id":"show_completed.month","updatedAt":0,"deviceId":"dev","data":{"createdAt":0,"value":false}})",
                       R"({"entity":"setting","id":"desktop.last_task_category","updatedAt":0,"deletedAt":0,"deviceId":"dev","data":{"createdAt":0,"value":null}})",
                       R"({"entity":"setting","id":"desktop.last_task_priority","updatedAt":0,"deletedAt":0,"deviceId":"dev","data":{"createdAt":0,"value":null}})"}));
  auto conn = open();
  // Exporting is not read-only: it leaves one version row for each setting, holding the exported
  // time and device as [0,"dev"].
  EXPECT_EQ(rows_of(conn, "SELECT setting_value FROM app_settings WHERE setting_key LIKE 'sync_setting_version:user-1:%'"),
            std::vector<std::string>(5, R"([0,"dev"])"));
}

TEST_F(ExportTest, ASettingWithAPendingOutboxRowTakesItsTime) {
  // The stored key is last_task_priority plus the owner, while the outbox and the change name the
  // same setting desktop.last_task_priority.
  sql("INSERT INTO app_settings (setting_key, setting_value) VALUES ('last_task_priority:user-1', 'urgent_important');"
      "INSERT INTO sync_outbox (owner_id, entity, entity_id, updated_at) VALUES ('user-1', 'setting', 'desktop.last_task_priority', 77)");
  // The outbox time 77 fills both updatedAt and createdAt. As a value is stored, no deletedAt
  // appears.
  EXPECT_EQ(text(one("setting", "desktop.last_task_priority")),
            R"({"entity":"setting","id":"desktop.last_task_priority","updatedAt":77,"deviceId":"dev","data":{"createdAt":77,"value":"urgent_important"}})");
}

TEST_F(ExportTest, AFailureInTheMiddleEndsTheSnapshot) {
  // SQLite keeps "soon" as text even in an integer column, so the second row inserts without
  // complaint and fails when it is read. The valid t1 is there to show that one good row does not
  // rescue the snapshot.
  sql("INSERT INTO tasks (id, owner_id, title, status, created_at, updated_at) VALUES ('t1', 'user-1', 'x', 'todo', 1, 1);"
      "INSERT INTO tasks (id, owner_id, title, status, created_at, updated_at) VALUES ('t2', 'user-1', 'x', 'todo', 'soon', 1)");
  const auto snapshot = in_transaction([&](store::Connection& conn) { return export_all_changes(conn, kOwner, "dev"); });
  ASSERT_FALSE(snapshot);
  // The error has to name the column, so that a bad row can be traced.
  EXPECT_NE(snapshot.error().find("created_at"), std::string::npos) << snapshot.error();
}

}  // namespace
}  // namespace tessoly::sync
