#pragma once
// The HTTP base of a hub WebSocket address, the one helper every hub HTTP caller
// uses: "wss://" becomes "https://" and "ws://" "http://" (at the start only), a
// final "/ws" path segment is dropped, then trailing slashes are removed. Hosts
// that begin with "ws" are left alone. Paths are appended to the result.
//
// Beside it, the one rule for where a token may travel (see token_route.h).

#include <QString>

#include "runtime/net/token_route.h"

namespace wendrake {

QString hubHttpBase(const QString& wsUrl);

// A "ws://" or "http://" address to a host that is not loopback: it would carry the
// access token (and, through its HTTP base, every account call) in the clear, so it
// is refused.
bool isPlainRemoteHubAddress(const QString& wsUrl);

}  // namespace wendrake
