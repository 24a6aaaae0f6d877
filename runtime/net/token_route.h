#pragma once
// The one rule for where a credential (an account bearer, a password, a refresh
// token, a daemon capability) may travel. The HTTP client and the WebSocket
// connector apply it to every exchange and socket that carries one.

#include <QString>

class QUrl;

namespace wendrake {

// "wss" or "https" (any case).
bool isTlsUrl(const QUrl& url);
// True for "localhost" and for literal loopback addresses (127.0.0.0/8, ::1), with
// or without the brackets of an IPv6 literal.
bool isLoopbackHost(const QString& host);
// The host of `url` is loopback.
bool isLoopbackUrl(const QUrl& url);
// Whether a bearer or daemon token may travel to `url`: over TLS always; over plain
// "ws"/"http" only to a loopback host, or, with `verifiedPeer`, to a peer whose
// identity was proven another way (a direct daemon address after the signed probe).
// Any other scheme never.
bool mayCarryToken(const QUrl& url, bool verifiedPeer = false);

// What travels over a WebSocket, and so where the connector may open it.
enum class WebSocketCredentials {
  carried,       // a token (the default): over TLS, or plain ws:// to a loopback host
  verifiedPeer,  // a token to a peer that proved who it is: plain ws:// to it too
  none,          // nothing secret: any ws:// or wss:// address
};

}  // namespace wendrake
