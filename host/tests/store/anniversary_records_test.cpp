/*
 * Covers the rule for which dates an anniversary falls on, and the saving and listing of records
 * kept for those dates. The rule is tested alone as a pure function of kind and two dates; the
 * rest first creates an anniversary, since a record is addressed by anniversary id and date. Some
 * tests plant or alter rows with plain SQL to reach states that the save function refuses to
 * create. Snapshots taken before a refused save show that nothing was written.
 */
#include "store/anniversary_records.hpp"

#include <gtest/gtest.h>

#include <string>

#include "store/anniversaries.hpp"
#include "store/anniversary_fixture.hpp"

namespace tessoly::store {
namespace {

using testing::AnniversaryStoreTest;
using testing::one_value;
using testing::rows_of;

// The text must be a valid date, because the parse result is dereferenced without a check.
CivilDate date_of(const char* text) { return *parse_date(text); }

struct OccurrenceCase {
  const char* name;
  const char* kind;
  const char* original;
  const char* date;
  bool occurs;
  friend void PrintTo(const OccurrenceCase& row, std::ostream* out) { *out << row.name; }
};

class OccurrenceRule : public ::testing::TestWithParam<OccurrenceCase> {};

TEST_P(OccurrenceRule, MatchesTheYearlyRule) {
  const auto& row = GetParam();
  EXPECT_EQ(is_anniversary_occurrence(row.kind, date_of(row.original), date_of(row.date)), row.occurs);
}

// Recurring kinds match the same month and day from the first date onwards, never earlier. For
// 2000-02-29 the day in 2023 is 02-28, not 03-01, while in 2024 only 02-29 counts and 02-28 does
// not. A countdown matches its own date and no later year.
INSTANTIATE_TEST_SUITE_P(
    Table, OccurrenceRule,
    ::testing::Values(OccurrenceCase{"FirstOccurrenceIsTheDateItself", "birthday", "2000-05-01", "2000-05-01", true},
                      OccurrenceCase{"SameDayLaterYear", "birthday", "2000-05-01", "2023-05-01", true},
                      OccurrenceCase{"NextDay", "birthday", "2000-05-01", "2023-05-02", false},
                      OccurrenceCase{"BeforeTheDate", "birthday", "2000-05-01", "1999-05-01", false},
                      OccurrenceCase{"LeapDayInACommonYear", "anniversary", "2000-02-29", "2023-02-28", true},
                      OccurrenceCase{"LeapDayInALeapYear", "anniversary", "2000-02-29", "2024-02-29", true},
                      OccurrenceCase{"LeapDayNotOnMarchFirst", "anniversary", "2000-02-29", "2023-03-01", false},
                      OccurrenceCase{"LeapDayNotOn28thInALeapYear", "holiday", "2000-02-29", "2024-02-28", false},
                      OccurrenceCase{"CountdownOnItsDay", "countdown", "2024-01-10", "2024-01-10", true},
                      OccurrenceCase{"CountdownDoesNotRecur", "countdown", "2023-01-10", "2024-01-10", false}),
    [](const auto& info) { return std::string(info.param.name); });

class AnniversaryRecordTest : public AnniversaryStoreTest {
 protected:
  // ASSERT macros return void and cannot be used in a function with a result, so a failed save is
  // reported by EXPECT and yields an empty id.
  std::string make(const char* kind, const char* date) {
    auto saved = save_anniversary(db(), kOwner, input(kind, date));
    EXPECT_TRUE(saved) << saved.error();
    return saved ? saved->id : std::string();
  }
};

struct RecordCase {
  const char* name;
  const char* kind;
  const char* original;
  AnniversaryRecordInput record;  // anniversaryId "" means the anniversary made from kind and original
  std::string expected;           // empty: saved
  const char* stored = nullptr;   // the date of a record already there (written by a sync, say)
  friend void PrintTo(const RecordCase& row, std::ostream* out) { *out << row.name; }
};

class SaveRecordChecks : public AnniversaryRecordTest, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(SaveRecordChecks, RefusesInTheFixedOrder) {
  auto record = GetParam().record;
  const auto id = make(GetParam().kind, GetParam().original);
  // The id exists only once make has run, so the table leaves it empty. A case that names its own
  // id, such as "missing", keeps it.
  if (record.anniversary_id.empty()) record.anniversary_id = id;
  if (GetParam().stored) {
    // Plain SQL skips the checks of save_anniversary_record, so a record can exist for a date that
    // the function would refuse, such as 2025-05-01.
    testing::exec_or_fail(db(), "INSERT INTO anniversary_records (anniversary_id, owner_id, date, title, kind, "
                                "original_date, created_at, updated_at) SELECT id, owner_id, '" +
                                    std::string(GetParam().stored) +
                                    "', title, kind, date, 1, 1 FROM anniversaries WHERE id = '" + id + "'");
  }
  // Taken after the planted record, so a refusal must leave that record untouched as well.
  const auto before = rows_of(db(), "SELECT * FROM anniversary_records");
  const auto saved = save_anniversary_record(db(), kOwner, record);
  if (GetParam().expected.empty()) {
    EXPECT_TRUE(saved) << saved.error();
    return;
  }
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), GetParam().expected);
  EXPECT_EQ(rows_of(db(), "SELECT * FROM anniversary_records"), before);
}

