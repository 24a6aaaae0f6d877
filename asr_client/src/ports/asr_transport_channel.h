#pragma once
// One connection to a recognition endpoint: JSON texts for control, binary messages
// for audio.

#include <functional>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include "runtime/async/completer.h"
#include "runtime/async/stream.h"

namespace wendrake::asr {

struct AsrTransportEvent {
  enum class Kind { text, bytes, error, done };
  Kind kind = Kind::done;
  QString text;
  QByteArray bytes;
  QString error;  // for kind error
};

class AsrTransportChannel {
 public:
  using Listener = std::function<void(const AsrTransportEvent&)>;
  virtual ~AsrTransportChannel() = default;

  // Queue one message on the socket; raise std::runtime_error when it cannot be sent.
  virtual void sendText(const QByteArray& jsonText) = 0;
  virtual void sendBinary(const QByteArray& frame) = 0;
  // Inbound messages, a socket error, and the end of the stream when the socket
  // closed. Events that come before the first listener are held for it.
  [[nodiscard]] virtual Subscription listen(Listener listener) = 0;
  // Completes when the socket is open; fails when it cannot be opened.
  virtual Future<void> ready() = 0;
  // Closes and waits for the close to finish; never fails, harmless on a socket that
  // never opened.
  virtual QCoro::Task<void> close() = 0;
};

// Holds events until the first listener, then delivers in order.
class AsrTransportEvents {
 public:
  void publish(const AsrTransportEvent& event);
  [[nodiscard]] Subscription listen(AsrTransportChannel::Listener listener);

 private:
  Stream<AsrTransportEvent> stream_;
  std::vector<AsrTransportEvent> held_;
  bool listened_ = false;
  bool releasing_ = false;
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

// A WebSocket with no extra headers and no subprotocol, opened at once.
std::unique_ptr<AsrTransportChannel> defaultAsrTransportFactory(const QUrl& uri);

}  // namespace wendrake::asr
