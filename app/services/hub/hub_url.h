#pragma once
// The HTTP base of a hub WebSocket address, the one helper every hub HTTP caller
// uses: "wss://" becomes "https://" and "ws://" "http://" (at the start only), a
// final "/ws" path segment is dropped, then trailing slashes are removed. Hosts
// that begin with "ws" are left alone. Paths are appended to the result.
//
// Beside it, the one rule for where a token (an account bearer, a daemon capability)
// may travel, which every connect and probe checks before it opens a socket.

#include <QString>

class QUrl;

namespace wendrake {

QString hubHttpBase(const QString& wsUrl);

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

// A "ws://" address to a host that is not loopback: it would carry the access token
// (and, through its HTTP base, every account call) in the clear, so it is refused.
bool isPlainRemoteHubAddress(const QString& wsUrl);

}  // namespace wendrake
