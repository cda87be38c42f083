#include "store/database.hpp"

#include <chrono>
#include <system_error>
#include <thread>

#include "common/posix_io.hpp"
#include "store/connection_gate.hpp"
#include "store/leftover_files.hpp"
#include "store/migrations.hpp"

namespace tessoly::store {

Result<std::filesystem::path> database_path(const AppHandle& app) {
  const auto folder = TRY(app.app_data_dir());
  TRY_VOID(create_private_directories(folder));  // user data: readable by its owner alone
  return folder / kDatabaseFileName;
}

Status set_busy_timeout(Connection& conn) {
  if (sqlite3_busy_timeout(conn.raw(), kBusyTimeoutMs) != SQLITE_OK) return fail(db_error_text(conn));
  return {};
}

Status apply_connection_pragmas(Connection& conn) {
  TRY_VOID(set_busy_timeout(conn));
  // Switching a new file to WAL upgrades a read lock to an exclusive one, and SQLite answers BUSY
  // at once (without its busy handler) when another connection reads meanwhile, as happens when
  // two connections open one fresh file together. Retry within the busy timeout.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  while (true) {
    auto status = conn.exec("PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;");
    if (status || sqlite3_errcode(conn.raw()) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline) {
      return status;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

Result<Connection> open_db_at(const std::filesystem::path& path) {
  TRY_VOID(recover_leftover_files_once(path));
  auto gate = TRY(ConnectionGate::hold(path));  // taken before the open: no swap while the file is open
  // SQLite would create the file for everyone to read; its "-wal" and "-shm" take the file's mode.
  TRY_VOID(create_private_file(path));
  auto conn = TRY(Connection::open(path));
  conn.keep_gate(std::move(gate));
  // migrate_schema refuses a newer file before its journal-mode switch can rewrite the header,
  // then applies the connection settings and runs the missing steps.
  TRY_VOID(migrate_schema(conn));
  return conn;
}

Result<Connection> open_db(const AppHandle& app) {
  const auto path = TRY(database_path(app));
  return open_db_at(path);
}

Result<bool> table_exists(Connection& conn, std::string_view table) {
  auto stmt = TRY(conn.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1"));
  stmt.bind(1, table);
  return TRY(stmt.step());
}

Result<bool> column_exists(Connection& conn, std::string_view table, std::string_view column) {
  auto stmt = TRY(conn.prepare_uncached("PRAGMA table_info(" + std::string(table) + ")"));
  while (TRY(stmt.step())) {
    if (TRY(stmt.text(1)) == column) return true;
  }
  return false;
}

Result<std::int64_t> read_user_version(Connection& conn) { return query_int64(conn, "PRAGMA user_version"); }

std::string invalid_gregorian_date_error() { return "请选择有效的公历日期"; }
std::string invalid_photo_error() { return "照片无效或尺寸超过 1280px"; }
std::string task_update_failed_error() { return "事项修改失败"; }
std::string task_save_failed_error() { return "事项保存失败"; }

}  // namespace tessoly::store
