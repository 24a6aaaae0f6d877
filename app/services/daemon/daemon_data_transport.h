#pragma once
// The byte transport under a DaemonClient: received chunks in arrival order (a chunk
// may hold part of a frame or several), whole frames out. Implemented over one
// WebSocket and over one WebRTC data channel. Transports are shared: whoever holds
// one may close it, and a close in progress keeps the transport alive.

#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

#include "runtime/async/stream.h"
#include "runtime/core/result.h"

namespace wendrake {

// A broadcast stream of received chunks that also carries channel errors and its end.
// Listening after the end reports the end on a later turn.
class ByteChunkStream {
 public:
  using OnData = std::function<void(const QByteArray&)>;
  using OnError = std::function<void(const QString& error)>;
  using OnDone = std::function<void()>;

  ByteChunkStream() = default;
  ByteChunkStream(const ByteChunkStream&) = delete;
  ByteChunkStream& operator=(const ByteChunkStream&) = delete;

  [[nodiscard]] Subscription listen(OnData onData, OnError onError = {}, OnDone onDone = {});

  // Each is ignored once the stream is closed.
  void add(const QByteArray& chunk);
  void addError(const QString& error);
  void close();
  bool isClosed() const { return closed_; }

 private:
  struct Event {
    enum class Kind { data, error, done } kind;
    QByteArray data;
    QString error;
  };
  Stream<Event> events_;
  bool closed_ = false;
};

struct DaemonTransportError {
  QString message;
  bool operator==(const DaemonTransportError&) const = default;
};

class DaemonDataTransport : public std::enable_shared_from_this<DaemonDataTransport> {
 public:
  virtual ~DaemonDataTransport() = default;

  virtual ByteChunkStream& bytes() = 0;
  // Hands one whole frame to the channel; completes on hand-off, not on delivery.
  virtual QCoro::Task<Result<void, DaemonTransportError>> send(QByteArray frame) = 0;
  // Orderly close: stop receiving, close the channel, end bytes(). Never fails.
  virtual QCoro::Task<void> close() = 0;
  // Starts closing at once; never fails and never waits.
  virtual void forceClose() = 0;

  // "ws" or "webrtc".
  virtual QString protocolTransport() const = 0;
  // "daemon_ws" or "daemon_webrtc".
  virtual QString diagnosticTransport() const = 0;
  // The channel's close code and reason once it has closed; none before, and always
  // none for a channel that has no such thing.
  virtual std::optional<int> diagnosticCloseCode() const = 0;
  virtual std::optional<QString> diagnosticCloseReason() const = 0;
  // What the transport is connected to, without any query.
  virtual QString target() const = 0;
};

}  // namespace wendrake