const std::string kMismatch = "日期与纪念日规则不匹配";
const std::string kFuture = "只能记录当天或过去的纪念日";

// The order is date format, notes length, future date, then the yearly rule. With today at
// 2024-06-15, 2025-05-02 is both in the future and no occurrence, and the future message wins. A
// countdown to 2024-07-01 matches its own day but is still refused as future, and today itself is
// accepted. A record already stored for 2025-05-01 does not lift the limit either. Notes are
// trimmed before counting, so 2000 characters with a space on each side pass.
INSTANTIATE_TEST_SUITE_P(
    Table, SaveRecordChecks,
    ::testing::Values(
        RecordCase{"NotARealDay", "anniversary", "2000-02-29", {"", "2023-02-29", "", false}, "请选择有效的公历日期"},
        RecordCase{"NonCanonical", "anniversary", "2000-05-01", {"", "2023-5-1", "", false}, "请选择有效的公历日期"},
        RecordCase{"DateBeforeNotes", "anniversary", "2000-05-01", {"", "x", std::string(2001, 'a'), false},
                   "请选择有效的公历日期"},
        RecordCase{"Notes2001", "anniversary", "2000-05-01", {"", "2023-05-01", std::string(2001, 'a'), false},
                   "本次备注不能超过 2000 个字"},
        RecordCase{"Notes2000AfterTrimming", "anniversary", "2000-05-01",
                   {"", "2023-05-01", "\u3000" + std::string(2000, 'a') + " ", false}, ""},
        RecordCase{"NotesBeforeTheFuture", "anniversary", "2000-05-01", {"", "2025-05-01", std::string(2001, 'a'), false},
                   "本次备注不能超过 2000 个字"},
        RecordCase{"FutureBeforeTheRule", "anniversary", "2000-05-01", {"", "2025-05-02", "", false}, kFuture},
        RecordCase{"UnknownAnniversary", "anniversary", "2000-05-01", {"missing", "2023-05-01", "", false},
                   "query returned no rows"},
        RecordCase{"NotAnOccurrence", "anniversary", "2000-05-01", {"", "2023-05-02", "", false}, kMismatch},
        RecordCase{"LeapDayOn28th", "birthday", "2000-02-29", {"", "2023-02-28", "", true}, ""},
        RecordCase{"LeapDayOnMarchFirst", "birthday", "2000-02-29", {"", "2023-03-01", "", true}, kMismatch},
        RecordCase{"CountdownToday", "countdown", "2024-06-15", {"", "2024-06-15", "", true}, ""},
        RecordCase{"CountdownOtherDay", "countdown", "2024-06-10", {"", "2024-06-11", "", true}, kMismatch},
        RecordCase{"CountdownStillAhead", "countdown", "2024-07-01", {"", "2024-07-01", "", true}, kFuture},
        RecordCase{"FutureEvenWithARecordOfThatDate", "anniversary", "2000-05-01", {"", "2025-05-01", "", true},
                   kFuture, "2025-05-01"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AnniversaryRecordTest, ConfirmationIsKeptThenClearedThenRenewed) {
  const auto id = make("anniversary", "2000-05-01");
  const auto first = save_anniversary_record(db(), kOwner, {id, "2023-05-01", "dinner", true});
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->confirmed_at, kNoon);
  EXPECT_EQ(first->title, "Wedding");
  EXPECT_EQ(first->original_date, "2000-05-01");

  // The anniversary's later edits do not reach the record's copies.
  auto edit = input("anniversary", "2000-05-01");
  edit.id = id;
  edit.title = "Renamed";
  ASSERT_TRUE(save_anniversary(db(), kOwner, edit));

  struct Step {
    bool confirmed;
    std::optional<std::int64_t> confirmed_at;
  };
  // Step 1 confirms again at kNoon + 1000 and must keep the first time, kNoon. Step 2 clears it.
  // Step 3 confirms at kNoon + 3000 and gets that new time, because the cleared one is not
  // remembered.
  for (const auto& [index, step] : std::vector<std::pair<int, Step>>{
           {1, {true, kNoon}}, {2, {false, std::nullopt}}, {3, {true, kNoon + 3000}}}) {
    now = kNoon + index * 1000;
    const auto saved = save_anniversary_record(db(), kOwner, {id, "2023-05-01", " walk " + std::to_string(index), step.confirmed});
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->confirmed_at, step.confirmed_at) << index;
    EXPECT_EQ(saved->notes, "walk " + std::to_string(index));
    // The anniversary is called "Renamed" by now; the record keeps the title it copied when first
    // saved.
    EXPECT_EQ(saved->title, "Wedding");
    EXPECT_EQ(saved->kind, "anniversary");
    EXPECT_EQ(saved->original_date, "2000-05-01");
    EXPECT_EQ(saved->created_at, kNoon);
    EXPECT_EQ(saved->updated_at, now);
    const auto listed = list_anniversary_records(db(), kOwner, id, std::nullopt, std::nullopt);
    ASSERT_TRUE(listed && listed->size() == 1u);
    EXPECT_EQ(listed->front().confirmed_at, step.confirmed_at);
    EXPECT_EQ(listed->front().notes, saved->notes);
  }
  // Four saves of one record leave a single entry, stamped by the last: 1718452800000 + 3000.
  EXPECT_EQ(rows_of(db(), "SELECT entity, entity_id, updated_at FROM sync_outbox WHERE entity = 'anniversary_record'"),
            std::vector<std::string>{"anniversary_record|" + id + "@2023-05-01|1718452803000"});
  EXPECT_EQ(one_value(db(), "SELECT device_id = (SELECT setting_value FROM app_settings WHERE setting_key = "
                            "'sync_device_id') FROM anniversary_records"),
            "1");
}

