// Freed heap goes back a moment after a burst of work, once for a run of bursts, and
// only when enough lies free to be worth the walk.
#include "runtime/platform/heap_release.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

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

// Random schedules of bursts, waits and free figures (a release frees some of what
// lay free, a burst may free more). After every step: a release comes exactly when
// the settle after the first burst of a run ends, only when enough lies free, a minute
// after the last unless as much again lies free, and never fails to come when all of
// that holds.
TEST(HeapRelease, RandomSchedulesReleaseWhenAndOnlyWhenTheyShould) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  for (unsigned seed = 1; seed <= 24; ++seed) {
    std::mt19937 rng(seed);
    FakeClock clock;
    std::size_t free = 0;
    std::optional<Millis> releasedAt;
    std::size_t freeAtRelease = 0;
    int releases = 0;
    HeapRelease heap({.freeBytes = [&] { return free; },
                      .release = [&] {
                        ++releases;
                        releasedAt = clock.monotonic();
                        freeAtRelease = free;
                        free -= free * (rng() % 4) / 4;  // released pages may stay counted
                      }});
    std::optional<Millis> armedAt;  // the first burst of the run the pending release serves
    std::optional<Millis> modelReleasedAt;
    std::size_t modelFreeAtRelease = 0;
    int expected = 0;
    for (int step = 0; step < 300; ++step) {
      const auto trace = "seed " + std::to_string(seed) + " step " + std::to_string(step);
      const unsigned op = rng() % 3;
      if (op == 0) {
        free += (rng() % 6) * kMiB;
        heap.noteBurst();
        if (!armedAt) armedAt = clock.monotonic();
        continue;
      }
      if (op == 1) {
        free = (rng() % 12) * kMiB + rng() % kMiB;
        continue;
      }
      const Millis by{qint64(rng() % 3 == 0 ? rng() % 90'000 : rng() % 3'000)};
      const Millis end = clock.monotonic() + by;
      const std::size_t freeWhenDue = free;
      const int before = releases;
      clock.advance(by);
      if (armedAt && *armedAt + HeapRelease::kSettle <= end) {
        const Millis due = *armedAt + HeapRelease::kSettle;
        armedAt.reset();
        const bool worth = freeWhenDue >= HeapRelease::kWorthReleasing;
        const bool spaced = !modelReleasedAt || due - *modelReleasedAt >= HeapRelease::kSpacing ||
                            freeWhenDue >= modelFreeAtRelease + HeapRelease::kWorthReleasing;
        if (worth && spaced) {
          ++expected;
          ASSERT_EQ(releases, before + 1) << trace << ": no release when one was due";
          ASSERT_EQ(*releasedAt, due) << trace << ": released at another time than the settle's end";
          ASSERT_EQ(freeAtRelease, freeWhenDue) << trace;
          modelReleasedAt = due;
          modelFreeAtRelease = freeWhenDue;
        }
      }
      ASSERT_EQ(releases, expected) << trace << ": a release that was not due";
    }
  }
}

}  // namespace
}  // namespace wendrake
