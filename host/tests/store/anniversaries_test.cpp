/*
 * Runs the anniversary functions against a real database and checks both their results and the
 * rows they leave behind. A parameterized table covers what save_anniversary accepts and refuses,
 * and the later tests follow anniversaries through update, pin, removal, listing and reading. The
 * fixture's now is the clock, starting at kNoon, which is 2024-06-15 12:00 UTC, and tests move it
 * to tell one write from the next. Successful writes also leave entries in sync_outbox, so refused
 * ones are checked against that table as well.
 */
#include "store/anniversaries.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <functional>
#include <string>

#include "common/json.hpp"
#include "common/json_writer.hpp"
#include "store/anniversary_fixture.hpp"
#include "store/anniversary_records.hpp"
#include "store/jpeg_fixture.hpp"
#include "support/repeat.hpp"

namespace tessoly::store {
namespace {

using testing::AnniversaryStoreTest;
using testing::jpeg_data_url;
using testing::make_jpeg;
using testing::one_value;
using testing::repeat;
using testing::rows_of;

std::string small_photo() { return jpeg_data_url(make_jpeg({16, 16})); }

// One change applied to an input that would otherwise be saved, so the expected message can only
// come from that change. PrintTo makes a failing case show its name instead of raw bytes.
struct SaveCase {
  const char* name;
  std::function<void(AnniversaryInput&)> change;
  std::string expected;  // empty: saved
  friend void PrintTo(const SaveCase& row, std::ostream* out) { *out << row.name; }
};

class SaveAnniversaryChecks : public AnniversaryStoreTest, public ::testing::WithParamInterface<SaveCase> {};

// A refused input must leave no row and no outbox entry, or a half-made anniversary would be
// queued for sync.
TEST_P(SaveAnniversaryChecks, RefusesInTheFixedOrderAndWritesNothing) {
  auto in = input();
  GetParam().change(in);
  const auto saved = save_anniversary(db(), kOwner, in);
  if (GetParam().expected.empty()) {
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(count("anniversaries"), "1");
    return;
  }
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), GetParam().expected);
  EXPECT_EQ(count("anniversaries"), "0");
  EXPECT_EQ(count("sync_outbox"), "0");
}

const std::string kDateRange = "日期范围为 1900 至 2100 年";
const std::string kCover = "封面照片无效";