TEST_F(AnniversaryRecordTest, AnExistingRecordStaysEditableAfterTheDateMoved) {
  const auto id = make("anniversary", "2000-05-01");
  ASSERT_TRUE(save_anniversary_record(db(), kOwner, {id, "2022-05-01", "", false}));
  // After the move to 09-09, 05-01 is no longer an occurrence, so the record of 2022-05-01 could
  // not be created any more.
  auto moved = input("anniversary", "2000-09-09");
  moved.id = id;
  ASSERT_TRUE(save_anniversary(db(), kOwner, moved));

  // The yearly rule applies to new records only. Editing an existing one skips it and keeps the
  // original_date copied earlier.
  const auto edited = save_anniversary_record(db(), kOwner, {id, "2022-05-01", "still there", false});
  ASSERT_TRUE(edited) << edited.error();
  EXPECT_EQ(edited->original_date, "2000-05-01");
  const auto fresh = save_anniversary_record(db(), kOwner, {id, "2023-05-01", "", false});
  ASSERT_FALSE(fresh);
  EXPECT_EQ(fresh.error(), kMismatch);
  // One day after today and also off the rule; the future message comes first.
  const auto future = save_anniversary_record(db(), kOwner, {id, "2024-06-16", "", false});
  ASSERT_FALSE(future);
  EXPECT_EQ(future.error(), kFuture);
}

TEST_F(AnniversaryRecordTest, ARemovedOrForeignRecordBlocksItsKey) {
  const auto id = make("anniversary", "2000-05-01");
  ASSERT_TRUE(save_anniversary_record(db(), kOwner, {id, "2022-05-01", "old", false}));
  ASSERT_TRUE(save_anniversary_record(db(), kOwner, {id, "2023-05-01", "old", false}));
  // Only the records are altered. The anniversary stays live and owned by kOwner, so the refusals
  // below must come from the record's own state.
  testing::exec_or_fail(db(), "UPDATE anniversary_records SET deleted_at = 1 WHERE date = '2022-05-01'");
  testing::exec_or_fail(db(), "UPDATE anniversary_records SET owner_id = 'user-2' WHERE date = '2023-05-01'");
  const auto before = rows_of(db(), "SELECT * FROM anniversary_records ORDER BY date");
  const auto outbox = rows_of(db(), "SELECT * FROM sync_outbox ORDER BY entity_id");
  now += 1000;
  // Both dates are past occurrences, so the rule would accept them. The save must neither revive
  // the removed record nor take over the foreign one.
  for (const char* date : {"2022-05-01", "2023-05-01"}) {
    const auto saved = save_anniversary_record(db(), kOwner, {id, date, "new", true});
    ASSERT_FALSE(saved) << date;
    EXPECT_EQ(saved.error(), "纪念记录不存在或无权修改");
  }
  EXPECT_EQ(rows_of(db(), "SELECT * FROM anniversary_records ORDER BY date"), before);
  EXPECT_EQ(rows_of(db(), "SELECT * FROM sync_outbox ORDER BY entity_id"), outbox);
}

