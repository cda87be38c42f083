/*
 * Moves the database schema forward one numbered version at a time, creating or rebuilding tables
 * and, where the meaning of stored data changed, rewriting rows. The steps share nothing but the
 * connection and build on each other's columns, so they have to run in order: step 7 copies the
 * columns of steps 2 and 4, and steps 13 to 15 need the `deleted_at` of step 12. Some steps look
 * for their columns first and tolerate finding them; others use plain ALTER or CREATE and fail on
 * a second run. A failing statement ends its step with that error, and no step opens a transaction
 * of its own.
 */
#include "store/migration_steps.hpp"

#include <string>
#include <vector>

#include "common/clock.hpp"
#include "common/json.hpp"
#include "common/json_writer.hpp"
#include "common/text.hpp"
#include "store/database.hpp"
#include "store/migrations.hpp"
#include "store/repeat_rule.hpp"

namespace tessoly::store {
namespace {

// An object is taken over unchanged; anything else, or text that is not JSON, becomes {}.
Json overrides_object(const std::string& text) {
  auto parsed = parse_json(text);
  if (parsed && parsed->is_object()) return std::move(*parsed);
  return Json::object();
}

// SQLite has no "ADD COLUMN IF NOT EXISTS", hence the lookup. Table, column and definition go into
// the SQL as they are, so pass constants only. A NOT NULL column needs a non-null default in its
// definition, or SQLite refuses to add it.
Status add_column_if_missing(Connection& conn, const char* table, const char* column, const std::string& definition) {
  if (TRY(column_exists(conn, table, column))) return {};
  return conn.exec(std::string("ALTER TABLE ") + table + " ADD COLUMN " + column + " " + definition + ";");
}

}  // namespace

Status migrate_to_v1(Connection& conn) {
  // A file from before the numbered steps keeps its categories in `tags`; step 3 renames that
  // table, so creating an empty `categories` here would make the rename fail and lose the data.
  const bool legacy_tags = TRY(table_exists(conn, "tags")) && !TRY(table_exists(conn, "categories"));
  // IF NOT EXISTS lets this step run on a file that already has these tables, leaving their rows
  // alone. NOCASE makes user names unique regardless of ASCII case: "Ann" and "ann" collide.
  std::string batch =
      "PRAGMA foreign_keys = ON;"
      "CREATE TABLE IF NOT EXISTS users ("
      " id TEXT PRIMARY KEY,"
      " username TEXT NOT NULL UNIQUE COLLATE NOCASE,"
      " password_hash TEXT NOT NULL,"
      " created_at INTEGER NOT NULL);"
      "CREATE TABLE IF NOT EXISTS app_settings ("
      " setting_key TEXT PRIMARY KEY,"
      " setting_value TEXT NOT NULL);";
  if (!legacy_tags) {
    batch +=
        "CREATE TABLE IF NOT EXISTS categories ("
        " id TEXT PRIMARY KEY,"
        " owner_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
        " name TEXT NOT NULL,"
        " color TEXT NOT NULL,"
        " icon TEXT NOT NULL DEFAULT 'tags',"
        " sort_order INTEGER NOT NULL DEFAULT 0,"
        " created_at INTEGER NOT NULL,"
        " updated_at INTEGER NOT NULL,"
        " UNIQUE(owner_id, name));";
  }
  // SQLite accepts a reference to a table that does not exist yet, so `tasks` can be created even
  // when `categories` is held back for the rename in step 3.
  batch +=
      "CREATE TABLE IF NOT EXISTS tasks ("
      " id TEXT PRIMARY KEY,"
      " owner_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
      " title TEXT NOT NULL,"
      " category_id TEXT REFERENCES categories(id) ON DELETE SET NULL,"
      " planned_date TEXT,"
      " planned_time TEXT,"
      " status TEXT NOT NULL CHECK(status IN ('todo', 'done')),"
      " notes TEXT NOT NULL DEFAULT '',"
      " created_at INTEGER NOT NULL,"
      " completed_at INTEGER,"
      " updated_at INTEGER NOT NULL);"
      "CREATE INDEX IF NOT EXISTS idx_tasks_owner_date ON tasks(owner_id, planned_date);";
  // Without the table this index could not be created; for a file with `tags`, step 3 makes it
  // after the rename.
  if (!legacy_tags) batch += "CREATE INDEX IF NOT EXISTS idx_categories_owner_sort ON categories(owner_id, sort_order);";
  return conn.exec(batch);
}

// The defaults fill the existing rows: they become all-day tasks that do not repeat.
// `parent_task_id` has no default, so existing tasks have NULL there and stay top-level.
Status migrate_to_v2(Connection& conn) {
  return conn.exec(
      "ALTER TABLE tasks ADD COLUMN planned_end_time TEXT;"
      "ALTER TABLE tasks ADD COLUMN schedule_kind TEXT NOT NULL DEFAULT 'all_day';"
      "ALTER TABLE tasks ADD COLUMN priority TEXT NOT NULL DEFAULT 'not_urgent_not_important';"
      "ALTER TABLE tasks ADD COLUMN repeat_rule TEXT NOT NULL DEFAULT '{\"kind\":\"none\"}';"
      "ALTER TABLE tasks ADD COLUMN occurrence_overrides TEXT NOT NULL DEFAULT '{}';"
      "ALTER TABLE tasks ADD COLUMN parent_task_id TEXT REFERENCES tasks(id) ON DELETE CASCADE;"
      "CREATE INDEX IF NOT EXISTS idx_tasks_parent ON tasks(parent_task_id);");
}

Status migrate_to_v3(Connection& conn) {
  if (TRY(table_exists(conn, "tags"))) {
    // An empty `categories` left by an earlier program's step 1 stands in the way of the rename.
    if (TRY(table_exists(conn, "categories")) && TRY(query_int64(conn, "SELECT COUNT(*) FROM categories")) == 0) {
      // Dropped only when empty. If both tables hold rows, the rename below fails on the taken
      // name and the step reports it, instead of discarding either table.
      TRY_VOID(conn.exec("DROP INDEX IF EXISTS idx_categories_owner_sort; DROP TABLE categories;"));
    }
    // A renamed table keeps its indexes under their old names, so the old one is dropped and
    // created again under the new name.
    TRY_VOID(conn.exec(
        "ALTER TABLE tags RENAME TO categories;"
        "DROP INDEX IF EXISTS idx_tags_owner_sort;"
        "CREATE INDEX IF NOT EXISTS idx_categories_owner_sort ON categories(owner_id, sort_order);"));
  }
  // Only a `tasks` table from the time of `tags` has this column; one created by step 1 already
  // has `category_id`.
  if (TRY(column_exists(conn, "tasks", "tag_id"))) {
    TRY_VOID(conn.exec("ALTER TABLE tasks RENAME COLUMN tag_id TO category_id;"));
  }
  // The `categories` table of step 1 already has the column, while a renamed `tags` table may lack
  // it. It must exist before the icon updates below.
  TRY_VOID(add_column_if_missing(conn, "categories", "icon", "TEXT NOT NULL DEFAULT 'tags'"));

  struct IconRule {
    std::vector<const char*> keywords;
    const char* icon;
  };
  static const std::vector<IconRule> kRules = {
      {{"工作"}, "briefcase-business"},
      {{"生活"}, "house"},
      {{"成长", "自增", "学习", "阅读"}, "book-open"},
      {{"健康"}, "heart-pulse"},
      {{"运动"}, "dumbbell"},
      {{"财务", "理财"}, "wallet-cards"},
      {{"家庭"}, "users-round"},
      {{"出行", "旅行"}, "plane"},
      {{"餐"}, "utensils"},
      {{"购物"}, "shopping-bag"},
      {{"目标"}, "target"},
      {{"灵感"}, "lightbulb"},
  };
  // Earlier rows win: each update only touches categories still on the default icon.
  for (const auto& rule : kRules) {
    for (const char* keyword : rule.keywords) {
      // A category named "工作学习" matches the first rule and gets "briefcase-business"; its icon is
      // then no longer 'tags', so the "学习" rule passes it by. A name that matches no keyword keeps
      // 'tags'.
      auto stmt = TRY(conn.prepare("UPDATE categories SET icon = ?1 WHERE icon = 'tags' AND name LIKE ?2"));
      stmt.bind(1, rule.icon).bind(2, std::string("%") + keyword + "%");
      TRY_VOID(stmt.run());
    }
  }
  return {};
}

// Existing tasks start with an empty JSON array.
Status migrate_to_v4(Connection& conn) {
  return add_column_if_missing(conn, "tasks", "reminder_offsets", "TEXT NOT NULL DEFAULT '[]'");
}

Status migrate_to_v5(Connection& conn) {
  if (!TRY(column_exists(conn, "tasks", "repeat_rule")) || !TRY(column_exists(conn, "tasks", "occurrence_overrides"))) {
    return {};
  }
  struct Row {
    std::string id, planned_date, overrides;
  };
  // All rows are read before the first update, since the updates change the `status` that the
  // query filters on.
  std::vector<Row> rows;
  {
    auto stmt = TRY(conn.prepare(std::string("SELECT id, planned_date, occurrence_overrides FROM tasks "
                                             "WHERE status = 'done' AND parent_task_id IS NULL AND planned_date IS NOT NULL AND ") +
                                 kMigrationRepeatsSql));
    while (TRY(stmt.step())) rows.push_back({TRY(stmt.text(0)), TRY(stmt.text(1)), TRY(stmt.text(2))});
  }
  for (const auto& row : rows) {
    Json overrides = overrides_object(row.overrides);
    // Indexing adds a null entry when the date is missing. The reference points into `overrides`,
    // so edits to `entry` are part of what is written back.
    Json& entry = overrides[row.planned_date];
    if (entry.is_null()) entry = Json::object();
    if (entry.is_object()) {
      // A status already recorded for the date wins, and the entry's other keys stay.
      if (!entry.contains("status")) entry["status"] = "done";
    } else {
      entry = Json{{"status", "done"}};
    }
    // `completed_at` is cleared because the task as a whole is open again; the completion now
    // lives in the override.
    auto stmt = TRY(conn.prepare(
        "UPDATE tasks SET status = 'todo', completed_at = NULL, occurrence_overrides = ?1, updated_at = ?2 WHERE id = ?3"));
    stmt.bind(1, dump_compact(overrides)).bind(2, now_millis()).bind(3, row.id);
    TRY_VOID(stmt.run());
  }
  return {};
}

Status migrate_to_v6(Connection& conn) {
  return add_column_if_missing(conn, "users", "show_completed",
                               "INTEGER NOT NULL DEFAULT 0 CHECK(show_completed IN (0, 1))");
}

// Rebuilds `tasks` so that `status` also admits 'failed', since SQLite cannot change a CHECK in
// place. Columns are copied by name, so a column missing from the lists would be lost with the old
// table.
Status migrate_to_v7(Connection& conn) {
  // The parent reference is deferred, so a subtask may be copied before its parent. It names
  // tasks_v7 and not the old table, so dropping `tasks` does not cascade into the copied subtasks.
  // The indexes go with the old table and are created again.
  TRY_VOID(conn.exec(
      "PRAGMA defer_foreign_keys = ON;"
      "CREATE TABLE tasks_v7 ("
      " id TEXT PRIMARY KEY,"
      " owner_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
      " title TEXT NOT NULL,"
      " category_id TEXT REFERENCES categories(id) ON DELETE SET NULL,"
      " planned_date TEXT,"
      " planned_time TEXT,"
      " status TEXT NOT NULL CHECK(status IN ('todo', 'done', 'failed')),"
      " notes TEXT NOT NULL DEFAULT '',"
      " created_at INTEGER NOT NULL,"
      " completed_at INTEGER,"
      " updated_at INTEGER NOT NULL,"
      " planned_end_time TEXT,"
      " schedule_kind TEXT NOT NULL DEFAULT 'all_day',"
      " priority TEXT NOT NULL DEFAULT 'not_urgent_not_important',"
      " repeat_rule TEXT NOT NULL DEFAULT '{\"kind\":\"none\"}',"
      " occurrence_overrides TEXT NOT NULL DEFAULT '{}',"
      " parent_task_id TEXT REFERENCES tasks_v7(id) ON DELETE CASCADE DEFERRABLE INITIALLY DEFERRED,"
      " reminder_offsets TEXT NOT NULL DEFAULT '[]',"
      " failure_reason TEXT);"
      "INSERT INTO tasks_v7 (id, owner_id, title, category_id, planned_date, planned_time, status, notes,"
      " created_at, completed_at, updated_at, planned_end_time, schedule_kind, priority, repeat_rule,"
      " occurrence_overrides, parent_task_id, reminder_offsets, failure_reason)"
      " SELECT id, owner_id, title, category_id, planned_date, planned_time, status, notes,"
      " created_at, completed_at, updated_at, planned_end_time, schedule_kind, priority, repeat_rule,"
      " occurrence_overrides, parent_task_id, reminder_offsets, NULL FROM tasks;"
      "DROP TABLE tasks;"
      "ALTER TABLE tasks_v7 RENAME TO tasks;"
      "CREATE INDEX idx_tasks_owner_date ON tasks(owner_id, planned_date);"
      "CREATE INDEX idx_tasks_parent ON tasks(parent_task_id);"));
  auto check = TRY(conn.prepare_uncached("PRAGMA foreign_key_check"));
  if (TRY(check.step())) return fail(kForeignKeyCheckMessage);
  return {};
}

Status migrate_to_v8(Connection& conn) {
  // One column stands for all three, as they are added in the same batch.
  if (!TRY(column_exists(conn, "users", "show_completed_all"))) {
    TRY_VOID(conn.exec(
        "ALTER TABLE users ADD COLUMN show_completed_all INTEGER NOT NULL DEFAULT 0 CHECK(show_completed_all IN (0, 1));"
        "ALTER TABLE users ADD COLUMN show_completed_week INTEGER NOT NULL DEFAULT 0 CHECK(show_completed_week IN (0, 1));"
        "ALTER TABLE users ADD COLUMN show_completed_month INTEGER NOT NULL DEFAULT 0 CHECK(show_completed_month IN (0, 1));"));
  }
  // The single switch becomes the starting value of three: a user with `show_completed` 1 gets 1,
  // 1 and 1. This needs the column from step 6.
  return conn.exec(
      "UPDATE users SET show_completed_all = show_completed, show_completed_week = show_completed,"
      " show_completed_month = show_completed;");
}

// A subtask's position is the number of siblings before it by creation time, with the id breaking
// ties so that no two share a place. Subtasks a, c and b created at 10, 20 and 20 get 0, 2 and 1.
// Top-level tasks keep 0.
Status migrate_to_v9(Connection& conn) {
  return conn.exec(
      "ALTER TABLE tasks ADD COLUMN sort_order INTEGER NOT NULL DEFAULT 0;"
      "UPDATE tasks SET sort_order = (SELECT COUNT(*) FROM tasks AS sibling"
      " WHERE sibling.owner_id = tasks.owner_id AND sibling.parent_task_id = tasks.parent_task_id"
      " AND (sibling.created_at < tasks.created_at OR (sibling.created_at = tasks.created_at AND sibling.id < tasks.id)))"
      " WHERE parent_task_id IS NOT NULL;");
}

// The four kinds are fixed by a CHECK that step 11 repeats for the records. A new kind means
// rebuilding both tables, as step 7 does for `tasks`.
Status migrate_to_v10(Connection& conn) {
  return conn.exec(
      "CREATE TABLE anniversaries ("
      " id TEXT PRIMARY KEY,"
      " owner_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
      " kind TEXT NOT NULL CHECK(kind IN ('countdown', 'anniversary', 'birthday', 'holiday')),"
      " title TEXT NOT NULL,"
      " date TEXT NOT NULL,"
      " notes TEXT NOT NULL DEFAULT '',"
      " pinned INTEGER NOT NULL DEFAULT 0,"
      " theme TEXT NOT NULL DEFAULT 'sky',"
      " photos_json TEXT NOT NULL DEFAULT '[]',"
      " cover_index INTEGER NOT NULL DEFAULT 0,"
      " created_at INTEGER NOT NULL,"
      " updated_at INTEGER NOT NULL);"
      "CREATE INDEX anniversaries_owner ON anniversaries(owner_id);");
}

// The primary key allows one record per anniversary and date, the same pair that forms the
// record's id in the journal. Deleting the anniversary's row deletes its records.
Status migrate_to_v11(Connection& conn) {
  return conn.exec(
      "CREATE TABLE anniversary_records ("
      " anniversary_id TEXT NOT NULL REFERENCES anniversaries(id) ON DELETE CASCADE,"
      " owner_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
      " date TEXT NOT NULL,"
      " notes TEXT NOT NULL DEFAULT '',"
      " confirmed_at INTEGER,"
      " title TEXT NOT NULL,"
      " kind TEXT NOT NULL CHECK(kind IN ('countdown','anniversary','birthday','holiday')),"
      " original_date TEXT NOT NULL,"
      " created_at INTEGER NOT NULL,"
      " updated_at INTEGER NOT NULL,"
      " PRIMARY KEY(anniversary_id, date));"
      "CREATE INDEX anniversary_records_owner_date ON anniversary_records(owner_id, date);");
}

Status migrate_to_v12(Connection& conn) {
  // A NULL `deleted_at` marks a live row, which is what the later steps filter on. Existing rows
  // get an empty `device_id`, as no device has stamped them yet.
  for (const char* table : {"categories", "tasks", "anniversaries", "anniversary_records"}) {
    TRY_VOID(add_column_if_missing(conn, table, "deleted_at", "INTEGER"));
    TRY_VOID(add_column_if_missing(conn, table, "device_id", "TEXT NOT NULL DEFAULT ''"));
  }
  // The primary key of `sync_outbox` is the conflict target of the journal's upsert; changing one
  // without the other breaks that statement.
  return conn.exec(
      "CREATE TABLE IF NOT EXISTS sync_outbox ("
      " owner_id TEXT NOT NULL,"
      " entity TEXT NOT NULL,"
      " entity_id TEXT NOT NULL,"
      " updated_at INTEGER NOT NULL,"
      " PRIMARY KEY (owner_id, entity, entity_id));"
      "CREATE INDEX IF NOT EXISTS idx_categories_owner_updated ON categories(owner_id, updated_at);"
      "CREATE INDEX IF NOT EXISTS idx_tasks_owner_updated ON tasks(owner_id, updated_at);"
      "CREATE INDEX IF NOT EXISTS idx_anniversaries_owner_updated ON anniversaries(owner_id, updated_at);"
      "CREATE INDEX IF NOT EXISTS idx_anniversary_records_owner_updated ON anniversary_records(owner_id, updated_at);");
}

// Records finished subtasks per date: their ids go into `childDoneIds` of the override for the
// parent's planned date. With done subtasks c1 and c2, an existing list ["c1", 7] becomes
// ["c1","c2"]. The subtask rows themselves are not changed.
Status migrate_to_v13(Connection& conn) {
  struct Row {
    std::string id, owner_id, planned_date, overrides;
  };
  std::vector<Row> rows;
  {
    auto stmt = TRY(conn.prepare(std::string("SELECT id, owner_id, planned_date, occurrence_overrides FROM tasks "
                                             "WHERE deleted_at IS NULL AND parent_task_id IS NULL AND planned_date IS NOT NULL AND ") +
                                 kMigrationRepeatsSql));
    while (TRY(stmt.step())) {
      rows.push_back({TRY(stmt.text(0)), TRY(stmt.text(1)), TRY(stmt.text(2)), TRY(stmt.text(3))});
    }
  }
  // Taken once, so all parents rewritten by this step carry the same time.
  const std::int64_t now = now_millis();
  for (const auto& row : rows) {
    // The query excludes NULL dates only; a blank text would otherwise become a key in the
    // overrides.
    if (is_blank(row.planned_date)) continue;
    std::vector<std::string> done_children;
    {
      // `sort_order` comes from step 9, so the ids are appended in the subtasks' own order.
      auto stmt = TRY(conn.prepare(
          "SELECT id FROM tasks WHERE owner_id = ?1 AND parent_task_id = ?2 AND status = 'done' AND deleted_at IS NULL "
          "ORDER BY sort_order, created_at, id"));
      stmt.bind(1, row.owner_id).bind(2, row.id);
      while (TRY(stmt.step())) done_children.push_back(TRY(stmt.text(0)));
    }
    // A parent without finished subtasks keeps its overrides and its `updated_at`.
    if (done_children.empty()) continue;

    Json overrides = overrides_object(row.overrides);
    Json& entry = overrides[row.planned_date];
    // Covers both a date that was missing, which indexing just added as null, and a stored value
    // of another type. An object keeps its other keys.
    if (!entry.is_object()) entry = Json::object();
    Json ids = Json::array();
    if (auto existing = entry.find("childDoneIds"); existing != entry.end() && existing->is_array()) {
      for (const auto& id : *existing) {
        if (id.is_string()) ids.push_back(id);
      }
    }
    for (const auto& child : done_children) {
      // Ids already listed keep their place, and none is added twice.
      if (std::find(ids.begin(), ids.end(), Json(child)) == ids.end()) ids.push_back(child);
    }
    entry["childDoneIds"] = std::move(ids);
    auto stmt = TRY(conn.prepare("UPDATE tasks SET occurrence_overrides = ?1, updated_at = ?2 WHERE id = ?3"));
    stmt.bind(1, dump_compact(overrides)).bind(2, now).bind(3, row.id);
    TRY_VOID(stmt.run());
  }
  return {};
}

// A done task gets 100. An open top-level task with live subtasks gets the share of done ones: 1
// of 3 is (200 + 3) / 6 = 33, and 1 of 8 is 208 / 16 = 13. With 3 of 3 the result is 100, which
// MIN lowers to 99, so 100 stays reserved for done tasks. EXISTS keeps out tasks without subtasks,
// whose division by zero would give NULL and break NOT NULL.
Status migrate_to_v14(Connection& conn) {
  // Returning here also skips the updates, so progress already stored is not recalculated.
  if (TRY(column_exists(conn, "tasks", "progress"))) return {};
  // Integer rounding, half away from zero: equal to ROUND(100.0 * done / total) for every count.
  return conn.exec(
      std::string("ALTER TABLE tasks ADD COLUMN progress INTEGER NOT NULL DEFAULT 0 CHECK(progress BETWEEN 0 AND 100);"
                  "UPDATE tasks SET progress = 100 WHERE deleted_at IS NULL AND status = 'done';"
                  "UPDATE tasks SET progress = (SELECT MIN(99, (200 * SUM(child.status = 'done') + COUNT(*)) / "
                  "(2 * COUNT(*)))"
                  "   FROM tasks AS child WHERE child.parent_task_id = tasks.id AND child.deleted_at IS NULL)"
                  " WHERE deleted_at IS NULL AND status = 'todo' AND parent_task_id IS NULL AND ") +
      kMigrationOneOffSql +
      " AND EXISTS (SELECT 1 FROM tasks AS child WHERE child.parent_task_id = tasks.id AND child.deleted_at IS NULL);");
}

// The copy cannot violate the new partial index, because the old constraint was stricter.
// Afterwards a removed "Work" and a live "Work" of one owner can coexist, but two live ones
// cannot. Ids are copied unchanged, so the tasks' references match again after the rename.
// `sync_refused_changes` holds at most one change per owner, entity and id.
Status migrate_to_v15(Connection& conn) {
  // Rebuilt without the table-wide UNIQUE(owner_id, name): only live names are unique, so a removed
  // category's name is free again, locally and for a category that arrives through sync. The runner
  // turns foreign keys off for this step, so dropping the old table leaves `tasks.category_id` alone.
  TRY_VOID(conn.exec(
      "CREATE TABLE categories_v15 ("
      " id TEXT PRIMARY KEY,"
      " owner_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
      " name TEXT NOT NULL,"
      " color TEXT NOT NULL,"
      " icon TEXT NOT NULL DEFAULT 'tags',"
      " sort_order INTEGER NOT NULL DEFAULT 0,"
      " created_at INTEGER NOT NULL,"
      " updated_at INTEGER NOT NULL,"
      " deleted_at INTEGER,"
      " device_id TEXT NOT NULL DEFAULT '');"
      "INSERT INTO categories_v15 (id, owner_id, name, color, icon, sort_order, created_at, updated_at, deleted_at, device_id)"
      " SELECT id, owner_id, name, color, icon, sort_order, created_at, updated_at, deleted_at, device_id FROM categories;"
      "DROP TABLE categories;"
      "ALTER TABLE categories_v15 RENAME TO categories;"
      "CREATE INDEX idx_categories_owner_sort ON categories(owner_id, sort_order);"
      "CREATE INDEX idx_categories_owner_updated ON categories(owner_id, updated_at);"
      "CREATE UNIQUE INDEX idx_categories_owner_live_name ON categories(owner_id, name) WHERE deleted_at IS NULL;"
      // Remote changes the store could not take, kept whole until a later version of the record applies.
      "CREATE TABLE sync_refused_changes ("
      " owner_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
      " entity TEXT NOT NULL,"
      " entity_id TEXT NOT NULL,"
      " updated_at INTEGER NOT NULL,"
      " deleted_at INTEGER,"
      " device_id TEXT NOT NULL,"
      " data TEXT NOT NULL,"
      " reason TEXT NOT NULL,"
      " refused_at INTEGER NOT NULL,"
      " PRIMARY KEY (owner_id, entity, entity_id));"));
  // With enforcement off during this step, this check is what finds a reference whose target row
  // is gone.
  auto check = TRY(conn.prepare_uncached("PRAGMA foreign_key_check"));
  if (TRY(check.step())) return fail(kForeignKeyCheckMessage);
  return {};
}

}  // namespace tessoly::store
