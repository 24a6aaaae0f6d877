#pragma once
// The daemon side of the framed protocol, shared by the scripted and the
// tmux-backed test daemons: building and reading frames, and the "AuthOk" map.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

#include "runtime/json/json.h"

namespace wendrake::peers {

struct DaemonAuthOk;
struct DaemonFaults;

// Version byte 1, 4-byte big-endian payload length, MessagePack map; `faults`
// (when given) alter the version byte, the declared length or cut the frame.
QByteArray buildDaemonFrame(const Json& map, const DaemonFaults* faults = nullptr);
// The map of one well-formed frame; none and a reason otherwise.
std::optional<Json> readDaemonFrame(const QByteArray& frame, QString* why = nullptr);
// As readDaemonFrame, but a binary "data" member is left null in the map and `data`
// views its bytes inside `frame` (a null view when there is none), uncopied.
std::optional<Json> readDaemonFrameViewingData(const QByteArray& frame, QByteArrayView& data);

// {"type":"AuthOk", ...} with the fields that are set.
Json daemonAuthOkMap(const DaemonAuthOk& authOk);
// {"type":"AuthFail"} with "reason" when one is given.
Json daemonAuthFailMap(const std::optional<QString>& reason);

}  // namespace wendrake::peers
