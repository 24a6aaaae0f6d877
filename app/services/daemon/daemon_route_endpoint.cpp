#include "app/services/daemon/daemon_route_endpoint.h"

#include "app/services/hub/hub_url.h"

namespace wendrake {
namespace {

QString hubBaseWithoutWs(const QString& hubUrl) {
  return hubUrl.endsWith(QLatin1String("/ws")) ? hubUrl.left(hubUrl.size() - 3) : hubUrl;
}

QString encodeComponent(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

// Each route's wire name, the label people read and the kind's name in logs.
struct RouteKindTexts {
  DaemonRouteKind kind;
  const char* name;
  const char* label;
  const char* kindText;
};

constexpr RouteKindTexts kRouteKindTexts[] = {
    {DaemonRouteKind::webRtcP2p, "webrtc", "Wendrake P2P", "DaemonRouteKind.webRtcP2p"},
    {DaemonRouteKind::directWebSocket, "direct", "direct websocket", "DaemonRouteKind.directWebSocket"},
    {DaemonRouteKind::regionalRelayWebSocket, "regional_relay", "regional relay",
     "DaemonRouteKind.regionalRelayWebSocket"},
    {DaemonRouteKind::hubProxyWebSocket, "hub_proxy", "hub proxy", "DaemonRouteKind.hubProxyWebSocket"},
};

const RouteKindTexts* routeKindTexts(DaemonRouteKind kind) {
  for (const RouteKindTexts& t : kRouteKindTexts) {
    if (t.kind == kind) return &t;
  }
  return nullptr;
}

}  // namespace

QString daemonRouteName(DaemonRouteKind kind) {
  const RouteKindTexts* t = routeKindTexts(kind);
  return QString::fromLatin1(t ? t->name : "direct");
}

QString daemonRouteDisplayLabel(DaemonRouteKind kind) {
  const RouteKindTexts* t = routeKindTexts(kind);
  return QString::fromLatin1(t ? t->label : "direct websocket");
}

QString daemonRouteKindText(DaemonRouteKind kind) {
  const RouteKindTexts* t = routeKindTexts(kind);
  return t ? QString::fromLatin1(t->kindText) : QString();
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
