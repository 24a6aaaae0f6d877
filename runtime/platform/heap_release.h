#pragma once
// Gives freed heap back to the system a moment after a burst of work (a fleet's tree
// taken in and stored). The allocator keeps up to 16 MiB of freed heap mapped (see
// heap_tuning.h) and never returns freed pieces from inside the heap by itself, so a
// client that once took in a large fleet kept the size of that peak.

#include <cstddef>
#include <functional>
#include <optional>

#include "runtime/clock/timer.h"

namespace wendrake {

class HeapRelease {
 public:
  // Long enough for the work that follows a burst (the screens' rebuilds) to be done.
  static constexpr Millis kSettle{2000};
  // Less than this lying free is not worth the walk over the heap.
  static constexpr std::size_t kWorthReleasing = std::size_t{4} << 20;
  // Released pages stay counted as free, so the figure alone cannot tell a heap just
  // released from one that is not: after a release, the next waits until as much again
  // lies free or this long has passed (the walk costs milliseconds on the UI thread).
  static constexpr Millis kSpacing{60'000};

  struct Probe {
    std::function<std::size_t()> freeBytes;  // freed and still mapped
    std::function<void()> release;
  };
  // The C library's own figures and release; a probe that does nothing where it is not glibc.
  static Probe systemProbe();

  explicit HeapRelease(Probe probe = systemProbe());

  // Releases once `kSettle` has passed (see kSpacing); a release already pending is
  // not put off, so a steady stream of bursts still releases now and then.
  void noteBurst();

 private:
  Probe probe_;
  Timer timer_;
  std::optional<Millis> lastRelease_;
  std::size_t freeAtRelease_ = 0;
};

}  // namespace wendrake
