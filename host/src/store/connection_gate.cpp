#include "store/connection_gate.hpp"

namespace tessoly::store {
namespace {

std::shared_mutex& gate() {
  static std::shared_mutex mutex;
  return mutex;
}

}  // namespace

ConnectionGateHold hold_connection_gate() { return ConnectionGateHold(gate()); }

ConnectionGateClosed close_connection_gate() { return ConnectionGateClosed(gate()); }

}  // namespace tessoly::store
