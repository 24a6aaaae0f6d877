#pragma once
// The daemon transport over one WebSocket: the direct, regional-relay and hub-proxy
// routes. Each binary message received is one chunk (a text message counts as its
// UTF-8 bytes, an empty message as nothing); each frame sent is one binary message.

#include <memory>
#include <optional>

#include <QNetworkProxy>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include "app/services/daemon/daemon_data_transport.h"
#include "app/services/daemon/daemon_frame.h"
#include "runtime/clock/clock.h"
#include "runtime/clock/timer.h"
#include "runtime/core/result.h"
#include "runtime/net/http_headers.h"
#include "runtime/net/websocket_connector.h"

class QObject;
class QWebSocket;

namespace wendrake {

// Hosts reached without a proxy: IP literals that are loopback, link-local, private
// IPv4 (10/8, 172.16/12, 192.168/16), shared address space (100.64/10) or unique-local
// IPv6 (fc00::/7). A host given by name never is.
bool isDirectScopeHost(const QString& host);

// Reads one environment variable; the process environment unless a test gives another.
using EnvironmentLookup = std::function<QString(const char* name)>;

// No proxy for direct-scope hosts; otherwise the proxy the environment names for the
// scheme (https_proxy for wss, http_proxy for ws, then all_proxy; no_proxy honoured),
// and none when it names none.
QNetworkProxy daemonFindProxy(const QUrl& url, const EnvironmentLookup& env = {});

// The largest WebSocket message a daemon may send: one frame at the frame cap with
// its header, and room to spare. A larger one closes the link with 1009.
inline constexpr qint64 kDaemonWebSocketMaxMessageBytes = kMaxDaemonFramePayload + 1024 * 1024;

class WebSocketDaemonTransport final : public DaemonDataTransport {
 public:
  // How long a closing socket may hold on to bytes its peer does not take before the
  // link is cut. The close frame itself is not waited for.
  static constexpr Millis kCloseBound{500};

  // Opens the socket within `timeout` (connect and upgrade) with the extra headers;
  // the opening's failure comes back unchanged. A socket that is to carry the daemon
  // token is opened only where `credentials` lets it go (WebSocketConnector).
  static QCoro::Task<Result<std::shared_ptr<WebSocketDaemonTransport>, WebSocketConnectError>> connect(
      QUrl uri, Millis timeout, std::optional<HttpHeaders> headers = std::nullopt,
      WebSocketCredentials credentials = WebSocketCredentials::carried);

  // Takes an open socket.
  WebSocketDaemonTransport(std::unique_ptr<QWebSocket> socket, QUrl uri);
  ~WebSocketDaemonTransport() override;

  ByteChunkStream& bytes() override { return bytes_; }
  QCoro::Task<Result<void, DaemonTransportError>> send(QByteArray frame) override;
  QCoro::Task<void> close() override;
  void forceClose() override;
  QString protocolTransport() const override { return QStringLiteral("ws"); }
  QString diagnosticTransport() const override { return QStringLiteral("daemon_ws"); }
  std::optional<int> diagnosticCloseCode() const override { return closeCode_; }
  std::optional<QString> diagnosticCloseReason() const override { return closeReason_; }
  QString target() const override { return target_; }

 private:
  void noteClosed();
  // Closes the socket and, if it is still closing past the bound, aborts it.
  void startClose();

  struct SocketDeleter {
    void operator()(QWebSocket* socket) const;
  };
  std::unique_ptr<QWebSocket, SocketDeleter> socket_;
  QString target_;
  ByteChunkStream bytes_;
  // Scopes the socket's signal connections; gone once the transport stops receiving.
  std::unique_ptr<QObject> subscription_;
  Timer abortTimer_;
  bool closeHandshake_ = false;
  bool broken_ = false;
  std::optional<int> closeCode_;
  std::optional<QString> closeReason_;
};

}  // namespace wendrake
