#pragma once
// A gate between the store's connections and a swap of the database file, shared by every process
// that uses the file (the program, a second window, the developer tools).
//
// On Linux a connection open across a rename keeps writing into the renamed-away file and those
// writes are lost, so every connection on the live file holds the gate shared for its lifetime and
// the swap holds it exclusively. The gate is a pair of open-file-description record locks on a
// lock file beside the database ("<database>.lock"): byte 0 is the gate itself; byte 1 is a
// turnstile that a restore takes first, so that new connections wait for it instead of keeping the
// gate busy forever. Every wait is bounded and ends with kDataInUseMessage.
#include <chrono>
#include <filesystem>
#include <optional>

#include "common/result.hpp"

namespace tessoly::store {

inline constexpr const char* kDataInUseMessage = "另一个Tessoly窗口正在使用本地数据，请稍后再试";
inline constexpr std::chrono::milliseconds kGateWait{10'000};

// "<database>.lock"; created owner-only and never removed.
std::filesystem::path connection_gate_path(const std::filesystem::path& database);

class ConnectionGate {
 public:
  ConnectionGate() = default;
  ConnectionGate(ConnectionGate&& other) noexcept : fd_(other.fd_), exclusive_(other.exclusive_) { other.fd_ = -1; }
  ConnectionGate& operator=(ConnectionGate&& other) noexcept;
  ConnectionGate(const ConnectionGate&) = delete;
  ConnectionGate& operator=(const ConnectionGate&) = delete;
  ~ConnectionGate() { release(); }

  // Holds the gate shared; waits while a restore of any process holds or awaits it exclusively.
  static Result<ConnectionGate> hold(const std::filesystem::path& database, std::chrono::milliseconds wait = kGateWait);

  // The gate exclusively, or nullopt at once when anyone holds it (the tidy-up at a first open).
  static Result<std::optional<ConnectionGate>> try_close(const std::filesystem::path& database);

  // Turns this shared hold into the exclusive one: bars new holders at once, then waits for the
  // current ones (of every process, this one's own other connections included) to close. On
  // failure the hold stays shared.
  Status close_to_others(std::chrono::milliseconds wait = kGateWait);

  bool held() const { return fd_ >= 0; }
  bool exclusive() const { return exclusive_; }
  void release();

 private:
  explicit ConnectionGate(int fd) : fd_(fd) {}
  int fd_ = -1;
  bool exclusive_ = false;
};

}  // namespace tessoly::store
