#pragma once
// The checks a saved machine's fields must pass, wherever they come from (the
// connection form, a hub's provisioning proposal). Each returns the message to show
// under the field, or none when the text passes.

#include <optional>

#include <QString>

namespace wendrake {

// Not empty as typed.
std::optional<QString> checkConnectionName(const QString& text);
// Empty, or a whole number from 1 to 65535 (blanks around it allowed).
std::optional<QString> checkDaemonPort(const QString& text);
// Empty after trimming, or a ws:// or wss:// address with a host.
std::optional<QString> checkDirectDaemonWsUrl(const QString& text);
// Empty, or a text without a space in it (deep link id, hub node name, daemon id).
std::optional<QString> checkNoBlanks(const QString& text);

// A port number as the checks take it: 1 to 65535.
bool isValidDaemonPort(qint64 port);

}  // namespace wendrake
