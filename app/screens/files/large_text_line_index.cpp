// The large text viewer's scan: newlines found with memchr, a checkpoint at the first
// line start after every 256 KiB.
#include <algorithm>
#include <cstring>

#include <QString>

#include "app/screens/files/large_text_file_viewer.h"

namespace wendrake {

// State is kept between calls, so a line or a gap may span two chunks and the chunk size does not
// change the result.
void LineIndex::feed(const char* data, qint64 length) {
  const char* p = data;
  const char* end = data + length;
  while (p < end) {
    const void* hit = std::memchr(p, '\n', static_cast<size_t>(end - p));
    if (!hit) {
      sinceCheckpoint_ += end - p;
      break;
    }
    const char* nl = static_cast<const char*>(hit);
    sinceCheckpoint_ += nl - p + 1;
    ++newlines_;
    if (sinceCheckpoint_ >= kLargeTextCheckpointGap) {
      // offset_ still holds this chunk's start, as it advances only after the loop: a newline at
      // index 9 of a chunk starting at 1048576 gives 1048586.
      checkpoints_.push_back({newlines_, offset_ + (nl - data) + 1});
      sinceCheckpoint_ = 0;
    }
    p = nl + 1;
  }
  offset_ += length;
}

int LineIndex::checkpointForLine(qint64 line) const {
  auto it = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), line,
                             [](qint64 l, const LineCheckpoint& c) { return l < c.line; });
  return std::max<int>(0, static_cast<int>(it - checkpoints_.begin()) - 1);
}

int largeTextGutterWidth(qint64 lineCount) {
  const int digits = static_cast<int>(QString::number(std::max<qint64>(lineCount, 0)).size());
  return std::clamp(digits, 2, 9) * 8 + 24;
}

}  // namespace wendrake
