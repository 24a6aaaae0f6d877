#pragma once
// The WebRTC route's byte transport: one ordered data channel to the daemon, set up
// through the hub's signalling endpoint. Frames larger than one data-channel message
// go as 16 KiB pieces; a send queue keeps whole frames in order, and one failed send
// never blocks the next.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <qcoro/qcorotask.h>

#include "app/services/daemon/daemon_data_transport.h"
#include "runtime/async/completer.h"
#include "runtime/clock/clock.h"
#include "runtime/core/result.h"
#include "runtime/json/json.h"

namespace wendrake {

class HttpClient;
class WebRtcDataChannel;
class WebRtcEngine;
class WebRtcPeerConnection;

inline constexpr qsizetype kWebRtcDataChannelMessageBytes = 16'384;

// The messages that carry one frame: the frame itself up to 16384 bytes, else
// consecutive 16384-byte views on its storage, the last holding the rest.
std::vector<QByteArrayView> chunkWebRtcDataChannelFrame(const QByteArray& frame);

// Runs tasks one after another, whatever the earlier ones gave.
class WebRtcFrameSendQueue {
 public:
  using Task = std::function<QCoro::Task<void>()>;
  WebRtcFrameSendQueue();
  // Completes (or fails) with the task's own outcome.
  Future<void> add(Task task);

 private:
  Future<void> tail_;
};

// (event name, fields) of the set-up and of the open transport.
using WebRtcDiagnosticSink = std::function<void(const QString& event, const Json& fields)>;

class WebRtcDaemonTransport final : public DaemonDataTransport {
 public:
  static constexpr Millis kIceServerLifetime{120'000};
  static constexpr Millis kIceGatheringWait{450};
  static constexpr Millis kChannelSettle{75};

  struct ConnectArgs {
    QString hubUrl;
    QString accountToken;
    WebRtcDiagnosticSink diagnostics;
    QString daemonId;
    Millis timeout{10'000};
    std::optional<QString> workspaceId;
    // Production uses the engine of this build, which cannot make peer connections.
    std::shared_ptr<WebRtcEngine> engine;
  };
  // An open transport, or the set-up's error after "failed" was reported and
  // everything it made was closed.
  static QCoro::Task<Result<std::shared_ptr<WebRtcDaemonTransport>, QString>> connect(ConnectArgs args);

  // The signalling URI: hub URL without a final "/ws", "wss://" as "https://" or
  // "ws://" as "http://", then "/v1/auth/daemons/", the encoded id, "/p2p-session".
  static QString p2pEndpoint(const QString& hubUrl, const QString& daemonId);
  // Tests: forgets every cached ICE server list.
  static void resetIceServerCacheForTesting();

  WebRtcDaemonTransport(std::shared_ptr<WebRtcPeerConnection> peer, std::shared_ptr<WebRtcDataChannel> channel,
                        QString target, WebRtcDiagnosticSink diagnostics, Millis startedAt);
  ~WebRtcDaemonTransport() override;

  ByteChunkStream& bytes() override { return bytes_; }
  QCoro::Task<Result<void, DaemonTransportError>> send(QByteArray frame) override;
  QCoro::Task<void> close() override;
  void forceClose() override;
  QString protocolTransport() const override { return QStringLiteral("webrtc"); }
  QString diagnosticTransport() const override { return QStringLiteral("daemon_webrtc"); }
  std::optional<int> diagnosticCloseCode() const override { return std::nullopt; }
  std::optional<QString> diagnosticCloseReason() const override { return std::nullopt; }
  QString target() const override { return target_; }

 private:
  QCoro::Task<void> _sendFrame(QByteArray frame);
  void _emit(const QString& event, const Json& own) const;

  std::shared_ptr<WebRtcPeerConnection> peer_;
  std::shared_ptr<WebRtcDataChannel> channel_;
  QString target_;
  WebRtcDiagnosticSink diagnostics_;
  Millis startedAt_;
  ByteChunkStream bytes_;
  WebRtcFrameSendQueue queue_;
  qint64 framesSent_ = 0;
  qint64 messagesReceived_ = 0;
};

}  // namespace wendrake
