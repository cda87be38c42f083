#pragma once
// A process-wide gate between the store's connections and a swap of the database file.
// On Linux a connection open across a rename keeps writing into the renamed-away file and those
// writes are lost, so every connection on the live file holds the gate shared for its lifetime
// and the swap holds it exclusively: the swap waits for open connections to close, and new ones
// wait until the swap is over and then open the new file.
#include <mutex>
#include <shared_mutex>

namespace tessoly::store {

using ConnectionGateHold = std::shared_lock<std::shared_mutex>;
using ConnectionGateClosed = std::unique_lock<std::shared_mutex>;

// Blocks while the gate is closed. Keep the hold for as long as the connection lives.
ConnectionGateHold hold_connection_gate();

// Blocks until no connection of this process holds the gate. The caller must hold none itself
// (its own connections dropped), or it waits for itself forever.
ConnectionGateClosed close_connection_gate();

}  // namespace tessoly::store
