#pragma once
// Process-wide allocator settings, applied once at start, before any thread runs.

namespace wendrake {

// Keeps buffers up to 1 MiB on the heap and up to 16 MiB of freed heap mapped: a file
// transfer builds each chunk's buffers (512 KiB and their copies) afresh, and glibc's
// defaults mapped and unmapped them per chunk, faulting every page in again (a 256 MiB
// upload took about four times as long). Does nothing where the C library is not glibc.
void tuneHeapForLargeBuffers();

}  // namespace wendrake
