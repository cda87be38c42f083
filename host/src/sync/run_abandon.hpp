#pragma once
// Sign-in and unbinding never wait behind a sync run stuck on the network. While one of them waits
// for the run lock, every request of a sync run stops within about a second (one not yet sent is
// not sent), so the run ends with kRunAbandonedMessage in its network phase, having written
// nothing, and the lock passes on. Runs queued behind the waiter are not touched.
#include <memory>

namespace tessoly::sync {

inline constexpr const char* kRunAbandonedMessage = "同步已中断，请稍后重试";

// Held by sign-in or unbinding from its call until it holds the lock (end(), or when dropped).
class RunsGiveWay {
 public:
  RunsGiveWay();
  ~RunsGiveWay();
  RunsGiveWay(const RunsGiveWay&) = delete;
  RunsGiveWay& operator=(const RunsGiveWay&) = delete;
  void end();

 private:
  bool waiting_ = true;
};

// Marks the requests made on this thread while it lives as a sync run's, which give way.
class RunRequests {
 public:
  RunRequests();
  ~RunRequests();
  RunRequests(const RunRequests&) = delete;
  RunRequests& operator=(const RunRequests&) = delete;
};

// Whether a request on this thread is to stop now.
bool request_gives_way();

}  // namespace tessoly::sync
