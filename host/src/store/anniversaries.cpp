/*
 * Stores anniversaries per owner in SQLite and journals each change. A save first checks its input
 * completely, then writes the row, its journal entry and the read-back inside one transaction;
 * pinning and removal write row and journal together in the same way. Removal only sets
 * deleted_at, and the queries here skip rows that have it, so a removed entry behaves like one
 * that never existed. Reads come as summaries without photos or as details with them.
 */
#include "store/anniversaries.hpp"

#include <algorithm>
#include <array>

#include "common/clock.hpp"
#include "common/json.hpp"
#include "common/json_writer.hpp"
#include "common/text.hpp"
#include "common/uuid.hpp"
#include "store/database.hpp"
#include "store/journal.hpp"
#include "store/photo_check.hpp"

namespace tessoly::store {
namespace {

constexpr std::array<std::string_view, 4> kKinds = {"countdown", "anniversary", "birthday", "holiday"};
constexpr std::array<std::string_view, 3> kThemes = {"sky", "warm", "night"};
constexpr const char* kNoRowText = "query returned no rows";
constexpr const char* kNotFoundForRead = "纪念日不存在或无权查看";
constexpr const char* kNotFoundForWrite = "纪念日不存在或无权修改";
constexpr const char* kNotFoundForRemoval = "纪念日不存在或无权删除";

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& values, std::string_view value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

// The columns every anniversary query starts with, at the positions of summary_column.
const std::string kSummaryColumns = "id, kind, title, date, notes, pinned, theme, created_at, updated_at";
namespace summary_column {
// `count` is the number of summary columns, 9, and so also the position of the first column after
// them. A new column has to be added at the same place here and in kSummaryColumns.
enum Column : int { id, kind, title, date, notes, pinned, theme, created_at, updated_at, count };
}  // namespace summary_column

const std::string kDetailSql = "SELECT " + kSummaryColumns +
                               ", photos_json, cover_index FROM anniversaries "
                               "WHERE owner_id = ?1 AND deleted_at IS NULL AND id = ?2";
const std::string kSummarySql =
    "SELECT " + kSummaryColumns + " FROM anniversaries WHERE owner_id=?1 AND id=?2 AND deleted_at IS NULL";
// The id settles the order of rows created in the same millisecond, so the list does not shift
// between calls.
const std::string kListSql = "SELECT " + kSummaryColumns +
                             " FROM anniversaries WHERE owner_id = ?1 AND deleted_at IS NULL ORDER BY created_at, id";

Result<AnniversarySummary> anniversary_summary_from_row(const Statement& row) {
  using namespace summary_column;
  AnniversarySummary summary;
  summary.id = TRY(row.text(id));
  summary.kind = TRY(row.text(kind));
  summary.title = TRY(row.text(title));
  summary.date = TRY(row.text(date));
  summary.notes = TRY(row.text(notes));
  summary.pinned = TRY(row.int64(pinned)) != 0;
  summary.theme = TRY(row.text(theme));
  summary.created_at = TRY(row.int64(created_at));
  summary.updated_at = TRY(row.int64(updated_at));
  return summary;
}

Result<AnniversaryDetail> read_anniversary(Connection& conn, std::string_view owner, std::string_view id) {
  // Continues after the summary columns: photos_json is 9 and cover_index 10, matching kDetailSql.
  enum DetailColumn : int { photos_json = summary_column::count, cover_index };
  auto stmt = TRY(conn.prepare(kDetailSql));
  stmt.bind(1, owner).bind(2, id);
  if (!TRY(stmt.step())) return fail(kNoRowText);
  AnniversaryDetail detail;
  // Fills only the summary part of the detail; photos and cover follow below.
  static_cast<AnniversarySummary&>(detail) = TRY(anniversary_summary_from_row(stmt));
  const auto photos = parse_json(TRY(stmt.text(photos_json)));
  if (!photos || !photos->is_array()) return fail("photos_json is not an array");
  for (const auto& photo : *photos) {
    if (!photo.is_string()) return fail("photos_json holds a value that is not a string");
    detail.photos.push_back(photo.get<std::string>());
  }
  const auto cover = TRY(stmt.int64(cover_index));
  // Checked before the cast, which would turn -1 into 18446744073709551615.
  if (cover < 0) return fail("cover_index is negative");
  detail.cover_index = static_cast<std::uint64_t>(cover);
  return detail;
}

struct CheckedAnniversary {
  std::string title;
  std::string notes;
  std::string photos_json;
};

// Every check of a save, in its fixed order, before any transaction is opened (photo decoding
// never holds the write lock).
Result<CheckedAnniversary> check_anniversary(const AnniversaryInput& input) {
  // The trimmed texts are both what the limits apply to and what gets stored, so a title of blanks
  // counts as empty.
  CheckedAnniversary checked{trim_unicode(input.title), trim_unicode(input.notes), {}};
  const auto title_chars = scalar_count(checked.title);
  if (title_chars == 0 || title_chars > kMaxAnniversaryTitleChars) return fail("名称需为 1 至 120 个字");
  if (scalar_count(checked.notes) > kMaxAnniversaryNotesChars) return fail("备注不能超过 2000 个字");
  if (!one_of(kKinds, input.kind)) return fail("纪念日类型无效");
  if (!one_of(kThemes, input.theme)) return fail("背景主题无效");
  // Only the check matters here; the date is stored as the text that was given.
  TRY(parse_record_date(input.date));
  // Both are canonical dates here, so text order is calendar order.
  if (input.kind == "birthday" && input.date > local_today()) return fail("出生日期不能晚于今天");
  if (input.photos.size() > kMaxAnniversaryPhotos) return fail("每条最多添加 4 张照片");
  // With three photos the cover may be 0, 1 or 2. Without photos it has to be 0, as no index could
  // be below a size of zero.
  const bool cover_ok = input.photos.empty() ? input.cover_index == 0 : input.cover_index < input.photos.size();
  if (!cover_ok) return fail("封面照片无效");
  // Runs after the count check, which limits how many photos are decoded for one save.
  for (const auto& photo : input.photos) TRY_VOID(check_photo_data_url(photo));
  checked.photos_json = dump_compact(Json(input.photos));
  return checked;
}

}  // namespace

Result<CivilDate> parse_record_date(std::string_view text) {
  const auto date = parse_date(text);
  if (!date) return fail(invalid_gregorian_date_error());
  // The date is written out again and compared, so a spelling that parse_date accepts but
  // format_date would write differently is refused with the range message. Stored dates thus have
  // one form and can be compared as text.
  if (format_date(*date) != text || !date_in_supported_range(text)) return fail("日期范围为 1900 至 2100 年");
  return *date;
}

Result<AnniversaryDetail> get_anniversary(Connection& conn, std::string_view owner, std::string_view id) {
  auto detail = read_anniversary(conn, owner, id);
  // Replaces whatever error read_anniversary returned, a database error included, with the one
  // message for the user.
  if (!detail) return fail(kNotFoundForRead);
  return detail;
}

Result<AnniversarySummary> get_anniversary_summary(Connection& conn, std::string_view owner, std::string_view id) {
  auto stmt = TRY(conn.prepare(kSummarySql));
  stmt.bind(1, owner).bind(2, id);
  if (!TRY(stmt.step())) return fail(kNoRowText);
  return anniversary_summary_from_row(stmt);
}

Result<std::vector<AnniversarySummary>> list_anniversaries(Connection& conn, std::string_view owner) {
  auto stmt = TRY(conn.prepare(kListSql));
  stmt.bind(1, owner);
  std::vector<AnniversarySummary> list;
  while (TRY(stmt.step())) list.push_back(TRY(anniversary_summary_from_row(stmt)));
  return list;
}

// Creates a row when the input has no id and otherwise updates the owner's existing one. An
// unknown id is an error and never creates a row.
Result<AnniversaryDetail> save_anniversary(Connection& conn, std::string_view owner, const AnniversaryInput& input) {
  const auto checked = TRY(check_anniversary(input));
  // One timestamp serves the row and its journal entry, so the two agree.
  const auto now = now_millis();
  const std::string id = input.id ? *input.id : new_uuid_text();

  auto tx = TRY(Transaction::begin(conn));
  // The check has kept the index below the photo count or at 0, so it fits the signed column.
  const auto cover_index = static_cast<std::int64_t>(input.cover_index);
  if (!input.id) {
    auto insert = TRY(conn.prepare(
        "INSERT INTO anniversaries (id, owner_id, kind, title, date, notes, pinned, theme, photos_json, "
        "cover_index, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)"));
    insert.bind(1, id).bind(2, owner).bind(3, input.kind).bind(4, checked.title).bind(5, input.date);
    insert.bind(6, checked.notes).bind(7, input.pinned).bind(8, input.theme).bind(9, checked.photos_json);
    insert.bind(10, cover_index).bind(11, now).bind(12, now);
    TRY(insert.run());
  } else {
    // Every parameter numbered, so each value lands in its own column.
    auto update = TRY(conn.prepare(
        "UPDATE anniversaries SET kind=?1, title=?2, date=?3, notes=?4, pinned=?5, theme=?6, photos_json=?7, "
        "cover_index=?8, updated_at=?9 WHERE id=?10 AND owner_id=?11 AND deleted_at IS NULL"));
    update.bind(1, input.kind).bind(2, checked.title).bind(3, input.date).bind(4, checked.notes);
    update.bind(5, input.pinned).bind(6, input.theme).bind(7, checked.photos_json).bind(8, cover_index);
    update.bind(9, now).bind(10, id).bind(11, owner);
    // No row matched: the id is unknown, belongs to another owner or is already deleted. Returning
    // here skips both the journal entry and the commit.
    if (TRY(update.run()) == 0) return fail(kNotFoundForWrite);
  }
  TRY_VOID(record_change(conn, owner, Entity::anniversary, id, now));
  // Read back before the commit, so the caller gets the row as stored, including the created_at
  // that an update leaves alone, and a failed read keeps the save from being committed.
  auto detail = TRY(get_anniversary(conn, owner, id));
  TRY_VOID(tx.commit());
  return detail;
}

Status pin_anniversary(Connection& conn, std::string_view owner, std::string_view id, bool pinned) {
  auto tx = TRY(Transaction::begin(conn));
  const auto now = now_millis();
  auto update = TRY(conn.prepare(
      "UPDATE anniversaries SET pinned=?1, updated_at=?2 WHERE id=?3 AND owner_id=?4 AND deleted_at IS NULL"));
  update.bind(1, pinned).bind(2, now).bind(3, id).bind(4, owner);
  // SQLite counts matched rows, not altered values, so pinning an already pinned entry succeeds
  // and still renews updated_at.
  if (TRY(update.run()) == 0) return fail(kNotFoundForWrite);
  TRY_VOID(record_change(conn, owner, Entity::anniversary, id, now));
  return tx.commit();
}

// Marks the anniversary and its remaining records as deleted with one shared timestamp, and
// journals each of them.
Status remove_anniversary(Connection& conn, std::string_view owner, std::string_view id) {
  auto tx = TRY(Transaction::begin(conn));
  const auto now = now_millis();
  {
    auto update = TRY(conn.prepare(
        "UPDATE anniversaries SET deleted_at=?3, updated_at=?3 "
        "WHERE id=?1 AND owner_id=?2 AND deleted_at IS NULL"));
    update.bind(1, id).bind(2, owner).bind(3, now);
    // Tested before the records are touched, so a wrong id or owner changes nothing.
    if (TRY(update.run()) == 0) return fail(kNotFoundForRemoval);
  }
  std::vector<std::string> dates;
  {
    // RETURNING yields the dates of just the rows marked now; records deleted earlier are not
    // journaled a second time. The dates are gathered first, so that this statement is finished
    // before record_change writes.
    auto records = TRY(conn.prepare(
        "UPDATE anniversary_records SET deleted_at=?3, updated_at=?3\n"
        "WHERE anniversary_id=?1 AND owner_id=?2 AND deleted_at IS NULL RETURNING date"));
    records.bind(1, id).bind(2, owner).bind(3, now);
    while (TRY(records.step())) dates.push_back(TRY(records.text(0)));
  }
  for (const auto& date : dates) {
    // A record is identified in the journal by its anniversary and date together, which is why the
    // dates were needed.
    TRY_VOID(record_change(conn, owner, Entity::anniversary_record, anniversary_record_entity_id(id, date), now));
  }
  TRY_VOID(record_change(conn, owner, Entity::anniversary, id, now));
  return tx.commit();
}

}  // namespace tessoly::store
