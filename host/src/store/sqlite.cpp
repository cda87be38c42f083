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

Statement::Statement(Connection* owner, sqlite3_stmt* stmt, bool cached) : owner_(owner), stmt_(stmt), cached_(cached) {}

Statement::Statement(Statement&& other) noexcept
    : owner_(other.owner_), stmt_(other.stmt_), cached_(other.cached_), bind_error_(std::move(other.bind_error_)) {
  other.stmt_ = nullptr;
}

Statement::~Statement() {
  if (stmt_ == nullptr) return;
  if (cached_) {
    owner_->give_back(stmt_);
  } else {
    sqlite3_finalize(stmt_);
  }
}

namespace {
template <typename F>
void check_bind(std::optional<std::string>& error, sqlite3* db, F&& bind_call) {
  if (bind_call() != SQLITE_OK && !error) error = sqlite3_errmsg(db);
}
}  // namespace

Statement& Statement::bind(int index, std::int64_t value) {
  check_bind(bind_error_, owner_->db_, [&] { return sqlite3_bind_int64(stmt_, index, value); });
  return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
  check_bind(bind_error_, owner_->db_, [&] {
    return sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  });
  return *this;
}

Statement& Statement::bind(int index, std::nullopt_t) {
  check_bind(bind_error_, owner_->db_, [&] { return sqlite3_bind_null(stmt_, index); });
  return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& value) {
  return value ? bind(index, std::string_view(*value)) : bind(index, std::nullopt);
}

Statement& Statement::bind(int index, const std::optional<std::int64_t>& value) {
  return value ? bind(index, *value) : bind(index, std::nullopt);
}

Result<bool> Statement::step() {
  if (bind_error_) return fail(*bind_error_);
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(owner_->error_text());
}

Result<int> Statement::run() {
  while (TRY(step())) {
  }
  return sqlite3_changes(owner_->db_);
}

std::string Statement::type_error(int column, const char* expected) const {
  const char* name = sqlite3_column_name(stmt_, column);
  return std::string("Invalid column type ") + storage_class_name(sqlite3_column_type(stmt_, column)) +
         " at index: " + std::to_string(column) + ", name: " + (name ? name : "") + " (expected " + expected + ")";
}

Result<std::string> Statement::text(int column) const {
  if (sqlite3_column_type(stmt_, column) != SQLITE_TEXT) return fail(type_error(column, "Text"));
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  return std::string(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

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

Result<Connection> Connection::open(const std::filesystem::path& path) {
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(path.string().c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return fail(message);
  }
  sqlite3_extended_result_codes(db, 0);
  return Connection(db);
}

Connection::Connection(Connection&& other) noexcept
    : db_(other.db_), cache_(std::move(other.cache_)), use_counter_(other.use_counter_), gate_(std::move(other.gate_)) {
  other.db_ = nullptr;
  other.cache_.clear();
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    close();
    db_ = other.db_;
    cache_ = std::move(other.cache_);
    use_counter_ = other.use_counter_;
    gate_ = std::move(other.gate_);
    other.db_ = nullptr;
    other.cache_.clear();
  }
  return *this;
}

Connection::~Connection() { close(); }

void Connection::close() {
  for (auto& entry : cache_) sqlite3_finalize(entry.stmt);
  cache_.clear();
  if (db_ != nullptr) {
    // An open transaction is rolled back by closing.
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
}

std::string Connection::error_text() const { return db_ ? sqlite3_errmsg(db_) : "database is closed"; }

Status Connection::exec(std::string_view sql) {
  const std::string text(sql);
  char* message = nullptr;
  if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string error = message ? message : error_text();
    sqlite3_free(message);
    return fail(error);
  }
  return {};
}

Result<Statement> Connection::prepare_uncached(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
    return fail(error_text());
  }
  return Statement(this, stmt, false);
}

Result<Statement> Connection::prepare(std::string_view sql) {
  ++use_counter_;
  for (auto& entry : cache_) {
    if (!entry.in_use && entry.sql == sql) {
      entry.in_use = true;
      entry.last_used = use_counter_;
      return Statement(this, entry.stmt, true);
    }
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) !=
      SQLITE_OK) {
    return fail(error_text());
  }
  if (cache_.size() >= kStatementCacheSize) {
    auto victim = std::min_element(cache_.begin(), cache_.end(), [](const CacheEntry& a, const CacheEntry& b) {
      if (a.in_use != b.in_use) return !a.in_use;
      return a.last_used < b.last_used;
    });
    if (victim->in_use) return Statement(this, stmt, false);  // every slot busy: use it once
    sqlite3_finalize(victim->stmt);
    cache_.erase(victim);
  }
  cache_.push_back(CacheEntry{std::string(sql), stmt, true, use_counter_});
  return Statement(this, stmt, true);
}

void Connection::give_back(sqlite3_stmt* stmt) {
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  for (auto& entry : cache_) {
    if (entry.stmt == stmt) {
      entry.in_use = false;
      return;
    }
  }
  sqlite3_finalize(stmt);
}

// ---- Transaction ----

Result<Transaction> Transaction::begin(Connection& conn, Kind kind) {
  TRY_VOID(conn.exec(kind == Kind::Immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED"));
  return Transaction(&conn);
}

Transaction::~Transaction() {
  if (conn_ != nullptr && conn_->in_transaction()) {
    (void)conn_->exec("ROLLBACK");  // a failed rollback is ignored; closing the connection ends it
  }
}

Status Transaction::commit() {
  // A failed COMMIT (a deferred foreign key, say) leaves the transaction open: the destructor rolls it back.
  auto status = conn_->exec("COMMIT");
  if (status) conn_ = nullptr;
  return status;
}

std::string db_error_text(const Connection& conn) { return conn.error_text(); }

Result<std::int64_t> query_int64(Connection& conn, std::string_view sql) {
  auto stmt = TRY(conn.prepare(sql));
  if (!TRY(stmt.step())) return fail("query returned no rows");
  return TRY(stmt.int64(0));
}

}  // namespace tessoly::store
