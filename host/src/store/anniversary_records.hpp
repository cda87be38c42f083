#pragma once
// The user's dated records of an anniversary's occurrences: how each day was spent and whether it
// was confirmed. A record keeps the anniversary's title, kind and date as first written.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/dates.hpp"
#include "common/result.hpp"
#include "store/records.hpp"
#include "store/sqlite.hpp"

namespace tessoly::store {

inline constexpr std::size_t kMaxRecordNotesChars = 2000;

// Whether `date` is an occurrence of an anniversary of `kind` dated `original`: a countdown has
// its one day; the other kinds recur yearly from their own date on, 29 February falling on
// 28 February in common years.
bool is_anniversary_occurrence(std::string_view kind, CivilDate original, CivilDate date);

// Creates or edits the record of one anniversary and date (today or earlier).
Result<AnniversaryRecordView> save_anniversary_record(Connection& conn, std::string_view owner,
                                                      const AnniversaryRecordInput& input);

// Live records of live anniversaries, newest date first, equal dates by anniversary id. Start and
// end go together; an absent filter matches everything.
Result<std::vector<AnniversaryRecordView>> list_anniversary_records(Connection& conn, std::string_view owner,
                                                                    const std::optional<std::string>& anniversary_id,
                                                                    const std::optional<std::string>& start_date,
                                                                    const std::optional<std::string>& end_date);

}  // namespace tessoly::store
