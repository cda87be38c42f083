/*
 * Wraps SQLite so that failures come back as results and handles are released by destructors. A
 * connection hands out statements, mostly from a small cache. The caller chains binds, steps
 * through rows and reads columns, and the statement's destructor gives the handle back for reuse.
 * Statements and transactions hold a plain pointer to the connection's state, so they must be
 * destroyed before the connection is closed. A bind failure is remembered and surfaces at the next
 * step, which is why binds can be chained without checks.
 */
#include "store/sqlite.hpp"

#include <algorithm>

namespace tessoly::store {
namespace {

const char* storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

}  // namespace

// ---- Statement ----

Statement::Statement(ConnectionState* owner, sqlite3_stmt* stmt, bool cached) : owner_(owner), stmt_(stmt), cached_(cached) {}

// The null handle marks the source as moved from, so its destructor does not return or finalize
// the same statement a second time.
Statement::Statement(Statement&& other) noexcept
    : owner_(other.owner_), stmt_(other.stmt_), cached_(other.cached_), bind_error_(std::move(other.bind_error_)) {
  other.stmt_ = nullptr;
}

// A cached handle stays compiled and goes back to its entry; an uncached one has no other owner
// and is finalized here.
Statement::~Statement() {
  if (stmt_ == nullptr) return;
  if (cached_) {
    owner_->give_back(stmt_);
  } else {
    sqlite3_finalize(stmt_);
  }
}

namespace {
// Keeps the first failure only, and copies SQLite's code and text at once because a later call on
// the connection can overwrite them.
template <typename F>
void check_bind(std::optional<DbError>& error, sqlite3* db, F&& bind_call) {
  if (bind_call() != SQLITE_OK && !error) error = DbError{sqlite3_extended_errcode(db), sqlite3_errmsg(db)};
}
}  // namespace

Statement& Statement::bind(int index, std::int64_t value) {
  check_bind(bind_error_, owner_->db, [&] { return sqlite3_bind_int64(stmt_, index, value); });
  return *this;
}

// SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so a temporary string may be
// passed.
Statement& Statement::bind(int index, std::string_view value) {
  check_bind(bind_error_, owner_->db, [&] {
    return sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  });
  return *this;
}

// SQLITE_STATIC makes no copy: SQLite reads the caller's bytes when the statement runs.
Statement& Statement::bind_unowned(int index, std::string_view value) {
  check_bind(bind_error_, owner_->db, [&] {
    // A null pointer would bind NULL, not the empty text.
    return sqlite3_bind_text64(stmt_, index, value.data() == nullptr ? "" : value.data(), value.size(), SQLITE_STATIC,
                               SQLITE_UTF8);
  });
  return *this;
}

Statement& Statement::bind_unowned(int index, std::optional<std::string_view> value) {
  return value ? bind_unowned(index, *value) : bind(index, std::nullopt);
}

Statement& Statement::bind(int index, std::nullopt_t) {
  check_bind(bind_error_, owner_->db, [&] { return sqlite3_bind_null(stmt_, index); });
  return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& value) {
  return value ? bind(index, std::string_view(*value)) : bind(index, std::nullopt);
}

Statement& Statement::bind(int index, const std::optional<std::int64_t>& value) {
  return value ? bind(index, *value) : bind(index, std::nullopt);
}

// A remembered bind failure is returned before SQLite is called, so a statement with a missing or
// misplaced parameter never executes.
DbResult<bool> Statement::step() {
  if (bind_error_) return std::unexpected(*bind_error_);
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(DbError{sqlite3_extended_errcode(owner_->db), owner_->error_text()});
}

// Steps past any rows until done. The count is that of the connection's latest INSERT, UPDATE or
// DELETE, so after another kind of statement it still shows an earlier one.
DbResult<int> Statement::run() {
  while (true) {
    auto row = step();
    if (!row) return std::unexpected(std::move(row).error());
    if (!*row) return sqlite3_changes(owner_->db);
  }
}

std::string Statement::type_error(int column, const char* expected) const {
  const char* name = sqlite3_column_name(stmt_, column);
  return std::string("Invalid column type ") + storage_class_name(sqlite3_column_type(stmt_, column)) +
         " at index: " + std::to_string(column) + ", name: " + (name ? name : "") + " (expected " + expected + ")";
}

// The length comes from sqlite3_column_bytes, not from a terminator, so text with embedded zero
// bytes is kept whole. It is asked for after sqlite3_column_text, whose UTF-8 form it measures.
Result<std::string> Statement::text(int column) const {
  if (sqlite3_column_type(stmt_, column) != SQLITE_TEXT) return fail(type_error(column, "Text"));
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  return std::string(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

// Only NULL becomes an empty optional; an integer in the column is still an error.
Result<std::optional<std::string>> Statement::optional_text(int column) const {
  if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::optional<std::string>();
  return TRY(text(column));
}

Result<std::int64_t> Statement::int64(int column) const {
  if (sqlite3_column_type(stmt_, column) != SQLITE_INTEGER) return fail(type_error(column, "Integer"));
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, column));
}

Result<std::optional<std::int64_t>> Statement::optional_int64(int column) const {
  if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::optional<std::int64_t>();
  return TRY(int64(column));
}

// ---- Connection ----

ConnectionState::~ConnectionState() {
  // Cached statements are finalized first, since sqlite3_close_v2 keeps the database open while
  // any statement remains.
  for (auto& entry : cache) sqlite3_finalize(entry.stmt);
  cache.clear();
  // An open transaction is rolled back by closing.
  sqlite3_close_v2(db);
}

std::string ConnectionState::error_text() const { return sqlite3_errmsg(db); }

Status ConnectionState::exec(std::string_view sql) {
  // sqlite3_exec needs terminated text, which a string_view does not promise.
  const std::string text(sql);
  char* message = nullptr;
  if (sqlite3_exec(db, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string error = message ? message : error_text();
    sqlite3_free(message);
    return fail(error);
  }
  return {};
}

// Resetting ends the statement's read and clearing drops its values, so the next borrower of the
// same SQL starts with every parameter NULL.
void ConnectionState::give_back(sqlite3_stmt* stmt) {
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  for (auto& entry : cache) {
    if (entry.stmt == stmt) {
      entry.in_use = false;
      return;
    }
  }
  sqlite3_finalize(stmt);
}

Result<Connection> Connection::open(const std::filesystem::path& path) {
  // SQLite's memory statistics take a process-wide mutex at each of its allocations; nothing here
  // reads them. Only possible before SQLite starts, so a later call changes nothing.
  static const int no_memory_statistics = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  (void)no_memory_statistics;
  sqlite3* db = nullptr;
  // SQLITE_OPEN_NOMUTEX leaves locking to the callers: two threads must not use one connection at
  // the same time.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(path.string().c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open can still yield a handle that holds the message and must be closed. The text
    // is copied before closing frees it.
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return fail(message);
  }
  sqlite3_extended_result_codes(db, 0);
  return Connection(db);
}

Status Connection::exec(std::string_view sql) { return state_->exec(sql); }

Result<Statement> Connection::prepare_uncached(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(state_->db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
    return fail(error_text());
  }
  return Statement(state_.get(), stmt, false);
}

// Looks for an idle entry with exactly this SQL. If the only match is in use, the SQL is compiled
// again into a second entry, so nested uses of one query do not disturb each other.
Result<Statement> Connection::prepare(std::string_view sql) {
  auto& cache = state_->cache;
  const auto now = ++state_->use_counter;
  for (auto& entry : cache) {
    if (!entry.in_use && entry.sql == sql) {
      entry.in_use = true;
      entry.last_used = now;
      return Statement(state_.get(), entry.stmt, true);
    }
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(state_->db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                         nullptr) != SQLITE_OK) {
    return fail(error_text());
  }
  if (cache.size() >= kStatementCacheSize) {
    // Orders idle entries before busy ones, then by oldest use. With A busy at 3, B idle at 9 and
    // C idle at 5, C is evicted.
    auto victim = std::min_element(cache.begin(), cache.end(), [](const auto& a, const auto& b) {
      if (a.in_use != b.in_use) return !a.in_use;
      return a.last_used < b.last_used;
    });
    if (victim->in_use) return Statement(state_.get(), stmt, false);  // every slot busy: use it once
    sqlite3_finalize(victim->stmt);
    cache.erase(victim);
  }
  cache.push_back(ConnectionState::CacheEntry{std::string(sql), stmt, true, now});
  return Statement(state_.get(), stmt, true);
}

// ---- Transaction ----

Result<Transaction> Transaction::begin(Connection& conn, Kind kind) {
  TRY_VOID(conn.exec(kind == Kind::Immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED"));
  return Transaction(conn.state_.get());
}

Transaction::~Transaction() {
  // SQLite ends the transaction by itself after some errors; autocommit is then on again and there
  // is nothing to roll back.
  if (conn_ != nullptr && sqlite3_get_autocommit(conn_->db) == 0) {
    (void)conn_->exec("ROLLBACK");  // a failed rollback is ignored; closing the connection ends it
  }
}

Status Transaction::commit() {
  // A failed COMMIT (a deferred foreign key, say) leaves the transaction open: the destructor rolls it back.
  auto status = conn_->exec("COMMIT");
  // Only a successful commit disarms the destructor.
  if (status) conn_ = nullptr;
  return status;
}

std::string db_error_text(const Connection& conn) { return conn.error_text(); }

// An empty result is an error, and so is a first column that is NULL or not an integer.
Result<std::int64_t> query_int64(Connection& conn, std::string_view sql) {
  auto stmt = TRY(conn.prepare(sql));
  if (!TRY(stmt.step())) return fail("query returned no rows");
  return TRY(stmt.int64(0));
}

}  // namespace tessoly::store
