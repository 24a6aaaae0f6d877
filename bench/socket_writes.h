#pragma once
// When this thread handed bytes to a socket, as the kernel saw the call: the C
// library's send, sendmsg and write are interposed for the benchmark program, so a
// socket written at once (a flushed send) and one written later by its event loop
// are timed the same way. Only the thread that started the log is recorded.
#include <chrono>
#include <cstdint>
#include <optional>

namespace wendrake::bench {

class SocketWriteLog {
 public:
  using Clock = std::chrono::steady_clock;

  // Records this thread's writes until the log is destroyed; one log at a time.
  SocketWriteLog();
  ~SocketWriteLog();
  SocketWriteLog(const SocketWriteLog&) = delete;
  SocketWriteLog& operator=(const SocketWriteLog&) = delete;

  void clear();
  // The end of the first write at or after `from` to a socket whose peer listens on
  // `peerPort` on this host.
  std::optional<Clock::time_point> firstTo(std::uint16_t peerPort, Clock::time_point from) const;
};

}  // namespace wendrake::bench
