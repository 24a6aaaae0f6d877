#pragma once
// The HTTP base of a hub WebSocket address, the one helper every hub HTTP caller
// uses: "wss://" becomes "https://" and "ws://" "http://" (at the start only), a
// final "/ws" path segment is dropped, then trailing slashes are removed. Hosts
// that begin with "ws" are left alone. Paths are appended to the result.

#include <QString>

class QUrl;

namespace wendrake {

QString hubHttpBase(const QString& wsUrl);

// True for "localhost" and for literal loopback addresses (127.0.0.0/8, ::1).
bool isLoopbackHost(const QString& host);

// Whether a bearer or daemon token may travel to `url`: over TLS ("https", "wss")
// to any host, over a plain socket ("http", "ws") only to a loopback host.
bool tokenTransportAllowed(const QUrl& url);

// A "ws://" address to a host that is not loopback: it would carry the access token
// (and, through its HTTP base, every account call) in the clear, so it is refused.
bool isPlainRemoteHubAddress(const QString& wsUrl);

}  // namespace wendrake
