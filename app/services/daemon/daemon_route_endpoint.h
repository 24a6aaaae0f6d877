#pragma once
// How one daemon is reached: the kinds of route and the concrete endpoint a transport
// opens for one route attempt.

#include <optional>

#include <QString>
#include <QUrl>

#include "runtime/net/http_headers.h"
#include "runtime/net/token_route.h"

namespace wendrake {

enum class DaemonRouteKind { webRtcP2p, directWebSocket, regionalRelayWebSocket, hubProxyWebSocket };

// "webrtc", "direct", "regional_relay", "hub_proxy".
QString daemonRouteName(DaemonRouteKind kind);
// "Wendrake P2P", "direct websocket", "regional relay", "hub proxy".
QString daemonRouteDisplayLabel(DaemonRouteKind kind);
// "DaemonRouteKind.directWebSocket".
QString daemonRouteKindText(DaemonRouteKind kind);

// Whether the daemon behind a direct address proved who it is on this network (the
// signed reachability probe). A plain ws:// link to a direct address carries no
// identity of its own, so the daemon token goes there only after such a proof.
enum class DaemonIdentity { unverified, verified };

struct DaemonRouteEndpoint {
  DaemonRouteKind kind = DaemonRouteKind::directWebSocket;
  QUrl uri;
  QString daemonLabel;
  std::optional<HttpHeaders> headers;
  DaemonIdentity identity = DaemonIdentity::unverified;

  // Label: the host, or the whole address when it has none.
  static DaemonRouteEndpoint direct(const QString& url, DaemonIdentity identity = DaemonIdentity::unverified);
  static DaemonRouteEndpoint regionalRelay(const QString& url, const QString& daemonTarget);
  // The hub address loses one final "/ws"; then "/proxy/" and the encoded daemon id.
  static DaemonRouteEndpoint hubProxy(std::optional<HttpHeaders> headers, const QString& hubUrl,
                                      const QString& daemonId);
  // The hub address without a final "/ws", "/v1/auth/daemons/", the encoded id, "/p2p-session".
  static DaemonRouteEndpoint webRtc(std::optional<HttpHeaders> headers, const QString& hubUrl,
                                    const QString& daemonId);

  QString routeName() const { return daemonRouteName(kind); }
  // The address without its fragment, cut before the first "?".
  QString sanitizedTarget() const;
  // Whether the daemon token (and any bearer in the headers) may go there: TLS; a
  // plain ws:// direct address only with a verified identity; any other plain ws://
  // endpoint only on a loopback host (mayCarryToken).
  bool mayCarryDaemonToken() const;
  // What the socket to it carries, for the connector: the token, to a proven peer
  // when the endpoint is a verified direct address.
  WebSocketCredentials socketCredentials() const;
};

}  // namespace wendrake
