#include "app/services/daemon/frame_reader.h"

namespace wendrake {

void FrameReader::add(const QByteArray& chunk) {
  if (chunk.isEmpty() || failed_ || disposed_) return;
  const AliveToken alive = alive_.token();
  if (buffer_.isEmpty()) {
    // Whole frames are cut straight from the chunk; only an unfinished frame's bytes
    // are kept, so most bytes are copied once, into their payload.
    qsizetype pos = 0;
    if (!consume(chunk.constData(), chunk.size(), pos, alive)) return;
    if (pos < chunk.size()) keepUnread(chunk.constData() + pos, chunk.size() - pos);
    return;
  }
  buffer_.append(chunk);
  qsizetype pos = 0;
  if (!consume(buffer_.constData(), buffer_.size(), pos, alive)) return;
  if (pos == buffer_.size()) {
    buffer_.clear();
  } else if (pos > 0) {
    // Header bytes are taken as soon as they are complete, so what is moved here is
    // at most the tail of one chunk, never a growing frame again and again.
    buffer_.remove(0, pos);
  }
  reserveForPendingFrame();
}

void FrameReader::keepUnread(const char* data, qsizetype size) {
  buffer_.clear();
  reserveForPendingFrame();
  buffer_.append(data, size);
}

void FrameReader::reserveForPendingFrame() {
  // One allocation for a large frame that arrives in many pieces.
  if (pendingLength_ && buffer_.capacity() < *pendingLength_) buffer_.reserve(static_cast<qsizetype>(*pendingLength_));
}

bool FrameReader::consume(const char* data, qsizetype size, qsizetype& pos, const AliveToken& alive) {
  while (true) {
    const qsizetype available = size - pos;
    if (!pendingVersion_) {
      if (available < 1) return true;
      const int version = static_cast<unsigned char>(data[pos]);
      if (version != kDaemonFrameVersion) {
        fail();
        versionErrors_.add(DaemonProtocolVersionMismatch{version, kDaemonFrameVersion});
        return false;
      }
      pendingVersion_ = version;
      ++pos;
      continue;
    }
    if (!pendingLength_) {
      if (available < 4) return true;
      const auto byte = [&](qsizetype i) { return static_cast<qint64>(static_cast<unsigned char>(data[pos + i])); };
      const qint64 length = (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
      pos += 4;
      if (length > maxPayload_) {
        fail();
        sizeErrors_.add(DaemonFrameTooLarge{length, maxPayload_});
        return false;
      }
      pendingLength_ = length;
      continue;
    }
    if (available < *pendingLength_) return true;
    const auto length = static_cast<qsizetype>(*pendingLength_);
    const QByteArray payload(data + pos, length);
    pos += length;
    pendingVersion_.reset();
    pendingLength_.reset();
    frames_.add(payload);
    // A listener may have destroyed, failed or disposed of the reader, which frees
    // the bytes `data` points into.
    if (!alive || failed_ || disposed_) return false;
  }
}

void FrameReader::fail() {
  failed_ = true;
  buffer_.clear();
  pendingVersion_.reset();
  pendingLength_.reset();
}

void FrameReader::dispose() {
  disposed_ = true;
  buffer_.clear();
}

}  // namespace wendrake
