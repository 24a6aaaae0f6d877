/*
 * Defines send, sendmsg and write in the program itself; each passes the call to the next
 * definition in the lookup order, then leaves a time and a descriptor in a fixed array. The array,
 * its count and the recording flag belong to the process, not to a log object, so a new log starts
 * by resetting the count. Peer ports are looked up only when firstTo reads the records.
 */
#include "socket_writes.h"

#include <array>
#include <atomic>

#include <dlfcn.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace wendrake::bench {
namespace {

struct WriteRecord {
  std::int64_t endNs;
  int fd;
};

// Fixed storage: a recorded call must not allocate (malloc may write, and the
// program's own allocator is no business of the log).
constexpr std::size_t kMaxRecords = 4096;
std::array<WriteRecord, kMaxRecords> records;
std::atomic<std::size_t> recordCount{0};
std::atomic<bool> recording{false};
pthread_t recorder;

std::int64_t nowNs() { return SocketWriteLog::Clock::now().time_since_epoch().count(); }

void note(int fd, long result) {
  // A failed call leaves at the first test, before anything could change errno. The flag is read
  // before recorder, which the constructor sets first.
  if (result <= 0 || !recording.load(std::memory_order_acquire) || !pthread_equal(pthread_self(), recorder)) return;
  const std::size_t at = recordCount.load(std::memory_order_relaxed);
  // When full, the earliest records stay and later ones are dropped until clear().
  if (at >= kMaxRecords) return;
  records[at] = WriteRecord{nowNs(), fd};
  // Stored after the record is filled, so a reader that acquires this count finds complete entries
  // below it.
  recordCount.store(at + 1, std::memory_order_release);
}

template <class Fn>
Fn nextSymbol(const char* name) {
  // RTLD_NEXT skips this program's own definition; finding that one would make the wrapper call
  // itself without end.
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

std::optional<std::uint16_t> peerPortOf(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  // Fails for pipes and files, which write() also serves; the empty result then matches no port.
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::nullopt;
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  return std::nullopt;
}

}  // namespace

SocketWriteLog::SocketWriteLog() {
  recorder = pthread_self();
  clear();
  recording.store(true, std::memory_order_release);
}

SocketWriteLog::~SocketWriteLog() { recording.store(false, std::memory_order_release); }

void SocketWriteLog::clear() { recordCount.store(0, std::memory_order_release); }

std::optional<SocketWriteLog::Clock::time_point> SocketWriteLog::firstTo(std::uint16_t peerPort,
                                                                         Clock::time_point from) const {
  const std::int64_t fromNs = from.time_since_epoch().count();
  const std::size_t n = recordCount.load(std::memory_order_acquire);
  for (std::size_t i = 0; i < n; ++i) {
    // The descriptor is resolved now, not when written, so the socket must still be open and
    // connected.
    if (records[i].endNs < fromNs || peerPortOf(records[i].fd) != peerPort) continue;
    return Clock::time_point(Clock::duration(records[i].endNs));
  }
  return std::nullopt;
}

}  // namespace wendrake::bench

// The interposed calls: each forwards to the C library's own and notes its end.
extern "C" {

ssize_t send(int fd, const void* data, size_t size, int flags) {
  static const auto real = wendrake::bench::nextSymbol<ssize_t (*)(int, const void*, size_t, int)>("send");
  const ssize_t result = real(fd, data, size, flags);
  wendrake::bench::note(fd, result);
  return result;
}

ssize_t sendmsg(int fd, const struct msghdr* message, int flags) {
  static const auto real = wendrake::bench::nextSymbol<ssize_t (*)(int, const struct msghdr*, int)>("sendmsg");
  const ssize_t result = real(fd, message, flags);
  wendrake::bench::note(fd, result);
  return result;
}

ssize_t write(int fd, const void* data, size_t size) {
  static const auto real = wendrake::bench::nextSymbol<ssize_t (*)(int, const void*, size_t)>("write");
  const ssize_t result = real(fd, data, size);
  wendrake::bench::note(fd, result);
  return result;
}

}  // extern "C"
