/*
 * Keeps one dated record per anniversary and day, and lists those records by anniversary and date
 * range. Saving checks the input, then in one transaction reads the live anniversary, finds that
 * day's record through the listing function, upserts, journals the change and commits. Listing
 * filters in SQL and builds each view from its row by column position. Date comparisons here work
 * on text, so each date must pass parse_record_date first.
 */
#include "store/anniversary_records.hpp"

#include <algorithm>
#include <tuple>

#include "common/clock.hpp"
#include "common/text.hpp"
#include "store/anniversaries.hpp"
#include "store/journal.hpp"

namespace tessoly::store {
namespace {

// The positions of the listing's columns (list_anniversary_records' SELECT).
namespace record_column {
enum Column : int { anniversary_id, date, notes, confirmed_at, title, kind, original_date, created_at, updated_at };
}  // namespace record_column

Result<AnniversaryRecordView> anniversary_record_from_row(const Statement& row) {
  using namespace record_column;
  AnniversaryRecordView view;
  view.anniversary_id = TRY(row.text(anniversary_id));
  view.date = TRY(row.text(date));
  view.notes = TRY(row.text(notes));
  // Null in the database means the day was not confirmed, so this column alone is read as
  // optional.
  view.confirmed_at = TRY(row.optional_int64(confirmed_at));
  view.title = TRY(row.text(title));
  view.kind = TRY(row.text(kind));
  view.original_date = TRY(row.text(original_date));
  view.created_at = TRY(row.int64(created_at));
  view.updated_at = TRY(row.int64(updated_at));
  return view;
}

}  // namespace

// For an original of 2020-02-29, the date 2023-02-28 matches because the day becomes min(29, 28) =
// 28, while 2024-02-28 does not, since that February has 29 days.
bool is_anniversary_occurrence(std::string_view kind, CivilDate original, CivilDate date) {
  if (kind == "countdown") return date == original;
  // The tuples compare year first, then month, then day. This refuses the same month and day in a
  // year before the original.
  if (std::tie(date.year, date.month, date.day) < std::tie(original.year, original.month, original.day)) return false;
  const int day = std::min(original.day, days_in_month(date.year, original.month));
  return date.month == original.month && date.day == day;
}

Result<AnniversaryRecordView> save_anniversary_record(Connection& conn, std::string_view owner,
                                                      const AnniversaryRecordInput& input) {
  // Called only for its check: the parsed value is dropped, and a malformed date returns here,
  // before the text comparison with today.
  TRY(parse_record_date(input.date));
  // Trimmed before counting, so surrounding whitespace neither uses up the limit nor gets stored.
  const auto notes = trim_unicode(input.notes);
  if (scalar_count(notes) > kMaxRecordNotesChars) return fail("本次备注不能超过 2000 个字");
  // Both canonical, so text order is calendar order.
  if (input.date > local_today()) return fail("只能记录当天或过去的纪念日");

  // Begun before the reads, so that the decision between new and existing record and the write
  // that follows belong to one transaction.
  auto tx = TRY(Transaction::begin(conn));
  const auto anniversary = TRY(get_anniversary_summary(conn, owner, input.anniversary_id));
  // Using the same date as start and end narrows the listing to one day. Soft-deleted records are
  // not listed, so they count as absent here.
  const auto same_day = TRY(list_anniversary_records(conn, owner, input.anniversary_id, input.date, input.date));
  const std::optional<AnniversaryRecordView> existing =
      same_day.empty() ? std::nullopt : std::optional(same_day.back());
  // An existing record stays editable after the anniversary's date or kind changed.
  if (!existing) {
    const auto original = TRY(parse_record_date(anniversary.date));
    const auto date = TRY(parse_record_date(input.date));
    if (!is_anniversary_occurrence(anniversary.kind, original, date)) return fail("日期与纪念日规则不匹配");
  }

  const auto now = now_millis();
  AnniversaryRecordView view;
  view.anniversary_id = input.anniversary_id;
  view.date = input.date;
  view.notes = notes;
  // Saving a confirmed record again keeps its first confirmation time: confirmed at 1000 and
  // edited at 5000, it still says 1000. Saving it unconfirmed clears the time, and a later
  // confirmation gets a new one.
  if (input.confirmed) view.confirmed_at = existing && existing->confirmed_at ? *existing->confirmed_at : now;
  // These values must come from the existing record because the upsert leaves those columns alone
  // on conflict; otherwise the returned view would differ from the stored row.
  view.title = existing ? existing->title : anniversary.title;
  view.kind = existing ? existing->kind : anniversary.kind;
  view.original_date = existing ? existing->original_date : anniversary.date;
  view.created_at = existing ? existing->created_at : now;
  view.updated_at = now;

  auto upsert = TRY(conn.prepare(
      "INSERT INTO anniversary_records(anniversary_id,owner_id,date,notes,confirmed_at,title,kind,original_date,"
      "created_at,updated_at) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10) "
      "ON CONFLICT(anniversary_id,date) DO UPDATE SET "
      "notes=excluded.notes,confirmed_at=excluded.confirmed_at,updated_at=excluded.updated_at "
      "WHERE anniversary_records.owner_id=excluded.owner_id AND anniversary_records.deleted_at IS NULL"));
  upsert.bind(1, view.anniversary_id).bind(2, owner).bind(3, view.date).bind(4, view.notes);
  upsert.bind(5, view.confirmed_at).bind(6, view.title).bind(7, view.kind).bind(8, view.original_date);
  upsert.bind(9, view.created_at).bind(10, view.updated_at);
  // No row changes when the conflicting record has another owner or is soft-deleted, because the
  // WHERE clause then skips the update.
  if (TRY(upsert.run()) == 0) return fail("纪念记录不存在或无权修改");
  // Journalled before the commit and with the same time as updated_at, so the record and its
  // journal entry are committed together.
  TRY_VOID(record_change(conn, owner, Entity::anniversary_record,
                         anniversary_record_entity_id(view.anniversary_id, view.date), now));
  TRY_VOID(tx.commit());
  return view;
}

Result<std::vector<AnniversaryRecordView>> list_anniversary_records(Connection& conn, std::string_view owner,
                                                                    const std::optional<std::string>& anniversary_id,
                                                                    const std::optional<std::string>& start_date,
                                                                    const std::optional<std::string>& end_date) {
  // Turns an unknown or removed anniversary into an error; without this check the query would just
  // return an empty list.
  if (anniversary_id) TRY(get_anniversary_summary(conn, owner, *anniversary_id));
  if (start_date.has_value() != end_date.has_value()) return fail("请提供完整的日期范围");
  if (start_date) {
    TRY(parse_record_date(*start_date));
    TRY(parse_record_date(*end_date));
    // Equal dates are allowed, and save_anniversary_record relies on that for its one-day lookup.
    if (*start_date > *end_date) return fail("日期范围无效");
  }
  // In the order of record_column.
  auto stmt = TRY(conn.prepare(
      "SELECT r.anniversary_id,r.date,r.notes,r.confirmed_at,r.title,r.kind,r.original_date,r.created_at,r.updated_at\n"
      "FROM anniversary_records r JOIN anniversaries a ON a.id=r.anniversary_id AND a.owner_id=r.owner_id\n"
      "WHERE r.owner_id=?1 AND r.deleted_at IS NULL AND a.deleted_at IS NULL AND (?2 IS NULL OR r.anniversary_id=?2)\n"
      "AND (?3 IS NULL OR r.date>=?3) AND (?4 IS NULL OR r.date<=?4) ORDER BY r.date DESC,r.anniversary_id"));
  // An absent filter reaches SQL as NULL, which makes its "IS NULL OR" condition true for every
  // row.
  stmt.bind(1, owner).bind(2, anniversary_id).bind(3, start_date).bind(4, end_date);
  std::vector<AnniversaryRecordView> records;
  while (TRY(stmt.step())) records.push_back(TRY(anniversary_record_from_row(stmt)));
  return records;
}

}  // namespace tessoly::store
