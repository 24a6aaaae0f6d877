#pragma once
// Outbound messages as maps with "type" first and the other keys in protocol order,
// optional keys left out; packMessage() writes a map as MessagePack in the smallest
// form of each value (reals as float64, byte buffers as bin, other lists as arrays).

#include <QByteArray>

#include "app/services/daemon/daemon_messages.h"
#include "runtime/json/json.h"

namespace wendrake::daemon {

Json encode(const Auth& m);
Json encode(const AuthProbe& m);
Json encode(const Ping& m);
Json encode(const Detach& m);
Json encode(const Recording& m);
Json encode(const Attach& m);
Json encode(const SwitchAttach& m);
Json encode(const RenderAck& m);
Json encode(const ColdResize& m);
Json encode(const ResizeRequest& m);
Json encode(const ViewportScroll& m);
Json encode(const ViewportSliceRequest& m);
Json encode(const ScrollbackRequest& m);
Json encode(const ViewportRelease& m);
Json encode(const SetLeaseTimeout& m);
Json encode(const Input& m);
Json encode(const ListTree& m);
Json encode(const TmuxCommand& m);
Json encode(const ResumeList& m);
Json encode(const FileList& m);
Json encode(const FileStat& m);
Json encode(const FileRead& m);
Json encode(const FileWrite& m);
Json encode(const FileMkdir& m);
Json encode(const FileRename& m);
Json encode(const FileDelete& m);
Json encode(const FileRecent& m);
Json encode(const FilePreview& m);

// Keys in their order; JSON binary values become bin. Never fails for a map built here.
QByteArray packMessage(const Json& map);
// encodeFrame(packMessage(map)) written into one buffer: the payload is not copied
// again behind its header.
QByteArray packMessageFrame(const Json& map);
// The same frame for `map` with its "data" member holding `data` as bin: a file
// chunk is copied once, into the frame, rather than into a JSON value first.
QByteArray packMessageFrame(const Json& map, QByteArrayView data);

}  // namespace wendrake::daemon
