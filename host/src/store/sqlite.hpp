#pragma once
// A thin RAII layer over SQLite in the Result style: connection with a small statement cache,
// statements with checked column reads, and a transaction guard that rolls back unless committed.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace tessoly::store {

class Connection;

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

  // Advances to the next row: true for a row, false when done.
  Result<bool> step();
  // Runs a statement that returns no rows (or ignores them); yields sqlite3_changes.
  Result<int> run();

  // Column reads check the storage class: a value of another type is an error, never converted.
  Result<std::string> text(int column) const;
  Result<std::optional<std::string>> optional_text(int column) const;
  Result<std::int64_t> int64(int column) const;
  Result<std::optional<std::int64_t>> optional_int64(int column) const;

 private:
  friend class Connection;
  Statement(Connection* owner, sqlite3_stmt* stmt, bool cached);
  std::string type_error(int column, const char* expected) const;

  Connection* owner_;
  sqlite3_stmt* stmt_;
  bool cached_;
  std::optional<std::string> bind_error_;
};

class Connection {
 public:
  // Opens read-write, creating the file, URI names allowed, without the per-connection mutex.
  static Result<Connection> open(const std::filesystem::path& path);

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Executes a batch of statements without results.
  Status exec(std::string_view sql);
  // A statement from the cache of up to 16, keyed by SQL text.
  Result<Statement> prepare(std::string_view sql);
  // A statement that bypasses the cache (for one-off statements).
  Result<Statement> prepare_uncached(std::string_view sql);

  bool in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }
  std::string error_text() const;
  sqlite3* raw() const { return db_; }

  // Holds the connection gate (store/connection_gate.hpp) until the connection is closed.
  void keep_gate(std::shared_lock<std::shared_mutex> hold) { gate_ = std::move(hold); }

  static constexpr std::size_t kStatementCacheSize = 16;

 private:
  friend class Statement;
  explicit Connection(sqlite3* db) : db_(db) {}
  void give_back(sqlite3_stmt* stmt);
  void close();

  struct CacheEntry {
    std::string sql;
    sqlite3_stmt* stmt;
    bool in_use;
    std::uint64_t last_used;
  };
  sqlite3* db_ = nullptr;
  std::vector<CacheEntry> cache_;
  std::uint64_t use_counter_ = 0;
  std::shared_lock<std::shared_mutex> gate_;  // released after close(), being the last member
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
  explicit Transaction(Connection* conn) : conn_(conn) {}
  Connection* conn_;
};

// SQLite's text for the most recent failure on the connection.
std::string db_error_text(const Connection& conn);

// Reads a single integer from the first row of a query.
Result<std::int64_t> query_int64(Connection& conn, std::string_view sql);

}  // namespace tessoly::store