// Rows with "Before" in their name break two rules at once, and the message of the rule checked
// first must win. Lengths count characters, not bytes: 120 Chinese characters pass although they
// take 360 bytes in UTF-8. For photos, 300 KiB is 307,200 bytes, which base64 turns into 409,600
// characters, so 409,601 is one too many. The name function needs unique names made of letters and
// digits, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(
    Table, SaveAnniversaryChecks,
    ::testing::Values(
        SaveCase{"WhiteSpaceTitle", [](auto& in) { in.title = " \u3000\t"; }, "名称需为 1 至 120 个字"},
        SaveCase{"Title121Chars", [](auto& in) { in.title = repeat("a", 121); }, "名称需为 1 至 120 个字"},
        SaveCase{"Title120ChineseChars", [](auto& in) { in.title = repeat("纪", 120); }, ""},
        SaveCase{"TitleBeforeNotes",
                 [](auto& in) {
                   in.title = "";
                   in.notes = repeat("a", 2001);
                 },
                 "名称需为 1 至 120 个字"},
        SaveCase{"Notes2001Chars", [](auto& in) { in.notes = repeat("记", 2001); }, "备注不能超过 2000 个字"},
        SaveCase{"Notes2000CharsAfterTrimming", [](auto& in) { in.notes = " " + repeat("记", 2000) + " "; }, ""},
        SaveCase{"UnknownKind", [](auto& in) { in.kind = "Birthday"; }, "纪念日类型无效"},
        SaveCase{"KindBeforeTheme",
                 [](auto& in) {
                   in.kind = "x";
                   in.theme = "x";
                 },
                 "纪念日类型无效"},
        SaveCase{"UnknownTheme", [](auto& in) { in.theme = "dark"; }, "背景主题无效"},
        SaveCase{"NotARealDay", [](auto& in) { in.date = "2023-02-29"; }, "请选择有效的公历日期"},
        SaveCase{"NotADate", [](auto& in) { in.date = "tomorrow"; }, "请选择有效的公历日期"},
        SaveCase{"NonCanonicalDate", [](auto& in) { in.date = "2024-6-1"; }, "请选择有效的公历日期"},
        SaveCase{"DayBeforeTheLowerBound", [](auto& in) { in.date = "1899-12-31"; }, kDateRange},
        SaveCase{"LowerBound", [](auto& in) { in.date = "1900-01-01"; }, ""},
        SaveCase{"UpperBound", [](auto& in) { in.date = "2100-12-31"; }, ""},
        SaveCase{"DayAfterTheUpperBound", [](auto& in) { in.date = "2101-01-01"; }, kDateRange},
        SaveCase{"BirthdayToday",
                 [](auto& in) {
                   // The clock stands on this very day, so a birth date of today is the last one
                   // allowed and the 16th in the next row is refused.
                   in.kind = "birthday";
                   in.date = "2024-06-15";
                 },
                 ""},
        SaveCase{"BirthdayTomorrow",
                 [](auto& in) {
                   in.kind = "birthday";
                   in.date = "2024-06-16";
                 },
                 "出生日期不能晚于今天"},
        SaveCase{"CountdownInTheFuture",
                 [](auto& in) {
                   // The ban on future dates is for birthdays; a countdown may lie ahead.
                   in.kind = "countdown";
                   in.date = "2030-01-01";
                 },
                 ""},
        SaveCase{"FivePhotosWithABadFirstOne",
                 [](auto& in) {
                   // The first photo is a PNG and would be refused by itself, but the count of
                   // five is judged before any content.
                   in.photos = {"data:image/png;base64,AAAA", small_photo(), small_photo(), small_photo(),
                                small_photo()};
                 },
                 "每条最多添加 4 张照片"},
        SaveCase{"NoPhotosCoverOne", [](auto& in) { in.cover_index = 1; }, kCover},
        SaveCase{"TwoPhotosCoverTwo",
                 [](auto& in) {
                   in.photos = {small_photo(), small_photo()};
                   // The cover index counts from zero, so two photos allow 0 and 1, and 2 is the
                   // first value outside.
                   in.cover_index = 2;
                 },
                 kCover},
        SaveCase{"CoverBeforePhotoContent",
                 [](auto& in) {
                   in.photos = {"data:image/png;base64,AAAA"};
                   in.cover_index = 1;
                 },
                 kCover},
        SaveCase{"TwoPhotosCoverOne",
                 [](auto& in) {
                   in.photos = {small_photo(), small_photo()};
                   in.cover_index = 1;
                 },
                 ""},
        SaveCase{"FirstBadPhotoDecides",
                 [](auto& in) {
                   // The second and third photos are both bad, and the earlier one decides the
                   // message. It is refused for the capital letters in its media type, so that
                   // prefix is compared case-sensitively.
                   in.photos = {small_photo(), "data:image/JPEG;base64,AAAA",
                                jpeg_data_url(make_jpeg({1281, 16}))};
                 },
                 "照片必须为 JPEG 图片"},
        SaveCase{"PhotoTooWide", [](auto& in) { in.photos = {jpeg_data_url(make_jpeg({1281, 16}))}; },
                 "照片无效或尺寸超过 1280px"},
        SaveCase{"PhotoTextOverTheLimit",
                 [](auto& in) { in.photos = {"data:image/jpeg;base64," + std::string(409'601, 'A')}; },
                 "单张照片不能超过 300KiB"},
        SaveCase{"PhotoCutShort",
                 [](auto& in) {
                   auto jpeg = make_jpeg({128, 128});
                   // At 128 by 128 the size is within the limit, so the refusal has to come from
                   // the missing last 40 bytes. Reading only the dimensions would let this photo
                   // through.
                   jpeg.resize(jpeg.size() - 40);
                   in.photos = {jpeg_data_url(jpeg)};
                 },
                 "照片无效或尺寸超过 1280px"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AnniversaryStoreTest, CreateThenUpdateEveryField) {
  auto in = input();
  // Trimming has to remove the ideographic space U+3000 as well as plain ones.
  in.title = "\u3000 Wedding ";
  const auto created = save_anniversary(db(), kOwner, in);
  ASSERT_TRUE(created) << created.error();
  // 36 is the length of a UUID written with hyphens. The input had no id, so the store made one.
  EXPECT_EQ(created->id.size(), 36u);
  EXPECT_EQ(created->title, "Wedding");
  EXPECT_EQ(created->created_at, kNoon);
  EXPECT_EQ(created->updated_at, kNoon);
  // Read after the first save so that the row can be compared with it once the update is done.
  const auto device_id = one_value(db(), "SELECT setting_value FROM app_settings WHERE setting_key = 'sync_device_id'");

  now = kNoon + 5000;
  // Built from nothing instead of from input(), so each field read back below comes from this
  // update and not from the fixture's values.
  AnniversaryInput change;
  change.id = created->id;
  change.kind = "holiday";
  change.title = "Holiday";
  change.date = "2021-10-01";
  change.notes = " off ";
  change.pinned = true;
  change.theme = "night";
  change.photos = {small_photo(), small_photo()};
  change.cover_index = 1;
  const auto updated = save_anniversary(db(), kOwner, change);
  ASSERT_TRUE(updated) << updated.error();
  EXPECT_EQ(updated->id, created->id);
  EXPECT_EQ(updated->kind, "holiday");
  EXPECT_EQ(updated->title, "Holiday");
  EXPECT_EQ(updated->date, "2021-10-01");
  EXPECT_EQ(updated->notes, "off");
  EXPECT_TRUE(updated->pinned);
  EXPECT_EQ(updated->theme, "night");
  EXPECT_EQ(updated->photos, change.photos);
  EXPECT_EQ(updated->cover_index, 1u);
  EXPECT_EQ(updated->created_at, kNoon);
  EXPECT_EQ(updated->updated_at, kNoon + 5000);

  // Still one row, with created_at kept and updated_at moved on by the 5000 ms added to the clock.
  EXPECT_EQ(one_value(db(), "SELECT count(*), created_at, updated_at, device_id, cover_index FROM anniversaries"),
            "1|1718452800000|1718452805000|" + device_id + "|1");
  EXPECT_EQ(one_value(db(), "SELECT photos_json FROM anniversaries"), dump_compact(Json(change.photos)));
  // Two saves leave a single outbox entry with the later time, so the outbox holds one entry per
  // changed item and not one per write.
  EXPECT_EQ(rows_of(db(), "SELECT owner_id, entity, entity_id, updated_at FROM sync_outbox"),
            std::vector<std::string>{"user-1|anniversary|" + created->id + "|1718452805000"});
}

// An id in the input always means an update. An unknown one is refused, so a stale id cannot bring
// an anniversary into being.
TEST_F(AnniversaryStoreTest, SaveWithAnIdNeverInserts) {
  auto in = input();
  in.id = "0f0e0d0c-0000-4000-8000-000000000000";
  const auto saved = save_anniversary(db(), kOwner, in);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "纪念日不存在或无权修改");
  EXPECT_EQ(count("anniversaries"), "0");
  EXPECT_EQ(count("sync_outbox"), "0");
}

// Another owner's anniversary, or a removed one, is out of reach of every write.
TEST_F(AnniversaryStoreTest, AForeignOrRemovedIdChangesNothing) {
  const auto foreign = save_anniversary(db(), kOtherOwner, input());
  const auto removed = save_anniversary(db(), kOwner, input());
  ASSERT_TRUE(foreign && removed);
  ASSERT_TRUE(remove_anniversary(db(), kOwner, removed->id));
  // Taken after the setup writes, so any difference at the end comes from the refused calls in the
  // loop.
  const auto rows_before = rows_of(db(), "SELECT * FROM anniversaries ORDER BY id");
  const auto outbox_before = rows_of(db(), "SELECT * FROM sync_outbox ORDER BY entity_id");
  // Moves the clock so that a stray write would show up as a changed timestamp even if it stored
  // the same values.
  now += 1000;

  // Both ids get the same messages, so a caller cannot tell another owner's anniversary from a
  // removed one. The wording depends only on the action: change, delete or view.
  for (const auto& id : {foreign->id, removed->id}) {
    auto in = input();
    in.id = id;
    in.title = "Taken over";
    const auto saved = save_anniversary(db(), kOwner, in);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "纪念日不存在或无权修改");
    const auto pinned = pin_anniversary(db(), kOwner, id, true);
    ASSERT_FALSE(pinned);
    EXPECT_EQ(pinned.error(), "纪念日不存在或无权修改");
    const auto gone = remove_anniversary(db(), kOwner, id);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), "纪念日不存在或无权删除");
    const auto read = get_anniversary(db(), kOwner, id);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "纪念日不存在或无权查看");
  }
  EXPECT_EQ(rows_of(db(), "SELECT * FROM anniversaries ORDER BY id"), rows_before);
  EXPECT_EQ(rows_of(db(), "SELECT * FROM sync_outbox ORDER BY entity_id"), outbox_before);
}

