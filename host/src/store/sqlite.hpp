#pragma once
// A thin RAII layer over SQLite in the Result style: connection with a small statement cache,
// statements with checked column reads, and a transaction guard that rolls back unless committed.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "store/connection_gate.hpp"

namespace tessoly::store {

class Connection;

// A failed statement: SQLite's text, which is what replies show, with its extended result code
// kept beside it for a caller that must tell one failure from another (never by the English text).
// It converts to the text, so TRY and fail() carry on exactly the words they carried before.
struct DbError {
  int code = SQLITE_ERROR;
  std::string text;

  bool is_constraint() const { return (code & 0xff) == SQLITE_CONSTRAINT; }
  // A UNIQUE index or a PRIMARY KEY refused the row.
  bool is_unique_violation() const { return code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY; }

  operator std::string() const& { return text; }
  operator std::string() && { return std::move(text); }
  friend std::ostream& operator<<(std::ostream& out, const DbError& error) { return out << error.text; }
};

template <typename T>
using DbResult = std::expected<T, DbError>;

// What a connection owns, kept at one address for the connection's life, so the statements and
// transactions that point at it stay valid when the Connection object is moved.
class ConnectionState {
 public:
  explicit ConnectionState(sqlite3* db) : db(db) {}
  ~ConnectionState();
  ConnectionState(const ConnectionState&) = delete;
  ConnectionState& operator=(const ConnectionState&) = delete;

  Status exec(std::string_view sql);
  std::string error_text() const;
  void give_back(sqlite3_stmt* stmt);

  struct CacheEntry {
    std::string sql;
    sqlite3_stmt* stmt;
    bool in_use;
    std::uint64_t last_used;
  };
  sqlite3* db;
  std::vector<CacheEntry> cache;
  std::uint64_t use_counter = 0;
  ConnectionGate gate;  // released after the connection is closed
};

// A prepared statement borrowed from its connection's cache; reset and returned on destruction.
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  ~Statement();

  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
  Statement& bind(int index, std::string_view value);
  Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, std::nullopt_t);
  Statement& bind(int index, const std::optional<std::string>& value);
  Statement& bind(int index, const std::optional<std::int64_t>& value);
  // Text that SQLite does not copy: it must stay unchanged until the statement's step or run.
  Statement& bind_unowned(int index, std::string_view value);
  Statement& bind_unowned(int index, const std::string& value) { return bind_unowned(index, std::string_view(value)); }
  Statement& bind_unowned(int index, std::optional<std::string_view> value);

  // Advances to the next row: true for a row, false when done.
  DbResult<bool> step();
  // Runs a statement that returns no rows (or ignores them); yields sqlite3_changes.
  DbResult<int> run();

  // Column reads check the storage class: a value of another type is an error, never converted.
  Result<std::string> text(int column) const;
  Result<std::optional<std::string>> optional_text(int column) const;
  Result<std::int64_t> int64(int column) const;
  Result<std::optional<std::int64_t>> optional_int64(int column) const;

 private:
  friend class Connection;
  Statement(ConnectionState* owner, sqlite3_stmt* stmt, bool cached);
  std::string type_error(int column, const char* expected) const;

  ConnectionState* owner_;
  sqlite3_stmt* stmt_;
  bool cached_;
  std::optional<DbError> bind_error_;
};

class Connection {
 public:
  // Opens read-write, creating the file, URI names allowed, without the per-connection mutex.
  static Result<Connection> open(const std::filesystem::path& path);

  Connection(Connection&& other) noexcept = default;
  Connection& operator=(Connection&& other) noexcept = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() = default;  // closing rolls back an open transaction

  // Executes a batch of statements without results.
  Status exec(std::string_view sql);
  // A statement from the cache of up to 16, keyed by SQL text.
  Result<Statement> prepare(std::string_view sql);
  // A statement that bypasses the cache (for one-off statements).
  Result<Statement> prepare_uncached(std::string_view sql);

  bool in_transaction() const { return state_ && sqlite3_get_autocommit(state_->db) == 0; }
  std::string error_text() const { return state_ ? state_->error_text() : "database is closed"; }
  sqlite3* raw() const { return state_ ? state_->db : nullptr; }

  // Holds the connection gate (store/connection_gate.hpp) until the connection is closed.
  void keep_gate(ConnectionGate hold) { state_->gate = std::move(hold); }

  static constexpr std::size_t kStatementCacheSize = 16;

 private:
  friend class Transaction;
  explicit Connection(sqlite3* db) : state_(std::make_unique<ConnectionState>(db)) {}

  std::unique_ptr<ConnectionState> state_;  // null only once moved from
};

// Rolls back on destruction unless committed. Write transactions begin IMMEDIATE so that a second
// writer waits on the busy timeout instead of failing at its first write after a read.
class Transaction {
 public:
  enum class Kind { Deferred, Immediate };
  static Result<Transaction> begin(Connection& conn, Kind kind = Kind::Immediate);

  Transaction(Transaction&& other) noexcept : conn_(other.conn_) { other.conn_ = nullptr; }
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();

  Status commit();

 private:
  explicit Transaction(ConnectionState* conn) : conn_(conn) {}
  ConnectionState* conn_;
};

// SQLite's text for the most recent failure on the connection.
std::string db_error_text(const Connection& conn);

// Reads a single integer from the first row of a query.
Result<std::int64_t> query_int64(Connection& conn, std::string_view sql);

}  // namespace tessoly::store
