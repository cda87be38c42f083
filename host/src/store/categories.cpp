/*
 * Saves, soft-deletes and lists an owner's categories, and checks category ids before use. Each
 * write runs in one transaction with its journal entry, and the owner is part of each statement's
 * condition, so another owner's category looks the same as a missing one. Removal also detaches
 * the category from tasks and forgets it as the last one used, so neither keeps pointing to a
 * deleted category.
 */
#include "store/categories.hpp"

#include <algorithm>
#include <array>

#include "common/clock.hpp"
#include "common/text.hpp"
#include "common/uuid.hpp"
#include "store/journal.hpp"

namespace tessoly::store {
namespace {

// The accepted icon names, matched exactly and with case; save_category refuses anything else.
constexpr std::array<std::string_view, 13> kCategoryIcons = {
    "tags",         "house", "briefcase-business", "book-open",    "heart-pulse", "users-round", "dumbbell",
    "wallet-cards", "plane", "utensils",           "shopping-bag", "target",      "lightbulb"};

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// "#1a2B3c" passes and "#fff" fails on its length. The size test must come first, since it makes
// reading the first character valid for empty input.
bool is_category_color(std::string_view color) {
  return color.size() == 7 && color[0] == '#' && std::all_of(color.begin() + 1, color.end(), is_hex_digit);
}

bool is_category_icon(std::string_view icon) {
  return std::find(kCategoryIcons.begin(), kCategoryIcons.end(), icon) != kCategoryIcons.end();
}

}  // namespace

// Takes the error by value so its text can be moved out. Conflicts on id are handled by the upsert
// itself, so a unique violation is reported as a duplicate name.
std::string category_save_error_text(DbError error) {
  if (error.is_unique_violation()) return "已存在同名分类";
  return std::move(error.text);
}

// The positions of list_categories' columns.
namespace view_column {
enum Column : int { id, name, color, icon, sort_order };
}  // namespace view_column

Result<CategoryView> category_view_from_row(const Statement& row) {
  using namespace view_column;
  CategoryView view;
  view.id = TRY(row.text(id));
  view.name = TRY(row.text(name));
  view.color = TRY(row.text(color));
  view.icon = TRY(row.text(icon));
  view.sort_order = TRY(row.int64(sort_order));
  return view;
}

Result<CategoryView> save_category(Connection& conn, std::string_view owner, const CategoryInput& input) {
  auto name = trim_unicode(input.name);
  if (name.empty() || scalar_count(name) > 20) return fail("分类名称需为 1 至 20 个字符");
  if (!is_category_color(input.color)) return fail("请选择有效的分类颜色");
  if (!is_category_icon(input.icon)) return fail("请选择有效的分类图标");

  const auto now = now_millis();
  // A supplied id does not have to exist: if no row has it, the upsert inserts a new category
  // under that id.
  const auto id = input.id ? *input.id : new_uuid_text();
  auto tx = TRY(Transaction::begin(conn));
  {
    // ?7 fills both times on insert, while the conflict branch sets only updated_at, so an edit
    // keeps the creation time.
    auto upsert = TRY(conn.prepare(
        "INSERT INTO categories (id, owner_id, name, color, icon, sort_order, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7)\n"
        "ON CONFLICT(id) DO UPDATE SET name = excluded.name, color = excluded.color, icon = excluded.icon, "
        "sort_order = excluded.sort_order, updated_at = excluded.updated_at "
        "WHERE categories.owner_id = excluded.owner_id AND categories.deleted_at IS NULL"));
    upsert.bind(1, id).bind(2, owner).bind(3, name).bind(4, input.color).bind(5, input.icon);
    upsert.bind(6, input.sort_order).bind(7, now);
    // Not wrapped in TRY, because the error must first pass through category_save_error_text to
    // get its readable message.
    auto changed = upsert.run();
    if (!changed) return fail(category_save_error_text(std::move(changed).error()));
    // Zero rows means the id belongs to another owner or to a removed category, so an edit cannot
    // bring a removed one back.
    if (*changed == 0) return fail("分类不存在或无权修改");
  }
  TRY_VOID(record_change(conn, owner, Entity::category, id, now));
  TRY_VOID(tx.commit());
  return CategoryView{id, std::move(name), input.color, input.icon, input.sort_order};
}

Status remove_category(Connection& conn, std::string_view owner, std::string_view id) {
  auto tx = TRY(Transaction::begin(conn));
  const auto now = now_millis();
  {
    auto remove = TRY(conn.prepare(
        "UPDATE categories SET deleted_at = ?3, updated_at = ?3\n"
        "WHERE id = ?1 AND owner_id = ?2 AND deleted_at IS NULL"));
    remove.bind(1, id).bind(2, owner).bind(3, now);
    // Stops a missing, foreign or already removed category before any task or setting is touched.
    if (TRY(remove.run()) == 0) return fail("分类不存在或无权删除");
  }
  TRY_VOID(record_change(conn, owner, Entity::category, id, now));
  // The values follow the placeholders in order: time, owner, category id. Tasks stay and only
  // lose their category.
  TRY(update_tasks_journaled(
      conn, owner, "UPDATE tasks SET category_id = NULL, updated_at = ?1 WHERE owner_id = ?2 AND category_id = ?3",
      {SqlValue(now), SqlValue(owner), SqlValue(id)}, now));
  // Declared outside the block so the count outlives the statement and can decide whether the
  // setting is journalled.
  int cleared = 0;
  {
    // Matching the value as well as the key leaves the setting alone when it names a different
    // category.
    auto forget = TRY(conn.prepare("DELETE FROM app_settings WHERE setting_key = ?1 AND setting_value = ?2"));
    forget.bind(1, std::string(kLastTaskCategoryKeyPrefix) + std::string(owner)).bind(2, id);
    cleared = TRY(forget.run());
  }
  if (cleared > 0) TRY_VOID(record_change(conn, owner, Entity::setting, kLastTaskCategorySetting, now));
  return tx.commit();
}

// Equal sort_order values fall back to the name, with ASCII letters compared without regard to
// case.
Result<std::vector<CategoryView>> list_categories(Connection& conn, std::string_view owner) {
  // In the order of view_column.
  auto query = TRY(conn.prepare(
      "SELECT id, name, color, icon, sort_order FROM categories WHERE owner_id = ?1 AND deleted_at IS NULL "
      "ORDER BY sort_order, name COLLATE NOCASE"));
  query.bind(1, owner);
  std::vector<CategoryView> views;
  while (TRY(query.step())) views.push_back(TRY(category_view_from_row(query)));
  return views;
}

Result<bool> is_live_category(Connection& conn, std::string_view owner, std::string_view id) {
  auto query = TRY(conn.prepare("SELECT 1 FROM categories WHERE id = ?1 AND owner_id = ?2 AND deleted_at IS NULL"));
  query.bind(1, id).bind(2, owner);
  // step reports whether a row was found, which is the whole answer; the selected 1 is never read.
  return TRY(query.step());
}

Result<std::optional<std::string>> category_usable(Connection& conn, std::string_view owner,
                                                   const std::optional<std::string>& id) {
  // A blank id means "no category" and succeeds, whereas a non-blank id that names no live
  // category is an error.
  if (!id || is_blank(*id)) return std::optional<std::string>();
  if (!TRY(is_live_category(conn, owner, *id))) return fail(kCategoryUnusableMessage);
  return id;
}

}  // namespace tessoly::store