// Removal marks rows instead of deleting them. The anniversary and each of its records need their
// own outbox entry, because they are synced as separate entities.
TEST_F(AnniversaryStoreTest, RemovalJournalsEveryRecordAndTheAnniversary) {
  const auto birthday = save_anniversary(db(), kOwner, input("birthday", "2000-05-01"));
  ASSERT_TRUE(birthday) << birthday.error();
  for (const char* date : {"2021-05-01", "2022-05-01", "2023-05-01"}) {
    ASSERT_TRUE(save_anniversary_record(db(), kOwner, {birthday->id, date, "", false}));
  }
  now = kNoon + 60'000;
  ASSERT_TRUE(remove_anniversary(db(), kOwner, birthday->id));

  // kNoon plus 60,000 ms. The entries left by the earlier saves must carry this time too, so
  // removal renews them.
  const std::string at = "|1718452860000";
  // A record's entity id is the anniversary's id, an @ and the date, so ordering by it puts the
  // three records in date order.
  EXPECT_EQ(rows_of(db(), "SELECT entity, entity_id, updated_at FROM sync_outbox ORDER BY entity, entity_id"),
            (std::vector<std::string>{"anniversary|" + birthday->id + at,
                                      "anniversary_record|" + birthday->id + "@2021-05-01" + at,
                                      "anniversary_record|" + birthday->id + "@2022-05-01" + at,
                                      "anniversary_record|" + birthday->id + "@2023-05-01" + at}));
  EXPECT_EQ(one_value(db(), "SELECT count(*) FROM anniversary_records WHERE deleted_at = 1718452860000 "
                            "AND updated_at = deleted_at"),
            "3");
  // The content stays in the marked row; only the two times change.
  EXPECT_EQ(one_value(db(), "SELECT deleted_at, updated_at, title FROM anniversaries"),
            "1718452860000|1718452860000|Wedding");
  const auto records = list_anniversary_records(db(), kOwner, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(records) << records.error();
  EXPECT_TRUE(records->empty());
  const auto again = remove_anniversary(db(), kOwner, birthday->id);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "纪念日不存在或无权删除");
}

