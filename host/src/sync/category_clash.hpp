#pragma once
// Two live categories of one owner never share a name. When a received category would take the
// name of a live local one of another id, the two are one category: the one created first
// (`created_at`, then the id in byte order) stays, and the other is retired, a soft deletion that
// this installation journals as its own change, so the service and the other devices learn it.
// The rule depends only on the two records, so every device picks the same one whichever syncs
// first. Tasks and the remembered category that name a retired category move to its live namesake
// (`move_off_retired_categories`), journaled too.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "store/sqlite.hpp"

namespace tessoly::sync {

struct CategoryVersion {
  std::string id;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
};

// The owner's live category of that name other than `id`, if any.
Result<std::optional<CategoryVersion>> live_namesake(store::Connection& conn, std::string_view owner,
                                                     std::string_view name, std::string_view id);

// Whether `a` stays when it meets `b`.
bool category_stays(const CategoryVersion& a, const CategoryVersion& b);

// A time for this installation's retiring write that is later than the version it replaces.
std::int64_t retire_time(std::int64_t replaced_version_time);

// Soft-deletes the owner's category at `time` and journals it.
Status retire_category(store::Connection& conn, std::string_view owner, std::string_view id, std::int64_t time);

// Every task of the owner (removed ones included) and the remembered category that name a
// removed category with a live namesake take that namesake; each is journaled.
Status move_off_retired_categories(store::Connection& conn, std::string_view owner);

}  // namespace tessoly::sync
