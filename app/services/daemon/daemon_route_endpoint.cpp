#include "app/services/daemon/daemon_route_endpoint.h"

#include "app/services/hub/hub_url.h"

namespace wendrake {
namespace {

QString hubBaseWithoutWs(const QString& hubUrl) {
  return hubUrl.endsWith(QLatin1String("/ws")) ? hubUrl.left(hubUrl.size() - 3) : hubUrl;
}

QString encodeComponent(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

}  // namespace

QString daemonRouteName(DaemonRouteKind kind) {
  switch (kind) {
    case DaemonRouteKind::webRtcP2p:
      return QStringLiteral("webrtc");
    case DaemonRouteKind::directWebSocket:
      return QStringLiteral("direct");
    case DaemonRouteKind::regionalRelayWebSocket:
      return QStringLiteral("regional_relay");
    case DaemonRouteKind::hubProxyWebSocket:
      return QStringLiteral("hub_proxy");
  }
  return QStringLiteral("direct");
}

QString daemonRouteDisplayLabel(DaemonRouteKind kind) {
  switch (kind) {
    case DaemonRouteKind::webRtcP2p:
      return QStringLiteral("Wendrake P2P");
    case DaemonRouteKind::directWebSocket:
      return QStringLiteral("direct websocket");
    case DaemonRouteKind::regionalRelayWebSocket:
      return QStringLiteral("regional relay");
    case DaemonRouteKind::hubProxyWebSocket:
      return QStringLiteral("hub proxy");
  }
  return QStringLiteral("direct websocket");
}

QString daemonRouteKindText(DaemonRouteKind kind) {
  switch (kind) {
    case DaemonRouteKind::webRtcP2p:
      return QStringLiteral("DaemonRouteKind.webRtcP2p");
    case DaemonRouteKind::directWebSocket:
      return QStringLiteral("DaemonRouteKind.directWebSocket");
    case DaemonRouteKind::regionalRelayWebSocket:
      return QStringLiteral("DaemonRouteKind.regionalRelayWebSocket");
    case DaemonRouteKind::hubProxyWebSocket:
      return QStringLiteral("DaemonRouteKind.hubProxyWebSocket");
  }
  return {};
}

DaemonRouteEndpoint DaemonRouteEndpoint::direct(const QString& url, DaemonIdentity identity) {
  DaemonRouteEndpoint e;
  e.kind = DaemonRouteKind::directWebSocket;
  e.uri = QUrl(url);
  e.daemonLabel = e.uri.host().isEmpty() ? url : e.uri.host();
  e.identity = identity;
  return e;
}

DaemonRouteEndpoint DaemonRouteEndpoint::regionalRelay(const QString& url, const QString& daemonTarget) {
  DaemonRouteEndpoint e;
  e.kind = DaemonRouteKind::regionalRelayWebSocket;
  e.uri = QUrl(url);
  e.daemonLabel = daemonTarget;
  return e;
}

DaemonRouteEndpoint DaemonRouteEndpoint::hubProxy(std::optional<HttpHeaders> headers, const QString& hubUrl,
                                                  const QString& daemonId) {
  DaemonRouteEndpoint e;
  e.kind = DaemonRouteKind::hubProxyWebSocket;
  e.uri = QUrl(hubBaseWithoutWs(hubUrl) + QStringLiteral("/proxy/") + encodeComponent(daemonId));
  e.daemonLabel = daemonId;
  e.headers = std::move(headers);
  return e;
}

DaemonRouteEndpoint DaemonRouteEndpoint::webRtc(std::optional<HttpHeaders> headers, const QString& hubUrl,
                                                const QString& daemonId) {
  DaemonRouteEndpoint e;
  e.kind = DaemonRouteKind::webRtcP2p;
  e.uri = QUrl(hubBaseWithoutWs(hubUrl) + QStringLiteral("/v1/auth/daemons/") + encodeComponent(daemonId) +
               QStringLiteral("/p2p-session"));
  e.daemonLabel = daemonId;
  e.headers = std::move(headers);
  return e;
}

QString DaemonRouteEndpoint::sanitizedTarget() const {
  const QString text = uri.adjusted(QUrl::RemoveFragment).toString();
  const qsizetype question = text.indexOf(QLatin1Char('?'));
  return question < 0 ? text : text.left(question);
}

bool DaemonRouteEndpoint::mayCarryDaemonToken() const {
  // A plain direct address proves nothing by being loopback (any local process may
  // hold the port), so it needs the probe's proof unless it is TLS.
  if (kind == DaemonRouteKind::directWebSocket) {
    return identity == DaemonIdentity::verified ? mayCarryToken(uri, true) : isTlsUrl(uri);
  }
  return mayCarryToken(uri);
}

WebSocketCredentials DaemonRouteEndpoint::socketCredentials() const {
  const bool proven = kind == DaemonRouteKind::directWebSocket && identity == DaemonIdentity::verified;
  return proven ? WebSocketCredentials::verifiedPeer : WebSocketCredentials::carried;
}

}  // namespace wendrake
