-- The schema of a freshly migrated database, as SQLite holds it in sqlite_master: the
-- migrations (store/migration_steps.cpp) are the source, this file the picture of where they end.
-- A test builds a fresh file and compares (whitespace aside); after a new migration step, replace
-- the statements below with what the test's failure prints.
--
-- Column order is the order the steps added them in; "categories" and "tasks" are quoted because
-- SQLite keeps the name as written when a step rebuilt the table under a new name.

PRAGMA user_version = 15;

CREATE TABLE anniversaries (
  id TEXT PRIMARY KEY,
  owner_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  kind TEXT NOT NULL CHECK(kind IN ('countdown', 'anniversary', 'birthday', 'holiday')),
  title TEXT NOT NULL,
  date TEXT NOT NULL,
  notes TEXT NOT NULL DEFAULT '',
  pinned INTEGER NOT NULL DEFAULT 0,
  theme TEXT NOT NULL DEFAULT 'sky',
  photos_json TEXT NOT NULL DEFAULT '[]',
  cover_index INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  deleted_at INTEGER,
  device_id TEXT NOT NULL DEFAULT ''
);

CREATE TABLE anniversary_records (
  anniversary_id TEXT NOT NULL REFERENCES anniversaries(id) ON DELETE CASCADE,
  owner_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  date TEXT NOT NULL,
  notes TEXT NOT NULL DEFAULT '',
  confirmed_at INTEGER,
  title TEXT NOT NULL,
  kind TEXT NOT NULL CHECK(kind IN ('countdown','anniversary','birthday','holiday')),
  original_date TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  deleted_at INTEGER,
  device_id TEXT NOT NULL DEFAULT '',
  PRIMARY KEY(anniversary_id, date)
);

CREATE TABLE app_settings (
  setting_key TEXT PRIMARY KEY,
  setting_value TEXT NOT NULL
);

CREATE TABLE "categories" (
  id TEXT PRIMARY KEY,
  owner_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  color TEXT NOT NULL,
  icon TEXT NOT NULL DEFAULT 'tags',
  sort_order INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  deleted_at INTEGER,
  device_id TEXT NOT NULL DEFAULT ''
);

CREATE TABLE sync_outbox (
  owner_id TEXT NOT NULL,
  entity TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  updated_at INTEGER NOT NULL,
  PRIMARY KEY (owner_id, entity, entity_id)
);

CREATE TABLE sync_refused_changes (
  owner_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  entity TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  updated_at INTEGER NOT NULL,
  deleted_at INTEGER,
  device_id TEXT NOT NULL,
  data TEXT NOT NULL,
  reason TEXT NOT NULL,
  refused_at INTEGER NOT NULL,
  PRIMARY KEY (owner_id, entity, entity_id)
);

CREATE TABLE "tasks" (
  id TEXT PRIMARY KEY,
  owner_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  category_id TEXT REFERENCES categories(id) ON DELETE SET NULL,
  planned_date TEXT,
  planned_time TEXT,
  status TEXT NOT NULL CHECK(status IN ('todo', 'done', 'failed')),
  notes TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL,
  completed_at INTEGER,
  updated_at INTEGER NOT NULL,
  planned_end_time TEXT,
  schedule_kind TEXT NOT NULL DEFAULT 'all_day',
  priority TEXT NOT NULL DEFAULT 'not_urgent_not_important',
  repeat_rule TEXT NOT NULL DEFAULT '{"kind":"none"}',
  occurrence_overrides TEXT NOT NULL DEFAULT '{}',
  parent_task_id TEXT REFERENCES "tasks"(id) ON DELETE CASCADE DEFERRABLE INITIALLY DEFERRED,
  reminder_offsets TEXT NOT NULL DEFAULT '[]',
  failure_reason TEXT,
  sort_order INTEGER NOT NULL DEFAULT 0,
  deleted_at INTEGER,
  device_id TEXT NOT NULL DEFAULT '',
  progress INTEGER NOT NULL DEFAULT 0 CHECK(progress BETWEEN 0 AND 100)
);

CREATE TABLE users (
  id TEXT PRIMARY KEY,
  username TEXT NOT NULL UNIQUE COLLATE NOCASE,
  password_hash TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  show_completed INTEGER NOT NULL DEFAULT 0 CHECK(show_completed IN (0, 1)),
  show_completed_all INTEGER NOT NULL DEFAULT 0 CHECK(show_completed_all IN (0, 1)),
  show_completed_week INTEGER NOT NULL DEFAULT 0 CHECK(show_completed_week IN (0, 1)),
  show_completed_month INTEGER NOT NULL DEFAULT 0 CHECK(show_completed_month IN (0, 1))
);

CREATE INDEX anniversaries_owner ON anniversaries(owner_id);

CREATE INDEX anniversary_records_owner_date ON anniversary_records(owner_id, date);

CREATE INDEX idx_anniversaries_owner_updated ON anniversaries(owner_id, updated_at);

CREATE INDEX idx_anniversary_records_owner_updated ON anniversary_records(owner_id, updated_at);

CREATE UNIQUE INDEX idx_categories_owner_live_name ON categories(owner_id, name) WHERE deleted_at IS NULL;

CREATE INDEX idx_categories_owner_sort ON categories(owner_id, sort_order);

CREATE INDEX idx_categories_owner_updated ON categories(owner_id, updated_at);

CREATE INDEX idx_tasks_owner_date ON tasks(owner_id, planned_date);

CREATE INDEX idx_tasks_owner_updated ON tasks(owner_id, updated_at);

CREATE INDEX idx_tasks_parent ON tasks(parent_task_id);
