#include "peak_memory.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);
}

namespace {

// Counting runs only between resetPeakMemory and peakMemorySinceReset: the atomics
// would otherwise tax every allocation of every other benchmark, and their baselines
// allocate far less than the code they are compared with. Within the window every
// free subtracts its block's size whenever it was allocated, so the delta is exact.
std::atomic<bool> gCounting{false};
std::atomic<std::int64_t> gInUse{0};
std::atomic<std::int64_t> gPeak{0};

void noteAllocated(void* block) {
  if (!block || !gCounting.load(std::memory_order_relaxed)) return;
  const std::int64_t now = gInUse.fetch_add(static_cast<std::int64_t>(malloc_usable_size(block))) +
                           static_cast<std::int64_t>(malloc_usable_size(block));
  std::int64_t peak = gPeak.load(std::memory_order_relaxed);
  while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {
  }
}

void noteFreed(void* block) {
  if (block && gCounting.load(std::memory_order_relaxed)) gInUse.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(block)));
}

}  // namespace

// Every allocation of the process, Qt's and the C++ runtime's included, passes here.
extern "C" {

void* malloc(std::size_t size) {
  void* block = __libc_malloc(size);
  noteAllocated(block);
  return block;
}

void* calloc(std::size_t count, std::size_t size) {
  void* block = __libc_calloc(count, size);
  noteAllocated(block);
  return block;
}

void* realloc(void* block, std::size_t size) {
  noteFreed(block);
  void* moved = __libc_realloc(block, size);
  // A failed realloc leaves the old block in place.
  noteAllocated(moved ? moved : (size == 0 ? nullptr : block));
  return moved;
}

void free(void* block) {
  noteFreed(block);
  __libc_free(block);
}

void* memalign(std::size_t alignment, std::size_t size) {
  void* block = __libc_memalign(alignment, size);
  noteAllocated(block);
  return block;
}

void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }

int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* block = memalign(alignment, size);
  if (!block && size != 0) return ENOMEM;
  *out = block;
  return 0;
}

void* valloc(std::size_t size) { return memalign(4096, size); }

}  // extern "C"

namespace wendrake::bench {

void resetPeakMemory() {
  gCounting.store(false);
  gInUse.store(0);
  gPeak.store(0);
  gCounting.store(true);
}

std::int64_t peakMemorySinceReset() {
  gCounting.store(false);
  return gPeak.load();
}

}  // namespace wendrake::bench
