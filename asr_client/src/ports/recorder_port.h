#pragma once
// The microphone as the engine sees it: a permission query and a stream of 16-bit
// little-endian mono PCM chunks at 16000 Hz that ends once.

#include <memory>

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

#include "runtime/async/completer.h"
#include "runtime/async/stream.h"

namespace wendrake::asr {

// One capture's chunks, in the order the recorder delivered them.
class PcmStream {
 public:
  Stream<QByteArray>& chunks() { return chunks_; }
  // Completes when the stream has ended (stopped, failed or ran out).
  Future<void> ended() const { return ended_.future(); }
  bool hasEnded() const { return ended_.isCompleted(); }

  // For recorders.
  void deliver(const QByteArray& chunk) {
    if (!hasEnded()) chunks_.add(chunk);
  }
  void end() { ended_.complete(); }

 private:
  Stream<QByteArray> chunks_;
  Completer<void> ended_;
};

class RecorderPort {
 public:
  virtual ~RecorderPort() = default;
  // True when the application may record. May raise; the caller lets it through.
  virtual QCoro::Task<bool> hasPermission() = 0;
  // A new stream; raises std::runtime_error with a text for the user when recording
  // cannot start.
  virtual QCoro::Task<std::shared_ptr<PcmStream>> startStream() = 0;
  // Ends the current stream; never fails.
  virtual QCoro::Task<void> stop() = 0;
  virtual void dispose() = 0;
};

}  // namespace wendrake::asr
