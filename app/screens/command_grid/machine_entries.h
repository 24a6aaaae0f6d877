#pragma once
// What the command grid lists: the account's machines, each with its projects (tmux
// sessions) under activity tiers and the projects' panes, in the grid's order; the
// key that decides when they are rebuilt; and the flat, sortable pane list of the
// table view. Plain values built as a whole from their inputs.

#include <optional>

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include "app/models/connection.h"
#include "app/models/mesh_state.h"
#include "app/services/auth/account_records.h"
#include "app/services/auth/auth_state.h"
#include "app/services/pane_state/pane_titles.h"
#include "runtime/providers/async_value.h"

namespace wendrake {

class AttentionQueueRanker;

struct SessionGroup {
  QString name;
  QList<MeshPane> panes;  // in pane order
  std::optional<SessionMeta> meta;
  QDateTime lastActivity;
  ActivityTier tier = ActivityTier::earlier;

  bool operator==(const SessionGroup&) const = default;
};

struct MachineEntry {
  Connection connection;
  QList<SessionGroup> sessions;  // in project order; metadata-only projects have no panes
  bool hasTree = false;          // a session tree was received for the machine
  std::optional<QDateTime> lastActivity;
  QSet<QString> livePaneIds;  // panes on which an agent is working

  bool hasPanes() const;
  bool operator==(const MachineEntry&) const = default;
};

// Busy attention younger than this makes a pane live.
inline constexpr double kLivePaneBusySeconds = 1800.0;

// Whole seconds, minutes and hours from `lastActivity` to now: under 60 s, 60 min,
// 24 h; a time in the future is now.
ActivityTier activityTierFor(const QDateTime& lastActivity, qint64 nowMs);
// "Active now", "Recent", "Today", "Earlier".
QString activityTierLabel(ActivityTier tier);

// Machines with projects first, then by lower-cased name; projects by tier, name
// and connection time; panes by attention rank, tmux-active, window and pane index.
// Every sort is stable over the fleet's own order, so equal keys never swap between
// rebuilds.
QList<MachineEntry> buildMachineEntries(const QList<Connection>& connections, const MeshState& mesh,
                                        const AttentionQueueRanker& ranker, qint64 nowMs);

// The status name with the record's loading and error flags, or with the account's
// active machine ids sorted and joined with "|".
QString accountAccessKey(AuthStatus status, const AsyncValue<std::optional<AccountInfo>>& account);
// The saved connections the account may reach: none without active machine ids.
QList<Connection> accountScopedConnections(const QList<Connection>& saved,
                                           const AsyncValue<std::optional<AccountInfo>>& account);

// One row of the table view; the pointers stay valid while the entries live.
struct FlatPane {
  const MeshPane* pane = nullptr;
  const Connection* connection = nullptr;
  const SessionGroup* session = nullptr;
};

enum class SortColumn { command, session, window, lastActive };

QList<FlatPane> flattenPanes(const QList<MachineEntry>& entries);
// A stable sort by the column, ascending or descending.
QList<FlatPane> sortPanes(QList<FlatPane> panes, SortColumn column, bool ascending);
// Selecting a column: the current one flips direction; another starts ascending,
// "Active" newest first.
void selectSortColumn(SortColumn column, SortColumn& current, bool& ascending);

// A thumbnail URL against the hub's HTTP base (hubHttpBase): an http(s) URL as it is,
// "/x" appended to the base, any other with a "/" between.
QString gridAbsoluteHubUrl(const QString& httpBase, const QString& url);
// The newest session thumbnail with a URL among the machine's projections of that
// session, else among every machine's; the first found wins a tie.
std::optional<SessionThumbnailProjection> gridThumbnailForSession(const QString& connectionId, const MeshState& mesh,
                                                                  const QString& sessionName);

// "now", "5m ago", "3h ago", "2d ago", "1w ago"; the project meta line and pane detail.
QString gridShortAge(const QDateTime& time, qint64 nowMs);
// "now", "5m", "3h", "2d", "1w"; the table rows.
QString gridCompactAge(const QDateTime& time, qint64 nowMs);

}  // namespace wendrake
