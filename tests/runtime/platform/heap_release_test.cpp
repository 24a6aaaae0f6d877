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

  // Bursts that go on and on, freeing nothing more, release once a minute: the walk
  // is not repeated every two seconds over a heap whose released pages still count
  // as free.
  for (int i = 0; i < 240; ++i) {  // two minutes
    heap.noteBurst();
    clock.advance(Millis(500));
  }
  EXPECT_EQ(releases, 3) << "one release a minute while the bursts go on";

  free = HeapRelease::kWorthReleasing - 1;
  clock.advance(HeapRelease::kSpacing);
  heap.noteBurst();
  clock.advance(HeapRelease::kSettle);
  EXPECT_EQ(releases, 3) << "too little lay free to be worth it";
  free = HeapRelease::kWorthReleasing;
  heap.noteBurst();
  clock.advance(HeapRelease::kSettle);
  EXPECT_EQ(releases, 4) << "a skipped release does not hold the next one back";
  // As much again lying free releases at once, spacing or not.
  free = 2 * HeapRelease::kWorthReleasing;
  heap.noteBurst();
  clock.advance(HeapRelease::kSettle);
  EXPECT_EQ(releases, 5) << "a new burst's freed heap waited for the spacing";
}

}  // namespace
}  // namespace wendrake
