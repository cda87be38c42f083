#pragma once
// Where the database file lives and how a ready connection is obtained.
#include <filesystem>
#include <string>
#include <string_view>

#include "common/app_handle.hpp"
#include "common/result.hpp"
#include "store/sqlite.hpp"

namespace tessoly::store {

inline constexpr const char* kDatabaseFileName = "tessoly.sqlite3";
inline constexpr std::int64_t kSchemaVersion = 15;
inline constexpr int kBusyTimeoutMs = 5000;

// The path of "tessoly.sqlite3" in the application-data folder; the folder is created.
Result<std::filesystem::path> database_path(const AppHandle& app);

// A new connection with the settings applied and the schema at the current version.
Result<Connection> open_db(const AppHandle& app);

// Opens a connection on an explicit file and prepares it like open_db (used by restore and tools).
Result<Connection> open_db_at(const std::filesystem::path& path);

// Waits up to kBusyTimeoutMs for another connection's lock: every connection on the file sets it.
Status set_busy_timeout(Connection& conn);

// Busy timeout, then "PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;".
Status apply_connection_pragmas(Connection& conn);

Result<bool> table_exists(Connection& conn, std::string_view table);
// `table` must be one of the program's own table names, never outside input.
Result<bool> column_exists(Connection& conn, std::string_view table, std::string_view column);

Result<std::int64_t> read_user_version(Connection& conn);

// The four fixed messages.
std::string invalid_gregorian_date_error();
std::string invalid_photo_error();
std::string task_update_failed_error();
std::string task_save_failed_error();

}  // namespace tessoly::store
