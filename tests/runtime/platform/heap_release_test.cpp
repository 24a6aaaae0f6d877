// Freed heap goes back a moment after a burst of work, once for a run of bursts, and
// only when enough lies free to be worth the walk.
#include "runtime/platform/heap_release.h"

#include <gtest/gtest.h>

#include "runtime/clock/fake_clock.h"

namespace wendrake {
namespace {

TEST(HeapRelease, ReleasesOnceAfterARunOfBurstsWhenEnoughLiesFree) {
  FakeClock clock;
  std::size_t free = HeapRelease::kWorthReleasing;
  int releases = 0;
  HeapRelease heap({.freeBytes = [&] { return free; }, .release = [&] { ++releases; }});

  heap.noteBurst();
  clock.advance(Millis(1500));
  heap.noteBurst();  // does not put the pending release off
  EXPECT_EQ(releases, 0);
  clock.advance(Millis(500));
  EXPECT_EQ(releases, 1) << "a run of bursts releases once, two seconds after the first";
  clock.advance(Millis(10'000));
  EXPECT_EQ(releases, 1) << "nothing more without another burst";

  // Bursts that go on and on still release every two seconds.
  for (int i = 0; i < 10; ++i) {
    heap.noteBurst();
    clock.advance(Millis(500));
  }
  EXPECT_EQ(releases, 3);

  free = HeapRelease::kWorthReleasing - 1;
  heap.noteBurst();
  clock.advance(HeapRelease::kSettle);
  EXPECT_EQ(releases, 3) << "too little lay free to be worth it";
}

}  // namespace
}  // namespace wendrake
