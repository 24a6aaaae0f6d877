// MeshStateNotifier: the two writers of session trees, the daemon's own listing and
// the hub's snapshot.

#include <QHash>

#include "app/models/hub_tree.h"
#include "app/models/iso_date_time.h"
#include "app/providers/mesh_state_provider.h"
#include "app/services/hub/pane_key_resolver.h"
#include "app/services/mesh/hub_tree_conversion.h"
#include "app/services/mesh/mesh_cursor_rules.h"
#include "app/services/mesh/session_meta_merge.h"

namespace wendrake {

namespace {

MachineLiveness livenessFromPresence(const std::optional<QString>& presence, bool up) {
  if (presence == QStringLiteral("offline")) return MachineLiveness::offline;
  if (presence == QStringLiteral("stale")) return MachineLiveness::stale;
  if (presence == QStringLiteral("online")) return MachineLiveness::online;
  return up ? MachineLiveness::online : MachineLiveness::offline;
}

// A hub snapshot names no pane's session id, session creation time, window id or
// process id; the daemon's own listing does. A pane that the snapshot still shows in
// the same session and window keeps what the listing said of it, so the two writers
// taking turns do not make the hub's pane states fail their identity check (and
// their titles come and go) every other tree.
QList<TmuxSession> keepListedIdentity(const MachineState* current, QList<TmuxSession> sessions) {
  if (!current || !current->sessionTree) return sessions;
  QHash<QString, const TmuxPane*> listed;
  QHash<QString, QPair<QString, int>> placeOf;
  for (const TmuxSession& session : *current->sessionTree) {
    for (const TmuxWindow& window : session.windows) {
      for (const TmuxPane& pane : window.panes) {
        if (!pane.sessionId && !pane.sessionCreated && !pane.windowId && !pane.pid) continue;
        listed.insert(pane.id, &pane);
        placeOf.insert(pane.id, {session.name, window.index});
      }
    }
  }
  if (listed.isEmpty()) return sessions;
  for (TmuxSession& session : sessions) {
    for (TmuxWindow& window : session.windows) {
      for (TmuxPane& pane : window.panes) {
        if (pane.sessionId || pane.sessionCreated || pane.windowId || pane.pid) continue;
        const auto found = listed.constFind(pane.id);
        if (found == listed.cend() || placeOf.value(pane.id) != qMakePair(session.name, window.index)) continue;
        pane.sessionId = (*found)->sessionId;
        pane.sessionCreated = (*found)->sessionCreated;
        pane.windowId = (*found)->windowId;
        pane.pid = (*found)->pid;
      }
    }
  }
  return sessions;
}

// The other way round, the daemon's listing says nothing of a pane's quiet state,
// which only the hub's snapshot knows. A pane the listing still shows in the same
// session and window keeps the hub's flag, so the two writers taking turns do not
// fold a quiet pane away and back every other tree.
QList<TmuxSession> keepHubQuiet(const MachineState* current, QList<TmuxSession> sessions) {
  if (!current || !current->sessionTree) return sessions;
  QHash<QString, QPair<QString, int>> quietAt;
  for (const TmuxSession& session : *current->sessionTree) {
    for (const TmuxWindow& window : session.windows) {
      for (const TmuxPane& pane : window.panes)
        if (pane.quiet) quietAt.insert(pane.id, {session.name, window.index});
    }
  }
  if (quietAt.isEmpty()) return sessions;
  for (TmuxSession& session : sessions) {
    for (TmuxWindow& window : session.windows) {
      for (TmuxPane& pane : window.panes) {
        const auto found = quietAt.constFind(pane.id);
        if (found != quietAt.cend() && *found == qMakePair(session.name, window.index)) pane.quiet = true;
      }
    }
  }
  return sessions;
}

// A tree applied again that changed nothing of the machine but when it was fetched.
bool onlyFetchTimeMoved(MachineState after, const MachineState& before) {
  after.lastTreeFetch = before.lastTreeFetch;
  return after == before;
}

}  // namespace

void MeshStateNotifier::noteHubSnapshotReceived() { lastHubDataAt_ = now(); }

bool MeshStateNotifier::applyTree(Machines& machines, const QString& connectionId, const QList<TmuxSession>& sessions,
                                  bool daemonUp) {
  const MachineState* current = machines.find(connectionId);
  if (!current) return false;
  const bool clearBriefings = daemonUp && sessions.isEmpty();
  // Only a running daemon may report an empty tree over a known one.
  const bool keepTree =
      sessions.isEmpty() && !daemonUp && current->sessionTree && !current->sessionTree->isEmpty();
  const QList<TmuxSession> tree = keepTree ? *current->sessionTree : sessions;

  MachineState next = *current;
  next.sessionTree = tree;
  next.sessionMeta = mergeSessionMeta(current->sessionMeta, tree, localNow());
  next.cursor = MeshCursorRules::reconcile(current->cursor, tree);
  next.lastTreeFetch = localNow();
  next.liveness = MachineLiveness::online;
  if (clearBriefings) next.hubData.briefings = {};
  machines.insert(connectionId, std::move(next));
  return true;
}

void MeshStateNotifier::updateTree(const QString& connectionId, const QList<TmuxSession>& sessions, bool daemonUp) {
  Machines machines = state().machines;
  if (!applyTree(machines, connectionId, keepHubQuiet(machines.find(connectionId), sessions), daemonUp)) return;
  // The terminal polls its daemon's tree every few seconds: a listing that changes
  // nothing but the fetch time is not news (nothing is published, nothing written).
  if (onlyFetchTimeMoved(*machines.find(connectionId), *state().machine(connectionId))) return;
  publish(std::move(machines), true);
}

void MeshStateNotifier::updateTreeFromHub(const HubTreeSnapshot& snapshot, const PaneKeyResolver& resolver) {
  noteHubSnapshotReceived();
  Machines machines = state().machines;
  bool changed = false;
  bool treeApplied = false;
  for (const HubTreeMachine& hubMachine : snapshot.machines) {
    const QList<Connection> matched = resolver.resolveAllConnections(hubMachine.node, hubMachine.nodeIp);
    if (matched.isEmpty()) continue;
    if (hubMachine.reachable) {
      const QList<TmuxSession> sessions = tmuxSessionsFromHub(hubMachine);
      const MachineLiveness liveness =
          hubMachine.presence == QStringLiteral("stale") ? MachineLiveness::stale : MachineLiveness::online;
      for (const Connection& connection : matched) {
        if (!machines.contains(connection.id)) {
          machines.insert(connection.id, freshMachine(connection.id));
          changed = true;
        }
        const QList<TmuxSession> kept = keepListedIdentity(machines.find(connection.id), sessions);
        const MachineState before = *machines.find(connection.id);
        if (applyTree(machines, connection.id, kept, hubMachine.daemonUp)) {
          // The hub pushes the same snapshot again and again (and screens re-apply the
          // one it holds): a tree that changes nothing but its fetch time is not news,
          // and the machine stays as it was.
          if (onlyFetchTimeMoved(*machines.find(connection.id), before)) {
            machines.insert(connection.id, before);
          } else {
            changed = treeApplied = true;
          }
        }
        changed = applyLiveness(machines, connection.id, liveness, hubMachine.lastHeartbeatMs) || changed;
      }
    } else {
      const MachineLiveness liveness = livenessFromPresence(hubMachine.presence, hubMachine.daemonUp);
      for (const Connection& connection : matched) {
        changed = applyLiveness(machines, connection.id, liveness, hubMachine.lastHeartbeatMs) || changed;
      }
    }
  }
  if (changed) publish(std::move(machines), treeApplied);
}

}  // namespace wendrake
