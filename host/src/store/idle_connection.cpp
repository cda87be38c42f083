/*
 * Keeps one process-wide slot: the wanted path, the connection and a pause count, all guarded by
 * one mutex. Keeping sets the path and opens it unless a pause is alive. A pause closes the
 * connection, and its end goes through reopen, which opens only at a count of zero with a path
 * still set.
 */
#include "store/idle_connection.hpp"

#include <filesystem>
#include <mutex>
#include <optional>

#include "store/database.hpp"

namespace tessoly::store {
namespace {

struct Idle {
  std::mutex mutex;
  std::optional<std::filesystem::path> path;  // set while the program wants one
  std::optional<Connection> conn;
  int pauses = 0;
};

Idle& idle() {
  static Idle state;
  return state;
}

// Opens the connection when one is wanted and nothing pauses it; a failure leaves none.
void reopen(Idle& state) {
  state.conn.reset();
  if (!state.path || state.pauses > 0) return;
  // The path stays set after a failed open, so the end of a later pause tries again.
  if (auto conn = open_db_at(*state.path)) state.conn.emplace(std::move(*conn));
}

}  // namespace

Status keep_idle_connection(const AppHandle& app) {
  const auto path = TRY(database_path(app));
  auto& state = idle();
  std::lock_guard lock(state.mutex);
  state.conn.reset();
  state.path = path;
  if (state.pauses > 0) return {};  // the last pause opens it
  auto conn = open_db_at(path);
  if (!conn) {
    // Without a path, the end of a later pause opens nothing after this reported failure.
    state.path.reset();
    return fail(conn.error());
  }
  state.conn.emplace(std::move(*conn));
  return {};
}

void drop_idle_connection() {
  auto& state = idle();
  std::lock_guard lock(state.mutex);
  state.path.reset();
  state.conn.reset();
}

bool has_idle_connection() {
  auto& state = idle();
  std::lock_guard lock(state.mutex);
  return state.conn.has_value();
}

IdleConnectionPause::IdleConnectionPause() {
  auto& state = idle();
  std::lock_guard lock(state.mutex);
  ++state.pauses;
  state.conn.reset();
}

IdleConnectionPause::~IdleConnectionPause() {
  auto& state = idle();
  std::lock_guard lock(state.mutex);
  --state.pauses;
  reopen(state);
}

}  // namespace tessoly::store