// The second round pins what is already pinned. It must still renew updated_at and the outbox
// entry, so pinning is not skipped when the value stays the same.
TEST_F(AnniversaryStoreTest, PinStampsAndJournalsEvenWhenUnchanged) {
  const auto saved = save_anniversary(db(), kOwner, input());
  ASSERT_TRUE(saved);
  for (std::int64_t step = 1; step <= 2; ++step) {
    now = kNoon + step;
    ASSERT_TRUE(pin_anniversary(db(), kOwner, saved->id, true));
    EXPECT_EQ(one_value(db(), "SELECT pinned, updated_at FROM anniversaries"), "1|" + std::to_string(now));
    EXPECT_EQ(one_value(db(), "SELECT updated_at FROM sync_outbox"), std::to_string(now));
  }
}

TEST_F(AnniversaryStoreTest, ListsOldestFirstThenByIdWithoutOtherOwners) {
  ASSERT_TRUE(save_anniversary(db(), kOtherOwner, input()));
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) {
    auto saved = save_anniversary(db(), kOwner, input());
    ASSERT_TRUE(saved);
    ids.push_back(saved->id);
  }
  now += 1;
  const auto later = save_anniversary(db(), kOwner, input());
  ASSERT_TRUE(later);
  // The first three share one created_at and have generated ids, so only their sorted order can be
  // expected. The one saved 1 ms later comes last whatever its id is.
  std::sort(ids.begin(), ids.end());
  ids.push_back(later->id);

  const auto list = list_anniversaries(db(), kOwner);
  ASSERT_TRUE(list) << list.error();
  std::vector<std::string> listed;
  for (const auto& item : *list) listed.push_back(item.id);
  EXPECT_EQ(listed, ids);
}

TEST_F(AnniversaryStoreTest, UnreadablePhotosHideTheAnniversary) {
  const auto saved = save_anniversary(db(), kOwner, input());
  ASSERT_TRUE(saved);
  // The statements build on each other in the same row: a photo that is no string, then a value
  // that is no list. The third stores a valid empty list again, so the negative cover index alone
  // is at fault.
  for (const char* bad : {"UPDATE anniversaries SET photos_json = '[1]'", "UPDATE anniversaries SET photos_json = '{}'",
                          "UPDATE anniversaries SET photos_json = '[]', cover_index = -1"}) {
    testing::exec_or_fail(db(), bad);
    const auto read = get_anniversary(db(), kOwner, saved->id);
    ASSERT_FALSE(read) << bad;
    // A row that cannot be read gets the same message as one that does not exist.
    EXPECT_EQ(read.error(), "纪念日不存在或无权查看");
  }
  // The row still has its bad cover index here, yet the summary succeeds, so it does not depend on
  // the photo fields.
  const auto summary = get_anniversary_summary(db(), kOwner, saved->id);
  EXPECT_TRUE(summary) << summary.error();
  const auto missing = get_anniversary_summary(db(), kOwner, "missing");
  ASSERT_FALSE(missing);
  // For an unknown id the summary passes on the database's own message, unlike get_anniversary
  // with its worded one.
  EXPECT_EQ(missing.error(), "query returned no rows");
}

}  // namespace
}  // namespace tessoly::store
