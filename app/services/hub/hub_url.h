#pragma once
// The HTTP base of a hub WebSocket address, the one helper every hub HTTP caller
// uses: "wss://" becomes "https://" and "ws://" "http://" (at the start only), a
// final "/ws" path segment is dropped, then trailing slashes are removed. Hosts
// that begin with "ws" are left alone. Paths are appended to the result.

#include <QString>

namespace wendrake {

QString hubHttpBase(const QString& wsUrl);

}  // namespace wendrake
