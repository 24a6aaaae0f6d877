#include "app/services/daemon/frame_reader.h"

namespace wendrake {

void FrameReader::add(const QByteArray& chunk) {
  if (chunk.isEmpty() || failed_ || disposed_) return;
  if (readPos_ > 0 && readPos_ == buffer_.size()) {
    buffer_.clear();
    readPos_ = 0;
  }
  buffer_.append(chunk);

  const AliveToken alive = alive_.token();
  while (!failed_ && !disposed_) {
    const qsizetype available = buffer_.size() - readPos_;
    if (!pendingVersion_) {
      if (available < 1) break;
      const int version = static_cast<unsigned char>(buffer_[readPos_]);
      if (version != kDaemonFrameVersion) {
        fail();
        versionErrors_.add(DaemonProtocolVersionMismatch{version, kDaemonFrameVersion});
        return;
      }
      pendingVersion_ = version;
      ++readPos_;
      continue;
    }
    if (!pendingLength_) {
      if (available < 4) break;
      const auto byte = [&](qsizetype i) {
        return static_cast<qint64>(static_cast<unsigned char>(buffer_[readPos_ + i]));
      };
      const qint64 length = (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
      readPos_ += 4;
      if (length > maxPayload_) {
        fail();
        sizeErrors_.add(DaemonFrameTooLarge{length, maxPayload_});
        return;
      }
      pendingLength_ = length;
      continue;
    }
    if (available < *pendingLength_) break;
    QByteArray payload(buffer_.constData() + readPos_, static_cast<qsizetype>(*pendingLength_));
    readPos_ += static_cast<qsizetype>(*pendingLength_);
    pendingVersion_.reset();
    pendingLength_.reset();
    frames_.add(payload);
    if (!alive) return;
  }
  if (failed_ || disposed_) return;
  // Keep the unread tail only, so a long-lived link does not keep consumed bytes.
  if (readPos_ > 0) {
    buffer_.remove(0, readPos_);
    readPos_ = 0;
  }
}

void FrameReader::fail() {
  failed_ = true;
  buffer_.clear();
  readPos_ = 0;
  pendingVersion_.reset();
  pendingLength_.reset();
}

void FrameReader::dispose() {
  disposed_ = true;
  buffer_.clear();
  readPos_ = 0;
}

}  // namespace wendrake