TEST_F(AnniversaryRecordTest, ListFiltersAndOrder) {
  const auto a = make("anniversary", "2000-05-01");
  const auto b = make("anniversary", "2001-05-01");
  const auto gone = make("anniversary", "2002-05-01");
  for (const auto& id : {a, b, gone}) {
    ASSERT_TRUE(save_anniversary_record(db(), kOwner, {id, "2023-05-01", "", false}));
    ASSERT_TRUE(save_anniversary_record(db(), kOwner, {id, "2024-05-01", "", false}));
  }
  // This also removes the two records of gone, leaving four to list.
  ASSERT_TRUE(remove_anniversary(db(), kOwner, gone));

  auto keys = [](const std::vector<AnniversaryRecordView>& records) {
    std::vector<std::string> out;
    for (const auto& record : records) out.push_back(record.date + " " + record.anniversary_id);
    return out;
  };
  // Ids are generated, so their order is unknown until now. minmax returns references to a and b,
  // which is fine because both outlive their use here.
  const auto [first, second] = std::minmax(a, b);
  const auto all = list_anniversary_records(db(), kOwner, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(all) << all.error();
  // Newest date first, and within one date by ascending anniversary id.
  EXPECT_EQ(keys(*all), (std::vector<std::string>{"2024-05-01 " + first, "2024-05-01 " + second,
                                                  "2023-05-01 " + first, "2023-05-01 " + second}));
  // Both ends of the range are included, so equal ends select one day.
  const auto one_day = list_anniversary_records(db(), kOwner, std::nullopt, "2023-05-01", "2023-05-01");
  ASSERT_TRUE(one_day) << one_day.error();
  EXPECT_EQ(keys(*one_day), (std::vector<std::string>{"2023-05-01 " + first, "2023-05-01 " + second}));
  const auto of_a = list_anniversary_records(db(), kOwner, a, std::nullopt, std::nullopt);
  ASSERT_TRUE(of_a);
  EXPECT_EQ(keys(*of_a), (std::vector<std::string>{"2024-05-01 " + a, "2023-05-01 " + a}));
  const auto foreign = list_anniversary_records(db(), kOtherOwner, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(foreign);
  EXPECT_TRUE(foreign->empty());

  struct Refusal {
    std::optional<std::string> id, start, end;
    std::string message;
  };
  // A range needs both ends or neither. Each end must be a real day within 1900 to 2100, and the
  // start may not follow the end. Filtering by a removed anniversary is an error, whereas an owner
  // without records simply gets an empty list.
  for (const auto& row : std::vector<Refusal>{
           {gone, std::nullopt, std::nullopt, "query returned no rows"},
           {std::nullopt, "2023-01-01", std::nullopt, "请提供完整的日期范围"},
           {std::nullopt, std::nullopt, "2023-01-01", "请提供完整的日期范围"},
           {std::nullopt, "2023-02-30", "2023-03-01", "请选择有效的公历日期"},
           {std::nullopt, "2023-01-01", "2101-01-01", "日期范围为 1900 至 2100 年"},
           {std::nullopt, "2023-01-02", "2023-01-01", "日期范围无效"}}) {
    const auto listed = list_anniversary_records(db(), kOwner, row.id, row.start, row.end);
    ASSERT_FALSE(listed) << row.message;
    EXPECT_EQ(listed.error(), row.message);
  }
  // A record of this very date existed before the removal, yet the answer is about the missing
  // anniversary, not the removed record.
  const auto saved_on_gone = save_anniversary_record(db(), kOwner, {gone, "2024-05-01", "", false});
  ASSERT_FALSE(saved_on_gone);
  EXPECT_EQ(saved_on_gone.error(), "query returned no rows");
}

}  // namespace
}  // namespace tessoly::store
