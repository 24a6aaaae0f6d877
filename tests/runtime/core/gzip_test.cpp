/*
 * Checks gzip compression by round trip and by damaged input, then the microsecond wall time of
 * the fake and system clocks.
 */
#include <gtest/gtest.h>

#include "runtime/clock/fake_clock.h"
#include "runtime/core/gzip.h"

namespace wendrake {
namespace {

TEST(Gzip, RoundTripsWithTheStandardHeaderAndRefusesBrokenStreams) {
  QByteArray text;
  for (int i = 0; i < 5000; ++i) text += QByteArray::number(i) + ' ';
  const QByteArray packed = gzipCompress(text);
  // A gzip stream has at least a 10-byte header and an 8-byte trailer. The ASSERT also guards the
  // two index reads below.
  ASSERT_GE(packed.size(), 18);
  EXPECT_EQ(static_cast<unsigned char>(packed[0]), 0x1F);
  EXPECT_EQ(static_cast<unsigned char>(packed[1]), 0x8B);
  EXPECT_LT(packed.size(), text.size());
  EXPECT_EQ(gzipDecompress(packed), text);
  EXPECT_EQ(gzipDecompress(gzipCompress({})), QByteArray());
  // Cuts off the last four bytes, the stored length, so the stream is incomplete although all its
  // compressed data is there.
  EXPECT_EQ(gzipDecompress(packed.left(packed.size() - 4)), std::nullopt);
  EXPECT_EQ(gzipDecompress("not gzip"), std::nullopt);
  // The same stream is refused once a limit of 100 is given; the text is 23,890 bytes long.
  EXPECT_EQ(gzipDecompress(packed, 100), std::nullopt);
}

TEST(Clock, WallMicrosFollowTheFakeClockBelowAMillisecond) {
  FakeClock clock;
  const qint64 start = clock.wallMicros();
  EXPECT_EQ(start, FakeClock::kDefaultWallStart * 1000);
  clock.advanceMicros(1500);
  EXPECT_EQ(clock.wallMicros() - start, 1500);
  // 1500 microseconds show as 1 whole millisecond; the rest is kept, so another millisecond gives
  // 2500.
  EXPECT_EQ(clock.wallMillis() - FakeClock::kDefaultWallStart, 1);
  clock.advance(Millis(1));
  EXPECT_EQ(clock.wallMicros() - start, 2500);
  const qint64 system = Clock::system().wallMicros();
  EXPECT_NEAR(static_cast<double>(system / 1000), static_cast<double>(Clock::system().wallMillis()), 1000.0);
}

}  // namespace
}  // namespace wendrake
