/*
 * Settles which of two same-named categories survives and moves references off the loser. The
 * comparison and the timestamp are pure decisions for the caller to act on; the two writing
 * functions change the store and journal what they changed. References can move only once the
 * loser is marked deleted and the survivor is live, since the shared query pairs rows by exactly
 * that state.
 */
#include "sync/category_clash.hpp"

#include <algorithm>
#include <limits>
#include <tuple>

#include "common/clock.hpp"
#include "store/journal.hpp"
#include "store/categories.hpp"

namespace tessoly::sync {
namespace {

// The owner's (?2) removed categories that have a live namesake, and that namesake's id.
constexpr const char* kRetiredWithNamesake =
    "SELECT gone.id AS gone_id, live.id AS live_id FROM categories AS gone JOIN categories AS live "
    "ON live.owner_id = gone.owner_id AND live.name = gone.name AND live.deleted_at IS NULL "
    "WHERE gone.owner_id = ?2 AND gone.deleted_at IS NOT NULL";

}  // namespace

Result<std::optional<CategoryVersion>> live_namesake(store::Connection& conn, std::string_view owner,
                                                     std::string_view name, std::string_view id) {
  auto query = TRY(conn.prepare(
      "SELECT id, created_at, updated_at FROM categories WHERE owner_id = ?1 AND name = ?2 AND deleted_at IS NULL "
      "AND id <> ?3"));
  query.bind(1, owner).bind(2, name).bind(3, id);
  if (!TRY(query.step())) return std::optional<CategoryVersion>();
  return std::optional<CategoryVersion>(CategoryVersion{TRY(query.text(0)), TRY(query.int64(1)), TRY(query.int64(2))});
}

// Strict order: with different ids exactly one of (a, b) and (b, a) is true. At equal `created_at`
// 100, id "a" stays over "b".
bool category_stays(const CategoryVersion& a, const CategoryVersion& b) {
  return std::tie(a.created_at, a.id) < std::tie(b.created_at, b.id);
}

// Guards against a local clock that runs behind: replacing version 5000 while the clock says 4000
// gives 5001, not 4000. The largest value is kept as it is, because adding 1 would overflow.
std::int64_t retire_time(std::int64_t replaced_version_time) {
  const std::int64_t after =
      replaced_version_time == std::numeric_limits<std::int64_t>::max() ? replaced_version_time : replaced_version_time + 1;
  return std::max(now_millis(), after);
}

// One `time` goes into the deletion mark, the version and the journal entry, so all three agree.
Status retire_category(store::Connection& conn, std::string_view owner, std::string_view id, std::int64_t time) {
  auto retire = TRY(conn.prepare(
      "UPDATE categories SET deleted_at = ?3, updated_at = ?3 WHERE id = ?1 AND owner_id = ?2"));
  retire.bind(1, id).bind(2, owner).bind(3, time);
  TRY(retire.run());
  return store::record_change(conn, owner, store::Entity::category, id, time);
}

Status move_off_retired_categories(store::Connection& conn, std::string_view owner) {
  const std::string retired = kRetiredWithNamesake;
  {
    // The common case, without a pass over the owner's tasks.
    auto any = TRY(conn.prepare("SELECT EXISTS(" + retired + ")"));
    // The shared query names the owner as ?2, so every statement embedding it must bind the owner
    // there, even this one, which has no ?1.
    any.bind(2, owner);
    TRY(any.step());
    if (TRY(any.int64(0)) == 0) return {};
  }
  const auto now = now_millis();
  // A retired category without a live namesake is not in the subquery, so its tasks keep their
  // category.
  TRY(store::update_tasks_journaled(
      conn, owner,
      "UPDATE tasks SET category_id = (SELECT live_id FROM (" + retired + ") WHERE gone_id = tasks.category_id), "
      "updated_at = ?1 WHERE owner_id = ?2 AND category_id IN (SELECT gone_id FROM (" + retired + "))",
      {store::SqlValue(now), store::SqlValue(owner)}, now));
  auto remembered = TRY(conn.prepare(
      "UPDATE app_settings SET setting_value = (SELECT live_id FROM (" + retired + ") WHERE gone_id = setting_value) "
      "WHERE setting_key = ?1 AND setting_value IN (SELECT gone_id FROM (" + retired + "))"));
  remembered.bind(1, std::string(store::kLastTaskCategoryKeyPrefix) + std::string(owner)).bind(2, owner);
  // Journaled only when a row really changed; a remembered category that was not retired leaves no
  // entry.
  if (TRY(remembered.run()) > 0) {
    TRY_VOID(store::record_change(conn, owner, store::Entity::setting, store::kLastTaskCategorySetting, now));
  }
  return {};
}

}  // namespace tessoly::sync
