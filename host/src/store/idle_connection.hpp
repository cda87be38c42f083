#pragma once
// One connection that the running program keeps open, and never uses, for its lifetime. The last
// connection to close a write-ahead-logged file checkpoints the log into the database file and
// syncs it, which costs a write command about 2 ms; with this one open, no command's close is the
// last. A restore closes it before it waits for the connection gate and opens it again after the
// swap (IdleConnectionPause).
#include "common/app_handle.hpp"
#include "common/result.hpp"

namespace tessoly::store {

// Opens the idle connection on the application's database, replacing an earlier one. On failure
// none is kept; the commands then report their own failures.
Status keep_idle_connection(const AppHandle& app);

// Closes it for good (at the program's end; the last close then checkpoints the log).
void drop_idle_connection();

// Whether an idle connection is open now.
bool has_idle_connection();

// While one of these lives, no idle connection is open; when the last one ends, the connection is
// opened again on whatever file then stands at its path. Create it before taking the gate
// exclusively and let it end after the gate is released.
class IdleConnectionPause {
 public:
  IdleConnectionPause();
  ~IdleConnectionPause();
  IdleConnectionPause(const IdleConnectionPause&) = delete;
  IdleConnectionPause& operator=(const IdleConnectionPause&) = delete;
};

}  // namespace tessoly::store
