#pragma once
// What the WebRTC route needs of a WebRTC library: a peer connection made from a
// configuration holding "iceServers", one data channel, an offer, local and remote
// descriptions, gathering and channel-state callbacks, binary sends and the buffered
// amount. No usable data-channel library is packaged for this platform, so the
// production engine only says so; tests drive the route over a loopback engine.
//
// Failures are raised as std::runtime_error (or a subclass) carrying the library's text.

#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

#include "runtime/json/json.h"

namespace wendrake {

struct WebRtcSessionDescription {
  QString type;  // "offer" or "answer"
  QString sdp;
  bool operator==(const WebRtcSessionDescription&) const = default;
};

enum class WebRtcDataChannelState { connecting, open, closing, closed };
enum class WebRtcIceGatheringState { fresh, gathering, complete };

// The state names as the engine reports them: "RTCDataChannelState.open",
// "RTCIceGatheringState.complete".
QString webRtcDataChannelStateName(WebRtcDataChannelState state);
QString webRtcIceGatheringStateName(WebRtcIceGatheringState state);

struct WebRtcDataChannelInit {
  bool ordered = true;
  int maxRetransmitTime = -1;  // no packet-lifetime limit
  int maxRetransmits = -1;     // no retransmission limit
  QString protocol = QStringLiteral("sctp");
  bool negotiated = false;
  int id = 0;
};

class WebRtcDataChannel {
 public:
  virtual ~WebRtcDataChannel() = default;
  virtual QString label() const = 0;
  virtual WebRtcDataChannelState state() const = 0;
  // One binary message; completes on hand-off to the channel.
  virtual QCoro::Task<void> send(QByteArray message) = 0;
  virtual qint64 bufferedAmount() const = 0;
  virtual QCoro::Task<void> close() = 0;

  // Set by the owner; called on the event loop.
  std::function<void(WebRtcDataChannelState)> onStateChange;
  std::function<void(bool binary, const QByteArray& data)> onMessage;
};

class WebRtcPeerConnection {
 public:
  virtual ~WebRtcPeerConnection() = default;
  virtual std::shared_ptr<WebRtcDataChannel> createDataChannel(const QString& label,
                                                               const WebRtcDataChannelInit& init) = 0;
  virtual QCoro::Task<WebRtcSessionDescription> createOffer() = 0;
  virtual QCoro::Task<void> setLocalDescription(WebRtcSessionDescription description) = 0;
  virtual std::optional<WebRtcSessionDescription> localDescription() const = 0;
  virtual QCoro::Task<void> setRemoteDescription(WebRtcSessionDescription description) = 0;
  virtual QCoro::Task<void> close() = 0;
  virtual QCoro::Task<void> dispose() = 0;

  std::function<void(WebRtcIceGatheringState)> onIceGatheringState;
};

class WebRtcEngine {
 public:
  virtual ~WebRtcEngine() = default;
  // `configuration` is {"iceServers": [...]} with the hub's server maps unchanged.
  virtual QCoro::Task<std::shared_ptr<WebRtcPeerConnection>> createPeerConnection(Json configuration) = 0;
};

// The engine of this build: every peer connection fails with
// "WebRTC is not available in this build".
std::shared_ptr<WebRtcEngine> unavailableWebRtcEngine();

}  // namespace wendrake
