/*
 * Fixes the store's clock and supplies an input that can be saved as it stands, so a test changes
 * only what it is about.
 */
#pragma once
// The store fixture at 2024-06-15 12:00 UTC, for the anniversary store tests.
#include <cstdint>
#include <string>

#include "store/records.hpp"
#include "support/store_fixture.hpp"

namespace tessoly::testing {

class AnniversaryStoreTest : public StoreTest {
 protected:
  static constexpr std::int64_t kNoon = 1'718'452'800'000;  // 2024-06-15 12:00 UTC
  static constexpr const char* kToday = "2024-06-15";

  AnniversaryStoreTest() : StoreTest(kNoon) {}

  static store::AnniversaryInput input(std::string kind = "anniversary", std::string date = "2020-05-01") {
    store::AnniversaryInput in;
    in.kind = std::move(kind);
    in.title = "Wedding";
    in.date = std::move(date);
    in.notes = "";
    in.theme = "sky";
    return in;
  }

  // Returns the number as text, so compare with "1". Rows marked as removed are counted too.
  std::string count(const std::string& table) { return one_value(db(), "SELECT count(*) FROM " + table); }
};

}  // namespace tessoly::testing
