#pragma once
// Does this task repeat? Four places ask, and each treats a rule it cannot read in its own way on
// purpose: saving and the migrations count a missing or null kind as "none", so only a plain
// repeating kind resets a task; the roll-forward and the C++ guards accept only an exact "none",
// so a doubtful rule is never moved to today nor treated as a one-off. Keep them together, and
// change one with the others in view (repeat_rule_test.cpp runs them all over these inputs):
//
//   rule text          save repeats  migration repeats  migration one-off  roll-forward one-off  is_non_repeating
//   {}                 no            no                 yes                no                    false
//   text not JSON      no            no                 no                 no                    false
//   {"kind":null}      no            no                 yes                no                    false
//   {"kind":"none"}    no            no                 yes                yes                   true
//   {"kind":"daily"}   yes           yes                no                 no                    false
#include <string_view>

namespace tessoly::store {

// The task save's test of the newly saved rule (`excluded.repeat_rule`); CASE keeps json_extract
// away from text that is not JSON.
inline constexpr const char* kSaveRepeatsSql =
    "CASE WHEN json_valid(excluded.repeat_rule) = 1 THEN COALESCE(json_extract(excluded.repeat_rule, "
    "'$.kind'), 'none') <> 'none' ELSE 0 END";

// Schema steps 5 and 13: which rows' done state moves into their occurrence overrides.
inline constexpr const char* kMigrationRepeatsSql =
    "json_valid(repeat_rule) = 1 AND COALESCE(json_extract(repeat_rule, '$.kind'), 'none') <> 'none'";

// Schema step 14: which parents take their progress from their children.
inline constexpr const char* kMigrationOneOffSql =
    "json_valid(repeat_rule) = 1 AND COALESCE(json_extract(repeat_rule, '$.kind'), 'none') = 'none'";

// The listing's roll-forward of overdue tasks: only an exact "none" moves.
inline constexpr const char* kRollForwardOneOffSql =
    "json_valid(repeat_rule) = 1 AND json_extract(repeat_rule, '$.kind') = 'none'";

// The guards of progress and per-occurrence children: true only for a JSON object whose "kind" is
// the string "none".
bool is_non_repeating(std::string_view repeat_rule);

}  // namespace tessoly::store
