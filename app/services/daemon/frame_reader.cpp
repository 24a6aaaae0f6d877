#include "app/services/daemon/frame_reader.h"

#include <algorithm>
#include <cstring>

namespace wendrake {

void FrameReader::add(const QByteArray& chunk) {
  if (chunk.isEmpty() || failed_ || disposed_) return;
  const AliveToken alive = alive_.token();
  qsizetype pos = 0;
  // A frame begun in an earlier chunk takes only the bytes it still lacks; the rest of
  // the chunk is cut directly, so most bytes are copied once, into their payload.
  while (!buffer_.isEmpty() && pos < chunk.size()) {
    // Header bytes are taken as soon as they are complete: what is held is part of a
    // length (the version byte taken) or part of a payload.
    const qsizetype lacking = pendingLength_ ? static_cast<qsizetype>(*pendingLength_) - buffer_.size()
                                             : 4 - buffer_.size();
    const qsizetype take = std::min(lacking, chunk.size() - pos);
    buffer_.append(chunk.constData() + pos, take);
    pos += take;
    qsizetype used = 0;
    if (!consume(buffer_, used, alive)) return;
    if (used == buffer_.size()) {
      buffer_.clear();
    } else if (used > 0) {
      buffer_.remove(0, used);
    }
    reserveForPendingFrame();
  }
  if (pos == chunk.size()) return;
  if (!consume(chunk, pos, alive)) return;
  if (pos < chunk.size()) keepUnread(chunk.constData() + pos, chunk.size() - pos);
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

namespace {

qint64 frameLengthAt(const char* at) {
  const auto byte = [&](int i) { return static_cast<qint64>(static_cast<unsigned char>(at[i])); };
  return (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
}

// The payload bytes [offset, offset + length) of `buffer` as a byte array of their
// own that shares the buffer's storage; the byte after them must be a '\0', as a byte
// array's always is.
QByteArray sharedPayloadOf(const QByteArray& buffer, qsizetype offset, qsizetype length) {
  QByteArray payload = buffer;
  QByteArray::DataPointer& bytes = payload.data_ptr();
  bytes.ptr += offset;
  bytes.size = length;
  return payload;
}

}  // namespace

qsizetype FrameReader::endOfWholeFrames(const char* data, qsizetype size, qsizetype at) const {
  while (size - at >= kDaemonFrameHeaderBytes) {
    const qint64 length = frameLengthAt(data + at + 1);
    if (static_cast<unsigned char>(data[at]) != kDaemonFrameVersion || length > maxPayload_ ||
        size - at - kDaemonFrameHeaderBytes < length) {
      break;
    }
    at += kDaemonFrameHeaderBytes + static_cast<qsizetype>(length);
  }
  return at;
}

bool FrameReader::consume(const QByteArray& source, qsizetype& pos, const AliveToken& alive) {
  const char* const data = source.constData();
  const qsizetype size = source.size();
  // A listener may have destroyed, failed or disposed of the reader, which frees
  // the bytes `data` points into.
  const auto publish = [&](const QByteArray& payload) {
    frames_.add(payload);
    return alive && !failed_ && !disposed_;
  };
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
      const qint64 length = frameLengthAt(data + pos);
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
    pendingVersion_.reset();
    pendingLength_.reset();
    const qsizetype runEnd = endOfWholeFrames(data, size, pos + length);
    if (runEnd == pos + length) {
      // A frame that ends the chunk is published in the chunk's own storage (its
      // '\0' follows); raw data the caller owns is copied.
      const bool owned = const_cast<QByteArray&>(source).data_ptr().isMutable();
      const QByteArray payload =
          owned && runEnd == size ? sharedPayloadOf(source, pos, length) : QByteArray(data + pos, length);
      pos = runEnd;
      if (!publish(payload)) return false;
      continue;
    }
    // Several whole frames: their payloads are copied into one buffer, each followed
    // by a '\0', and published from it, so a chunk of many small frames costs one
    // allocation instead of one per frame.
    qsizetype packed = length + 1;
    for (qsizetype at = pos + length; at < runEnd;) {
      const auto next = static_cast<qsizetype>(frameLengthAt(data + at + 1));
      packed += next + 1;
      at += kDaemonFrameHeaderBytes + next;
    }
    QByteArray run(packed, Qt::Uninitialized);
    char* const out = run.data();
    std::memcpy(out, data + pos, static_cast<std::size_t>(length));
    out[length] = '\0';
    qsizetype written = length + 1;
    for (qsizetype at = pos + length; at < runEnd;) {
      const auto next = static_cast<qsizetype>(frameLengthAt(data + at + 1));
      std::memcpy(out + written, data + at + kDaemonFrameHeaderBytes, static_cast<std::size_t>(next));
      out[written + next] = '\0';
      written += next + 1;
      at += kDaemonFrameHeaderBytes + next;
    }
    // The lengths are read again from the headers, which stay put while the reader
    // lives and neither failed nor was disposed of: publish() ends the loop otherwise.
    // One byte array walks the run: a listener that keeps a payload copies it, and
    // the copy keeps its own start and size.
    const qsizetype firstEnd = pos + length;
    pos = runEnd;
    QByteArray payload = sharedPayloadOf(run, 0, length);
    if (!publish(payload)) return false;
    for (qsizetype at = firstEnd, offset = length + 1; at < runEnd;) {
      const auto next = static_cast<qsizetype>(frameLengthAt(data + at + 1));
      QByteArray::DataPointer& bytes = payload.data_ptr();
      bytes.ptr = out + offset;
      bytes.size = next;
      if (!publish(payload)) return false;
      offset += next + 1;
      at += kDaemonFrameHeaderBytes + next;
    }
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
