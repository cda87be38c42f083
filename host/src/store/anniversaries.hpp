#pragma once
// Anniversaries of one owner: read, list, save with every field and photo checked, pin, remove.
// Every write stamps the device id and journals the change in the same transaction.
#include <string>
#include <string_view>
#include <vector>

#include "common/dates.hpp"
#include "common/result.hpp"
#include "store/records.hpp"
#include "store/sqlite.hpp"

namespace tessoly::store {

inline constexpr std::size_t kMaxAnniversaryTitleChars = 120;
inline constexpr std::size_t kMaxAnniversaryNotesChars = 2000;
inline constexpr std::size_t kMaxAnniversaryPhotos = 4;

// A canonical "%Y-%m-%d" date between 1900-01-01 and 2100-12-31; shared by anniversaries and
// their records. Fails with "请选择有效的公历日期" or "日期范围为 1900 至 2100 年".
Result<CivilDate> parse_record_date(std::string_view text);

// The checked row with its photos; "纪念日不存在或无权查看" for anything missing or unreadable.
Result<AnniversaryDetail> get_anniversary(Connection& conn, std::string_view owner, std::string_view id);

// Without photos; a missing row is the database layer's "no row" text.
Result<AnniversarySummary> get_anniversary_summary(Connection& conn, std::string_view owner, std::string_view id);

// Oldest first, equal creation times by id.
Result<std::vector<AnniversarySummary>> list_anniversaries(Connection& conn, std::string_view owner);

// Creates (no id) or updates the owner's live anniversary; returns the row as stored.
Result<AnniversaryDetail> save_anniversary(Connection& conn, std::string_view owner, const AnniversaryInput& input);

Status pin_anniversary(Connection& conn, std::string_view owner, std::string_view id, bool pinned);

// Soft-deletes the anniversary and all its live records at one instant.
Status remove_anniversary(Connection& conn, std::string_view owner, std::string_view id);

}  // namespace tessoly::store
