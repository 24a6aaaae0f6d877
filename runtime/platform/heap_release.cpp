#include "runtime/platform/heap_release.h"

#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace wendrake {

HeapRelease::Probe HeapRelease::systemProbe() {
#if defined(__GLIBC__)
  return {.freeBytes = [] { return static_cast<std::size_t>(mallinfo2().fordblks); },
          .release = [] { (void)malloc_trim(0); }};
#else
  return {.freeBytes = [] { return std::size_t{0}; }, .release = [] {}};
#endif
}

HeapRelease::HeapRelease(Probe probe) : probe_(std::move(probe)) {}

void HeapRelease::noteBurst() {
  if (timer_.isActive()) return;
  timer_.start(kSettle, [this] {
    if (!probe_.freeBytes || !probe_.release) return;
    const std::size_t free = probe_.freeBytes();
    if (free < kWorthReleasing) return;
    const Millis now = Clock::current().monotonic();
    const bool grown = !lastRelease_ || free >= freeAtRelease_ + kWorthReleasing;
    if (!grown && now - *lastRelease_ < kSpacing) return;
    lastRelease_ = now;
    freeAtRelease_ = free;
    probe_.release();
  });
}

}  // namespace wendrake
