#pragma once
// Cuts daemon frames out of a byte stream however it is chunked: one chunk may hold
// part of a frame or several. Payloads are published synchronously from add(), each
// as its own byte array (followed by a '\0', as any is), which may share storage
// with the chunk it ended or with the other payloads of its chunk; a payload kept
// after the call keeps that storage. A version byte other than 1, or a declared
// length above the frame limit, is reported once; the reader then discards what it
// holds and ignores every later byte, since nothing after a broken header can be
// trusted.

#include <optional>
#include <vector>

#include <QByteArray>

#include "app/services/daemon/daemon_frame.h"
#include "app/services/daemon/daemon_records.h"
#include "runtime/async/alive.h"
#include "runtime/async/stream.h"

namespace wendrake {

class FrameReader {
 public:
  explicit FrameReader(qint64 maxPayload = kMaxDaemonFramePayload) : maxPayload_(maxPayload) {}
  FrameReader(const FrameReader&) = delete;
  FrameReader& operator=(const FrameReader&) = delete;

  void add(const QByteArray& chunk);

  Stream<QByteArray>& frames() { return frames_; }
  Stream<DaemonProtocolVersionMismatch>& versionErrors() { return versionErrors_; }
  Stream<DaemonFrameTooLarge>& sizeErrors() { return sizeErrors_; }

  // Ends the streams: nothing is published afterwards, and added bytes are dropped.
  void dispose();

  bool failed() const { return failed_; }
  qsizetype bufferedBytes() const { return buffer_.size(); }

 private:
  // Cuts frames from source[pos, size); false when the reader failed, was disposed
  // of or destroyed meanwhile and must not be touched again.
  bool consume(const QByteArray& source, qsizetype& pos, const AliveToken& alive);
  // Publishes the whole frames from the first, whose payload is [pos, pos + length).
  bool publishRun(const char* data, qsizetype size, qsizetype& pos, qsizetype length, const AliveToken& alive);
  void keepUnread(const char* data, qsizetype size);
  void emptyBuffer();
  void reserveForPendingFrame();
  void fail();

  // A payload of a run in the run's storage.
  struct RunPayload {
    qsizetype offset;
    qsizetype length;
  };

  const qint64 maxPayload_;
  QByteArray buffer_;  // unread bytes only
  std::optional<int> pendingVersion_;
  std::optional<qint64> pendingLength_;
  bool failed_ = false;
  bool disposed_ = false;
  // Kept from run to run while no payload shares them: most chunks then cost no
  // allocation at all.
  std::vector<RunPayload> runPayloads_;
  QByteArray runStorage_;
  Stream<QByteArray> frames_;
  Stream<DaemonProtocolVersionMismatch> versionErrors_;
  Stream<DaemonFrameTooLarge> sizeErrors_;
  // Listeners may destroy the reader while it publishes.
  AliveFlag alive_;
};

}  // namespace wendrake
