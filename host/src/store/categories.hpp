#pragma once
// Categories: a user's named, coloured groups of tasks (synced, soft-deleted).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "store/records.hpp"
#include "store/sqlite.hpp"
#include "store/synced_settings.hpp"

namespace tessoly::store {

inline constexpr const char* kCategoryUnusableMessage = "所选分类不存在或无权使用";

Result<CategoryView> save_category(Connection& conn, std::string_view owner, const CategoryInput& input);
Status remove_category(Connection& conn, std::string_view owner, std::string_view id);
Result<std::vector<CategoryView>> list_categories(Connection& conn, std::string_view owner);

// Whether the id names a live (not removed) category of the owner.
Result<bool> is_live_category(Connection& conn, std::string_view owner, std::string_view id);

// None for an absent or blank id; the id (untrimmed) when it names a live category of the owner.
Result<std::optional<std::string>> category_usable(Connection& conn, std::string_view owner,
                                                   const std::optional<std::string>& id);

// A duplicate name becomes "已存在同名分类"; any other database text passes unchanged.
std::string category_save_error_text(DbError error);

// Columns: id, name, color, icon, sort_order.
Result<CategoryView> category_view_from_row(const Statement& row);

}  // namespace tessoly::store
