#pragma once
// The daemon's tree listing (one line per pane, fields joined by "|||") and the
// hub's "tree_snapshot" machine built from the same listing, so the client learns
// the tmux-backed daemon's machine from the hub as it would a real one.

#include <QString>
#include <QStringList>

#include "runtime/json/json.h"

namespace wendrake::peers {

class TmuxServer;

// The `list-panes -a -F` format: 29 fields in the order the client's parser reads.
QString tmuxTreeListingFormat();
// The listing of every pane of the server ("" when tmux fails).
QString tmuxTreeListing(const TmuxServer& server);

// One pane line of the listing, split; lines with fewer than 10 fields are skipped.
QList<QStringList> tmuxListingLines(const QString& listing);

struct TmuxFleetMachine {
  QString machineId;  // the hub's node name, host id and the account's machine id
  QString nodeIp = QStringLiteral("127.0.0.1");
  QString directUrl;        // the daemon's direct WebSocket address
  QString publicKeyBase64;  // the daemon's identity key
};

// A "tree_snapshot" machine object: node, ids, reachability, the direct address
// and identity key, and the sessions, windows and panes of `listing`.
Json tmuxFleetMachineJson(const TmuxFleetMachine& machine, const QString& listing);

}  // namespace wendrake::peers
