#pragma once
// Inbound payloads as typed messages. A payload that is not a map reads as an empty
// map (no type); a map without "type", or of a type the client does not know, gives
// monostate. Numbers truncate toward zero except the strict integer fields; a boolean
// must be a boolean and a string a string. Any value of the wrong type, bad
// MessagePack or bytes after the value make the whole payload undecodable.

#include <optional>

#include <QByteArray>
#include <QString>

#include "app/services/daemon/daemon_messages.h"
#include "runtime/core/result.h"

namespace wendrake::daemon {

struct DecodedFrame {
  std::optional<QString> type;
  InboundMessage message;
};

struct DecodeError {
  QString message;
  bool operator==(const DecodeError&) const = default;
};

Result<DecodedFrame, DecodeError> decodeInbound(const QByteArray& payload);

}  // namespace wendrake::daemon
