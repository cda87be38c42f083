// The four answers to "does this task repeat?" side by side, over the inputs the header tables.
#include "store/repeat_rule.hpp"

#include <gtest/gtest.h>

#include "store/sqlite.hpp"

namespace tessoly::store {
namespace {

// Evaluates an SQL test against one rule text where its statement uses it: the save's test as a
// value (it sits in SET, reading `excluded.repeat_rule`), the others as a WHERE clause, where AND
// keeps json_extract from text that is not JSON.
enum class Used { as_value, in_where };

// The rule sits in a table column, as in `tasks`: SQLite computes a call on a bound constant once
// up front, before AND can keep it away.
bool sql_holds(Connection& conn, Used used, const char* test, const char* rule) {
  {
    auto store = conn.prepare("INSERT INTO rules (repeat_rule) VALUES (?1)");
    EXPECT_TRUE(store && store->bind(1, rule).run()) << "storing " << rule;
  }
  const std::string source = " FROM rules AS excluded";
  auto query = conn.prepare(used == Used::as_value ? "SELECT COALESCE((" + std::string(test) + "), 0) <> 0" + source
                                                   : "SELECT COUNT(*)" + source + " WHERE " + test);
  EXPECT_TRUE(query) << query.error();
  if (!query) return false;
  auto row = query->step();
  EXPECT_TRUE(row && *row) << (row ? "no row" : row.error().text) << " for " << rule;
  const bool holds = row && *row && query->int64(0).value() != 0;
  EXPECT_TRUE(conn.exec("DELETE FROM rules"));
  return holds;
}

TEST(RepeatRule, EveryPlaceAnswersAsTabled) {
  struct Case {
    const char* rule;
    bool save_repeats;
    bool migration_repeats;
    bool migration_one_off;
    bool roll_forward_one_off;
    bool non_repeating;
  };
  const Case cases[] = {
      {"{}", false, false, true, false, false},
      {"not json", false, false, false, false, false},
      {R"({"kind":null})", false, false, true, false, false},
      {R"({"kind":"none"})", false, false, true, true, true},
      {R"({"kind":"daily"})", true, true, false, false, false},
  };
  auto conn = Connection::open(":memory:");
  ASSERT_TRUE(conn) << conn.error();
  ASSERT_TRUE(conn->exec("CREATE TABLE rules (repeat_rule TEXT NOT NULL)"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    EXPECT_EQ(sql_holds(*conn, Used::as_value, kSaveRepeatsSql, c.rule), c.save_repeats);
    EXPECT_EQ(sql_holds(*conn, Used::in_where, kMigrationRepeatsSql, c.rule), c.migration_repeats);
    EXPECT_EQ(sql_holds(*conn, Used::in_where, kMigrationOneOffSql, c.rule), c.migration_one_off);
    EXPECT_EQ(sql_holds(*conn, Used::in_where, kRollForwardOneOffSql, c.rule), c.roll_forward_one_off);
    EXPECT_EQ(is_non_repeating(c.rule), c.non_repeating);
  }
}

TEST(IsNonRepeating, OnlyAnObjectWhoseKindIsNone) {
  struct Case {
    const char* text;
    bool non_repeating;
  };
  const Case cases[] = {
      {R"({"kind":"none"})", true},
      {R"({"kind":"none","interval":3,"weekdays":[1]})", true},
      {R"({"kind":"daily"})", false},
      {R"({"kind":"None"})", false},
      {R"({"kind":null})", false},
      {"{}", false},
      {"[]", false},
      {"", false},
      {"none", false},
      {R"("none")", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_non_repeating(c.text), c.non_repeating) << c.text;
}

}  // namespace
}  // namespace tessoly::store
