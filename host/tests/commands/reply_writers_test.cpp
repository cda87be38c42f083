/*
 * Pins the exact JSON text that the reply writers produce, byte for byte, so key order, null
 * handling and escaping are all part of the contract. Tasks start from one shared minimal item and
 * are checked once bare and once filled in. Text escaping and malformed UTF-8 get their own cases,
 * and the remaining record, list and scalar writers go through a table of finished strings.
 * Because whole strings are compared, renaming, moving or adding a key in a writer fails here even
 * when the JSON stays equivalent.
 */
#include "commands/reply_writers.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace tessoly::commands {
namespace {

using namespace store;
using sync::SyncStatus;

// Sets only the members that must hold a value. The optional members stay empty, and the offsets,
// sort order and progress keep their defaults, which the first test expects as [], 0 and 0. The
// two timestamps differ by one, so a writer that swapped createdAt and updatedAt would be caught.
TaskItem bare_task() {
  TaskItem item;
  item.id = "t1";
  item.title = "买菜";
  item.schedule_kind = "all_day";
  item.priority = "not_urgent_not_important";
  item.repeat_rule = kDefaultRepeatRule;
  item.occurrence_overrides = kDefaultOccurrenceOverrides;
  item.status = "todo";
  item.notes = "";
  item.created_at = 1700000000000;
  item.updated_at = 1700000000001;
  return item;
}

// An unset member keeps its key and is written as null; it is not left out. The repeat rule and
// the occurrence overrides are stored JSON text and go out as JSON strings, so their inner quotes
// appear escaped instead of becoming nested objects.
TEST(TaskItemWriter, WritesEveryNullableMemberAsNull) {
  EXPECT_EQ(write_task_item(bare_task()),
            R"({"id":"t1","title":"买菜","categoryId":null,"categoryName":null,"categoryColor":null,)"
            R"("categoryIcon":null,"plannedDate":null,"plannedTime":null,"plannedEndTime":null,)"
            R"("scheduleKind":"all_day","priority":"not_urgent_not_important","repeatRule":"{\"kind\":\"none\"}",)"
            R"("occurrenceOverrides":"{}","reminderOffsets":[],"sortOrder":0,"parentTaskId":null,"status":"todo",)"
            R"("progress":0,"failureReason":null,"notes":"","createdAt":1700000000000,"completedAt":null,)"
            R"("updatedAt":1700000000001})");
}

// Fills each member the bare task leaves empty, so a writer that mixed up two neighbouring fields
// shows up as a wrong value under a key.
TEST(TaskItemWriter, WritesSetMembersInTableOrder) {
  TaskItem item = bare_task();
  item.category_id = "c1";
  item.category_name = "工作";
  item.category_color = "#ff0000";
  item.category_icon = "briefcase";
  item.planned_date = "2026-12-21";
  item.planned_time = "08:00";
  item.planned_end_time = "09:30";
  item.schedule_kind = "range";
  // Deliberately not ascending: the reply must be [60,15,0], which shows that the writer neither
  // sorts nor filters the offsets.
  item.reminder_offsets = {60, 15, 0};
  // Negative numbers must survive here and in progress, so neither may pass through an unsigned
  // type on its way out.
  item.sort_order = -3;
  item.parent_task_id = "p1";
  item.status = "failed";
  item.progress = -1;
  item.failure_reason = "下雨";
  item.completed_at = 1700000000002;
  EXPECT_EQ(write_task_item(item),
            R"({"id":"t1","title":"买菜","categoryId":"c1","categoryName":"工作","categoryColor":"#ff0000",)"
            R"("categoryIcon":"briefcase","plannedDate":"2026-12-21","plannedTime":"08:00","plannedEndTime":"09:30",)"
            R"("scheduleKind":"range","priority":"not_urgent_not_important","repeatRule":"{\"kind\":\"none\"}",)"
            R"("occurrenceOverrides":"{}","reminderOffsets":[60,15,0],"sortOrder":-3,"parentTaskId":"p1",)"
            R"("status":"failed","progress":-1,"failureReason":"下雨","notes":"","createdAt":1700000000000,)"
            R"("completedAt":1700000000002,"updatedAt":1700000000001})");
}

TEST(TextWriter, EscapesOnlyWhatJsonRequires) {
  struct Case {
    const char* name;
    // A std::string and not a const char*, because one row contains a NUL byte that would
    // otherwise end the text early.
    std::string text;
    std::string expected;
  };
  // The control character row passes a length of 3 so that its final NUL is kept. In the truncated
  // row the literal is split before the b, since b is a hex digit and would be absorbed into the
  // \xB8 escape. That row also fixes the granularity: E4 B8 is a valid start of a three-byte
  // sequence, so both bytes together give one replacement character.
  const std::vector<Case> cases = {
      {"Chinese as UTF-8", "你好，世界", "\"你好，世界\""},
      {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
      {"short escapes", "\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {"other control characters as lowercase \\u00xx", std::string("\x01\x1f\x00", 3), R"("\u0001\u001f\u0000")"},
      {"DEL and slash as they are", "\x7f/", "\"\x7f/\""},
      {"emoji as UTF-8", "😀", "\"😀\""},
      {"truncated sequence becomes one U+FFFD", "a\xE4\xB8" "b", "\"a\xEF\xBF\xBD" "b\""},
      {"stray byte becomes U+FFFD", "\xFF", "\"\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) EXPECT_EQ(write_text(c.text), c.expected) << c.name;
}

// A database column can hold bytes that are not UTF-8, and one such row must not make the whole
// task unwritable. The bad bytes are replaced and the text around them is kept.
TEST(TaskItemWriter, IllFormedUtf8FromTheDatabaseDoesNotThrow) {
  TaskItem item = bare_task();
  item.notes = "\xC3(";
  // These three bytes encode the surrogate U+D800, which UTF-8 forbids. No prefix of them is a
  // valid start, so each byte is replaced by itself and three replacement characters are expected.
  // In the notes, C3 lacks its continuation byte: it becomes one replacement and the parenthesis
  // after it survives.
  item.category_name = "\xED\xA0\x80";
  std::string written;
  EXPECT_NO_THROW(written = write_task_item(item));
  EXPECT_NE(written.find(R"("categoryName":"���")"), std::string::npos) << written;
  EXPECT_NE(written.find(R"("notes":"�(")"), std::string::npos) << written;
}

// Without a session the key stays and holds null.
TEST(BootStateWriter, WritesNullSessionAndFullSession) {
  EXPECT_EQ(write_boot_state(BootState{true, std::nullopt}), R"({"needsSetup":true,"session":null})");
  // The flags alternate, so the week flag cannot trade places with either neighbour unnoticed. The
  // same name fills both username and displayName, so this case does not tell those two apart.
  UserSession session{"u1", "小明", "小明", ShowCompletedByView{true, false, true}};
  EXPECT_EQ(write_boot_state(BootState{false, session}),
            R"({"needsSetup":false,"session":{"id":"u1","username":"小明","displayName":"小明",)"
            R"("showCompletedByView":{"all":true,"week":false,"month":true}}})");
}

TEST(RecordWriters, WriteTheirKeysInTableOrder) {
  AnniversaryDetail detail;
  detail.id = "a1";
  detail.kind = "birthday";
  detail.title = "生日";
  detail.date = "2000-02-29";
  detail.notes = "n";
  detail.pinned = true;
  detail.theme = "rose";
  detail.created_at = 1;
  detail.updated_at = 2;
  // The largest unsigned 64-bit value must come out as 18446744073709551615; a writer that went
  // through a signed integer would print -1.
  detail.cover_index = std::numeric_limits<std::uint64_t>::max();

  // Copied before the photos are added, so the original still covers the empty photo list while
  // the copy covers a filled one with a small index.
  AnniversaryDetail with_photos = detail;
  with_photos.photos = {"data:image/jpeg;base64,AA==", "p2"};
  with_photos.cover_index = 1;

  struct Case {
    const char* name;
    // Holds the finished output, so all writers run while the table is being built. An exception
    // in one of them ends the test before any row is compared.
    std::string written;
    std::string expected;
  };
  // The summary row is given a full detail and must still leave out photos and coverIndex. Absence
  // is not uniform across records: a missing permission detail drops its key, while an unconfirmed
  // record and an empty sync status write null. The list row puts sort order 2 before 1 to show
  // that the list writer keeps the caller's order.
  const std::vector<Case> cases = {
      {"category", write_category_view(CategoryView{"c1", "工作", "#fff", "icon", -7}),
       R"({"id":"c1","name":"工作","color":"#fff","icon":"icon","sortOrder":-7})"},
      {"anniversary summary", write_anniversary_summary(detail),
       R"({"id":"a1","kind":"birthday","title":"生日","date":"2000-02-29","notes":"n","pinned":true,)"
       R"("theme":"rose","createdAt":1,"updatedAt":2})"},
      {"anniversary detail without photos", write_anniversary_detail(detail),
       R"({"id":"a1","kind":"birthday","title":"生日","date":"2000-02-29","notes":"n","pinned":true,)"
       R"("theme":"rose","createdAt":1,"updatedAt":2,"photos":[],"coverIndex":18446744073709551615})"},
      {"anniversary detail with photos", write_anniversary_detail(with_photos),
       R"({"id":"a1","kind":"birthday","title":"生日","date":"2000-02-29","notes":"n","pinned":true,)"
       R"("theme":"rose","createdAt":1,"updatedAt":2,"photos":["data:image/jpeg;base64,AA==","p2"],"coverIndex":1})"},
      {"anniversary record unconfirmed",
       write_anniversary_record_view(
           AnniversaryRecordView{"a1", "2026-02-28", "", std::nullopt, "生日", "birthday", "2000-02-29", 3, 4}),
       R"({"anniversaryId":"a1","date":"2026-02-28","notes":"","confirmedAt":null,"title":"生日",)"
       R"("kind":"birthday","originalDate":"2000-02-29","createdAt":3,"updatedAt":4})"},
      {"anniversary record confirmed",
       write_anniversary_record_view(AnniversaryRecordView{"a1", "d", "n", 9, "t", "k", "o", 3, 4}),
       R"({"anniversaryId":"a1","date":"d","notes":"n","confirmedAt":9,"title":"t","kind":"k",)"
       R"("originalDate":"o","createdAt":3,"updatedAt":4})"},
      {"user session", write_user_session(UserSession{"u1", "me", "me", {}}),
       R"({"id":"u1","username":"me","displayName":"me","showCompletedByView":{"all":false,"week":false,"month":false}})"},
      {"permission without detail leaves the key out", write_reminder_permission_state({"unsupported", std::nullopt}),
       R"({"status":"unsupported"})"},
      {"permission with detail", write_reminder_permission_state({"denied", "关闭"}),
       R"({"status":"denied","detail":"关闭"})"},
      {"sync status of a build without a service", write_sync_status(SyncStatus{}),
       R"({"configured":false,"bound":false,"username":"","remoteEmpty":null,"lastSyncAt":null,)"
       R"("pendingCount":0,"needsReauth":false,"syncing":false,"initializing":false,"error":null,"refusedCount":0})"},
      {"sync status with every value",
       write_sync_status(SyncStatus{true, true, "同步", false, 1700000000000, 12, true, true, true, "网络错误", 3}),
       R"({"configured":true,"bound":true,"username":"同步","remoteEmpty":false,"lastSyncAt":1700000000000,)"
       R"("pendingCount":12,"needsReauth":true,"syncing":true,"initializing":true,"error":"网络错误","refusedCount":3})"},
      {"empty list", write_list(std::vector<CategoryView>{}, write_category_view), "[]"},
      {"list keeps its order",
       write_list(std::vector<CategoryView>{{"b", "n", "c", "i", 2}, {"a", "n", "c", "i", 1}}, write_category_view),
       R"([{"id":"b","name":"n","color":"c","icon":"i","sortOrder":2},{"id":"a","name":"n","color":"c","icon":"i","sortOrder":1}])"},
      {"smallest integer", write_i64(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {"absent optional text", write_optional_text(std::nullopt), "null"},
      {"optional text", write_optional_text("urgent_important"), R"("urgent_important")"},
      {"flag", write_flag(true), "true"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.written, c.expected) << c.name;
}

}  // namespace
}  // namespace tessoly::commands
