#pragma once
// The speech transport over a QWebSocket opened through the runtime's connector.

#include <memory>

#include "asr_client/src/ports/asr_transport_channel.h"
#include "runtime/clock/clock.h"

namespace wendrake::asr {

class WebSocketAsrTransport final : public AsrTransportChannel {
 public:
  // The attempt gives up by itself after this long (the engine waits less).
  static constexpr Millis kOpenTimeout{3'000};
  // The close handshake is awaited this long at most.
  static constexpr Millis kCloseWait{1'000};

  explicit WebSocketAsrTransport(const QUrl& uri);
  ~WebSocketAsrTransport() override;

  void sendText(const QByteArray& jsonText) override;
  void sendBinary(const QByteArray& frame) override;
  Subscription listen(Listener listener) override;
  Future<void> ready() override;
  QCoro::Task<void> close() override;

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace wendrake::asr
