/*
 * Checks the whole-number percentage of done children, first on chosen edge cases and then against
 * SQLite's own ROUND for totals up to 400.
 */
#include "store/child_progress.hpp"

#include <gtest/gtest.h>

#include "store/sqlite.hpp"

namespace tessoly::store {
namespace {

struct ShareCase {
  const char* name;
  std::int64_t done;
  std::int64_t total;
  std::int64_t share;
};

// 23 of 40 is exactly 57.5 and must give 58. 199 of 200 is 99.5, which would round to 100, but 100
// is kept for all done. A total of 0 gives 0 without dividing.
TEST(ChildProgressShare, RoundsHalfAwayFromZeroAndCaps) {
  const ShareCase cases[] = {
      {"floating point would give 57", 23, 40, 58},
      {"floating point would give 14", 29, 200, 15},
      {"one third", 1, 3, 33},
      {"two thirds", 2, 3, 67},
      {"12.5 rounds up", 1, 8, 13},
      {"99.5 is capped at 99", 199, 200, 99},
      {"all done", 3, 3, 100},
      {"none done", 0, 4, 0},
      {"no children", 0, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(child_progress_share(c.done, c.total), c.share) << c.name;
  }
}

TEST(ChildProgressShare, AgreesWithSqliteRoundBelowAllDone) {
  auto conn = Connection::open(":memory:");
  ASSERT_TRUE(conn) << conn.error();
  for (std::int64_t total = 1; total <= 400; ++total) {
    // done stops short of total because the query caps at 99, while a finished set gives 100.
    for (std::int64_t done = 0; done < total; ++done) {
      auto stmt = conn->prepare("SELECT MIN(99, CAST(ROUND(100.0 * ?1 / ?2) AS INTEGER))");
      ASSERT_TRUE(stmt);
      stmt->bind(1, done).bind(2, total);
      ASSERT_TRUE(*stmt->step());
      ASSERT_EQ(child_progress_share(done, total), *stmt->int64(0)) << done << " of " << total;
    }
  }
}

}  // namespace
}  // namespace tessoly::store
