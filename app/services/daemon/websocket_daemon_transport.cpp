/*
 * Chooses the proxy for a daemon address, opens a WebSocket through it and carries frames over
 * that socket until it closes. Incoming messages flow from the socket's signals into bytes_, while
 * send() writes straight to the socket. Two flags record whether a close or an error came first,
 * and noteClosed() uses them to pick the close code. close() and forceClose() share startClose(),
 * but only close() stops listening first and waits for the end.
 */
#include "app/services/daemon/websocket_daemon_transport.h"

#include <QHostAddress>
#include <QObject>
#include <QWebSocket>

#include "runtime/async/microtask.h"

namespace wendrake {
namespace {

constexpr int kAbnormalClose = 1006;

QString processEnvironment(const char* name) { return qEnvironmentVariable(name); }

// Order is priority, and a blank value counts as unset: with https_proxy holding only spaces, the
// search goes on to HTTPS_PROXY.
QString firstSet(const EnvironmentLookup& env, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const QString value = env(name).trimmed();
    if (!value.isEmpty()) return value;
  }
  return {};
}

// no_proxy: hosts or domain suffixes separated by commas; "*" matches every host.
bool exemptFromProxy(const QString& host, const QString& noProxy) {
  for (QString entry : noProxy.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    entry = entry.trimmed().toLower();
    if (entry.isEmpty()) continue;
    if (entry == QLatin1String("*")) return true;
    const qsizetype colon = entry.lastIndexOf(QLatin1Char(':'));
    // Drops a port, so "example.com:8080" becomes "example.com". An entry with several colons,
    // such as "::1", is an IPv6 literal and must stay whole.
    if (colon > 0 && !entry.contains(QLatin1Char(']')) && entry.count(QLatin1Char(':')) == 1) entry.truncate(colon);
    if (entry.startsWith(QLatin1Char('.'))) entry.remove(0, 1);
    const QString h = host.toLower();
    // The added dot keeps the match on label borders: "example.com" covers "api.example.com" but
    // not "myexample.com".
    if (h == entry || h.endsWith(QLatin1Char('.') + entry)) return true;
  }
  return false;
}

QNetworkProxy proxyFromText(const QString& text) {
  QUrl url = QUrl::fromUserInput(text.contains(QLatin1String("://")) ? text : QStringLiteral("http://") + text);
  // Text that yields no host means a direct connection, not an error.
  if (!url.isValid() || url.host().isEmpty()) return QNetworkProxy(QNetworkProxy::NoProxy);
  const bool socks = url.scheme().startsWith(QLatin1String("socks"));
  return QNetworkProxy(socks ? QNetworkProxy::Socks5Proxy : QNetworkProxy::HttpProxy, url.host(),
                       static_cast<quint16>(url.port(1080)), url.userName(), url.password());
}

}  // namespace

bool isDirectScopeHost(const QString& host) {
  QString literal = host;
  if (literal.startsWith(QLatin1Char('[')) && literal.endsWith(QLatin1Char(']'))) literal = literal.mid(1, literal.size() - 2);
  QHostAddress address;
  // Names are not resolved, so even "localhost" ends here and goes on to the proxy lookup.
  if (!address.setAddress(literal)) return false;
  if (address.protocol() == QAbstractSocket::IPv4Protocol) {
    const quint32 v4 = address.toIPv4Address();
    const int a = static_cast<int>(v4 >> 24);
    const int b = static_cast<int>((v4 >> 16) & 0xFF);
    return a == 127 || (a == 169 && b == 254) || a == 10 || (a == 172 && b >= 16 && b <= 31) ||
           (a == 192 && b == 168) || (a == 100 && b >= 64 && b <= 127);
  }
  if (address.protocol() == QAbstractSocket::IPv6Protocol) {
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped) return isDirectScopeHost(QHostAddress(v4).toString());
    const Q_IPV6ADDR v6 = address.toIPv6Address();
    if (address.isLoopback()) return true;
    // The mask keeps the top two bits of the second byte, so fe80 to febf match. The /7 test below
    // likewise accepts both fc and fd as first byte.
    if (v6[0] == 0xFE && (v6[1] & 0xC0) == 0x80) return true;  // fe80::/10
    return (v6[0] & 0xFE) == 0xFC;                              // fc00::/7
  }
  return false;
}

