#include "store/connection_gate.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "common/posix_io.hpp"

namespace tessoly::store {
namespace {

constexpr off_t kGateByte = 0;
constexpr off_t kTurnstileByte = 1;

using Clock = std::chrono::steady_clock;

Result<int> open_lock_file(const std::filesystem::path& database) {
  const auto path = connection_gate_path(database);
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(os_error_text(errno));
  return fd;
}

// Open-file-description locks belong to the open file, not to the process, so two connections
// of one process exclude each other like two processes do. True when set, false when another
// holder conflicts.
Result<bool> try_lock(int fd, short type, off_t byte) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  while (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EACCES) return false;
    return fail(os_error_text(errno));
  }
  return true;
}

void unlock(int fd, off_t byte) { (void)try_lock(fd, F_UNLCK, byte); }

// The kernel offers no timed wait for record locks, so the attempt is repeated with a growing
// pause until it succeeds or the deadline passes.
Result<bool> lock_before(int fd, short type, off_t byte, Clock::time_point deadline) {
  auto pause = std::chrono::milliseconds(1);
  while (true) {
    if (TRY(try_lock(fd, type, byte))) return true;
    const auto now = Clock::now();
    if (now >= deadline) return false;
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
}

}  // namespace

std::filesystem::path connection_gate_path(const std::filesystem::path& database) {
  return std::filesystem::path(database.native() + ".lock");
}

ConnectionGate& ConnectionGate::operator=(ConnectionGate&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = other.fd_;
    exclusive_ = other.exclusive_;
    other.fd_ = -1;
  }
  return *this;
}

void ConnectionGate::release() {
  if (fd_ >= 0) ::close(fd_);  // closing drops every lock of this open file
  fd_ = -1;
  exclusive_ = false;
}

Result<ConnectionGate> ConnectionGate::hold(const std::filesystem::path& database, std::chrono::milliseconds wait) {
  ConnectionGate gate(TRY(open_lock_file(database)));
  const auto deadline = Clock::now() + wait;
  // Passing the turnstile: it is held exclusively only while a restore waits or swaps.
  if (!TRY(lock_before(gate.fd_, F_RDLCK, kTurnstileByte, deadline))) return fail(kDataInUseMessage);
  const bool held = TRY(lock_before(gate.fd_, F_RDLCK, kGateByte, deadline));
  unlock(gate.fd_, kTurnstileByte);
  if (!held) return fail(kDataInUseMessage);
  return gate;
}

Result<std::optional<ConnectionGate>> ConnectionGate::try_close(const std::filesystem::path& database) {
  ConnectionGate gate(TRY(open_lock_file(database)));
  if (!TRY(try_lock(gate.fd_, F_WRLCK, kTurnstileByte)) || !TRY(try_lock(gate.fd_, F_WRLCK, kGateByte))) {
    return std::optional<ConnectionGate>();
  }
  gate.exclusive_ = true;
  return std::optional<ConnectionGate>(std::move(gate));
}

Status ConnectionGate::close_to_others(std::chrono::milliseconds wait) {
  if (fd_ < 0) return fail(kDataInUseMessage);
  if (exclusive_) return {};
  const auto deadline = Clock::now() + wait;
  if (!TRY(lock_before(fd_, F_WRLCK, kTurnstileByte, deadline))) return fail(kDataInUseMessage);
  // Converting the shared lock either succeeds whole or leaves it shared.
  const auto converted = lock_before(fd_, F_WRLCK, kGateByte, deadline);
  if (!converted || !*converted) {
    unlock(fd_, kTurnstileByte);
    return fail(converted ? std::string(kDataInUseMessage) : converted.error());
  }
  exclusive_ = true;
  return {};
}

}  // namespace tessoly::store
