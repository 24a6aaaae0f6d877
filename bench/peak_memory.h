#pragma once
// Heap bytes in use, counted by this program's own malloc family (which forwards to
// the C library's), so a benchmark can report the peak a piece of work reached.
// Counting is on only from resetPeakMemory to the next peakMemorySinceReset.

#include <cstdint>

namespace wendrake::bench {

// Starts a measurement: the peak becomes what is in use now.
void resetPeakMemory();
// The highest number of bytes in use since resetPeakMemory, above what was in use
// then; ends the measurement.
std::int64_t peakMemorySinceReset();

}  // namespace wendrake::bench