QNetworkProxy daemonFindProxy(const QUrl& url, const EnvironmentLookup& env) {
  if (isDirectScopeHost(url.host())) return QNetworkProxy(QNetworkProxy::NoProxy);
  const EnvironmentLookup read = env ? env : EnvironmentLookup(processEnvironment);
  if (exemptFromProxy(url.host(), firstSet(read, {"no_proxy", "NO_PROXY"}))) {
    return QNetworkProxy(QNetworkProxy::NoProxy);
  }
  const bool secure = url.scheme().compare(QLatin1String("wss"), Qt::CaseInsensitive) == 0 ||
                      url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
  const QString named = secure ? firstSet(read, {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
                               : firstSet(read, {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"});
  return named.isEmpty() ? QNetworkProxy(QNetworkProxy::NoProxy) : proxyFromText(named);
}

void WebSocketDaemonTransport::SocketDeleter::operator()(QWebSocket* socket) const {
  // A socket may go while one of its own signals is being delivered.
  if (socket) socket->deleteLater();
}

QCoro::Task<Result<std::shared_ptr<WebSocketDaemonTransport>, WebSocketConnectError>> WebSocketDaemonTransport::connect(
    QUrl uri, Millis timeout, std::optional<HttpHeaders> headers, WebSocketCredentials credentials) {
  WebSocketConnector connector([](const QUrl& url) { return daemonFindProxy(url); });
  connector.setMaxIncomingMessageBytes(kDaemonWebSocketMaxMessageBytes);
  connector.setCredentials(credentials);
  // Named: g++ 12 destroys a temporary of a co_await operand twice.
  const HttpHeaders sentHeaders = headers.value_or(HttpHeaders{});
  auto opened = co_await connector.connect(uri, sentHeaders, timeout);
  if (!opened.ok()) co_return fail(opened.error());
  co_return std::make_shared<WebSocketDaemonTransport>(std::move(opened).value(), uri);
}

WebSocketDaemonTransport::WebSocketDaemonTransport(std::unique_ptr<QWebSocket> socket, QUrl uri)
    : socket_(socket.release()), subscription_(std::make_unique<QObject>()) {
  target_ = uri.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
  QWebSocket* raw = socket_.get();
  // The handlers capture this, so their connections hang on a separate context object: destroying
  // it disconnects them all while the socket lives on.
  QObject* context = subscription_.get();
  // Each message is its own turn: what its handlers queued runs before the next message
  // of the same read is handled, so a screen frame is not held behind the frames after it.
  QObject::connect(raw, &QWebSocket::binaryMessageReceived, context, [this](const QByteArray& message) {
    if (!message.isEmpty()) bytes_.add(message);
    runPendingMicrotasks();
  });
  QObject::connect(raw, &QWebSocket::textMessageReceived, context, [this](const QString& message) {
    const QByteArray utf8 = message.toUtf8();
    if (!utf8.isEmpty()) bytes_.add(utf8);
    runPendingMicrotasks();
  });
  QObject::connect(raw, &QWebSocket::aboutToClose, context, [this] {
    // The first event decides. An error seen earlier keeps this from counting as a handshake, and
    // a handshake already begun keeps a later error from setting broken_.
    if (!broken_) closeHandshake_ = true;
  });
  QObject::connect(raw, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), context,
                   [this, raw](QAbstractSocket::SocketError) {
                     if (!closeHandshake_) broken_ = true;
                     bytes_.addError(raw->errorString());
                   });
  QObject::connect(raw, &QWebSocket::disconnected, context, [this] {
    // The close code is recorded before the stream ends, so a listener woken by the end can
    // already read it.
    noteClosed();
    bytes_.close();
  });
}

WebSocketDaemonTransport::~WebSocketDaemonTransport() {
  // Handlers go first, because abort() can emit disconnected at once and would call into an object
  // being destroyed.
  subscription_.reset();
  if (socket_ && socket_->state() != QAbstractSocket::UnconnectedState) socket_->abort();
}

void WebSocketDaemonTransport::noteClosed() {
  // The first recorded close stands; later calls change nothing. Without a handshake the socket's
  // own code is not used, and 1006 with an empty reason is stored.
  if (closeCode_) return;
  if (closeHandshake_ && socket_) {
    closeCode_ = static_cast<int>(socket_->closeCode());
    closeReason_ = socket_->closeReason();
  } else {
    closeCode_ = kAbnormalClose;
    closeReason_ = QString();
  }
}

QCoro::Task<Result<void, DaemonTransportError>> WebSocketDaemonTransport::send(QByteArray frame) {
  if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState) {
    co_return fail(DaemonTransportError{QStringLiteral("websocket is not open")});
  }
  socket_->sendBinaryMessage(frame);
  // Out now, rather than when the event loop next reaches the socket's write
  // notifier behind whatever else this turn queued: a keystroke waits for nothing.
  socket_->flush();
  co_return {};
}

QCoro::Task<void> WebSocketDaemonTransport::close() {
  // Whoever awaits the close keeps the transport alive until it is done.
  std::shared_ptr<DaemonDataTransport> self = shared_from_this();
  // From here the disconnected handler no longer runs, so this method has to end bytes_ and fill
  // in the close code itself.
  subscription_.reset();
  // Taken before the close starts, so that a socket which disconnects inside startClose() is not
  // missed.
  Future<WebSocketClose> closed = whenClosed(socket_.get());
  startClose();
  bytes_.close();
  const WebSocketClose how = co_await closed;
  if (!closeCode_) {
    closeCode_ = how.code;
    closeReason_ = how.reason;
  }
}

// Returns without waiting and leaves the handlers connected, so the disconnected signal still
// records the code and ends bytes_.
void WebSocketDaemonTransport::forceClose() { startClose(); }

void WebSocketDaemonTransport::startClose() {
  if (!socket_ || socket_->state() == QAbstractSocket::UnconnectedState) return;
  socket_->close();
  // close() may finish at once, which needs no timer. A running timer is left alone, so repeated
  // calls cannot push the 500 ms bound further out.
  if (socket_->state() == QAbstractSocket::UnconnectedState || abortTimer_.isActive()) return;
  // The socket stays in its closing state while unsent bytes wait for a peer that has
  // stopped reading (a stalled proxy, a dead path): without a bound that is until exit.
  abortTimer_.start(kCloseBound, [this] {
    if (socket_ && socket_->state() != QAbstractSocket::UnconnectedState) socket_->abort();
  });
}

}  // namespace wendrake
