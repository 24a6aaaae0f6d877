#include "app/services/daemon/frame_reader.h"

#include <algorithm>
#include <cstring>

namespace wendrake {
namespace {

// A reader keeps its buffer and run storage between chunks up to this size; a socket
// read is at most 64 KiB, larger storage is given back after use.
constexpr qsizetype kFrameReaderKeptStorageBytes = 128 * 1024;
constexpr qsizetype kFrameReaderShortCopy = 64;
constexpr std::size_t kFrameReaderRunPayloadsAtFirst = 64;

}  // namespace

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
      emptyBuffer();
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
  // The buffer is empty here: add() cut every frame it held.
  reserveForPendingFrame();
  buffer_.append(data, size);
}

void FrameReader::emptyBuffer() {
  // The storage serves the next frame's bytes unless a kept payload shares it or it
  // is too large to hold on to.
  if (buffer_.isDetached() && buffer_.capacity() <= kFrameReaderKeptStorageBytes) {
    buffer_.resize(0);
  } else {
    buffer_ = QByteArray();
  }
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
    if (pos + length == size && const_cast<QByteArray&>(source).data_ptr().isMutable()) {
      // A frame that ends an owned chunk is published in the chunk's own storage (its
      // '\0' follows).
      const QByteArray payload = sharedPayloadOf(source, pos, length);
      pos = size;
      if (!publish(payload)) return false;
      continue;
    }
    if (!publishRun(data, size, pos, length, alive)) return false;
  }
}

bool FrameReader::publishRun(const char* data, qsizetype size, qsizetype& pos, qsizetype length,
                             const AliveToken& alive) {
  // The whole frames from here are copied in one walk into one storage, each payload
  // followed by a '\0', and published from it, so a chunk of many small frames costs
  // one copy of their bytes and, while listeners keep no payload, no allocation.
  // Copying while walking keeps each next header in cache (a separate walk over the
  // headers missed on every one). A payload and its '\0' never take more room than
  // its frame, so the rest of the chunk bounds the storage (and one byte more: the
  // first frame's header is behind `pos`). The members are taken for the run: a
  // listener may add() again.
  const qsizetype bound = size - pos + 1;
  QByteArray storage = std::move(runStorage_);
  if (storage.isDetached() && bound <= storage.capacity()) {
    storage.resize(bound);
  } else {
    storage = QByteArray(bound, Qt::Uninitialized);
  }
  std::vector<RunPayload> payloads = std::move(runPayloads_);
  payloads.clear();
  // Room for a chunk's worth of small frames at once rather than growing step by step.
  payloads.reserve(kFrameReaderRunPayloadsAtFirst);
  char* const out = storage.data();
  qsizetype written = 0;
  qsizetype at = pos;
  while (true) {
    if (length <= kFrameReaderShortCopy && size - at >= kFrameReaderShortCopy &&
        bound - written >= kFrameReaderShortCopy) {
      // Short payloads (acknowledgements, pongs) as one fixed block, which beats a
      // call for a few bytes; the bytes beyond the payload land where the next
      // payloads go or in the unused end of the storage.
      std::memcpy(out + written, data + at, static_cast<std::size_t>(kFrameReaderShortCopy));
    } else {
      std::memcpy(out + written, data + at, static_cast<std::size_t>(length));
    }
    out[written + length] = '\0';
    payloads.push_back({written, length});
    written += length + 1;
    at += length;
    if (size - at < kDaemonFrameHeaderBytes) break;
    const qint64 next = frameLengthAt(data + at + 1);
    if (static_cast<unsigned char>(data[at]) != kDaemonFrameVersion || next > maxPayload_ ||
        size - at - kDaemonFrameHeaderBytes < next) {
      break;
    }
    at += kDaemonFrameHeaderBytes;
    length = static_cast<qsizetype>(next);
  }
  pos = at;
  storage.resize(written);
  // Storage mostly left unused (the chunk ends in the start of a large frame, or a
  // small run in storage reused from a larger one) is given back before any payload
  // shares it, so a kept payload never holds much more than its run; that may move it.
  if (written < storage.capacity() / 2) storage.squeeze();

  {
    // One byte array walks the run: a listener that keeps a payload copies it, and
    // the copy keeps its own start and size.
    char* const base = storage.data();
    QByteArray published = storage;
    QByteArray::DataPointer& bytes = published.data_ptr();
    for (const RunPayload& payload : payloads) {
      bytes.ptr = base + payload.offset;
      bytes.size = payload.length;
      frames_.add(published);
      // A listener may have destroyed, failed or disposed of the reader.
      if (!alive || failed_ || disposed_) return false;
    }
  }
  if (storage.isDetached() && storage.capacity() <= kFrameReaderKeptStorageBytes) runStorage_ = std::move(storage);
  runPayloads_ = std::move(payloads);
  return true;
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
