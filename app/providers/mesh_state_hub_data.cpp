// MeshStateNotifier: what the hub pushes besides trees (pane states, attention
// items, presence) and the local read marks.

#include <QSet>

#include "app/models/presence_record.h"
#include "app/providers/mesh_state_provider.h"
#include "app/services/hub/pane_key_resolver.h"
#include "app/services/mesh/pane_state_merge.h"
#include "runtime/clock/clock.h"

namespace wendrake {

namespace {

using Briefings = InsertionMap<QString, PaneStateProjection>;

// The entries that still describe a pane of the machine's own tree; none without a tree.
Briefings liveLocalEntries(const MachineState& machine) {
  Briefings kept;
  if (!machine.sessionTree) return kept;
  const QHash<QString, TmuxPane> live = localLivePanesById(*machine.sessionTree);
  for (const auto& [paneId, projection] : machine.hubData.briefings) {
    const auto pane = live.constFind(paneId);
    // The id alone is not enough: the projection must also match the pane that now has this id in
    // the tree, or it is dropped.
    if (pane != live.cend() && paneStateMatchesLocalPane(projection, &*pane)) kept.insert(paneId, projection);
  }
  return kept;
}

MachineLiveness livenessOf(const PresenceRecord& record) {
  // The three known words decide on their own, so "offline" wins even if the record says
  // reachable. Any other text falls back to the two flags, of which one is enough for online.
  if (record.presence == QStringLiteral("offline")) return MachineLiveness::offline;
  if (record.presence == QStringLiteral("stale")) return MachineLiveness::stale;
  if (record.presence == QStringLiteral("online")) return MachineLiveness::online;
  return record.reachable || record.daemonUp ? MachineLiveness::online : MachineLiveness::offline;
}

}  // namespace

// Sorts the pushed projections by connection, then rebuilds each machine's entries from what may
// stay plus what was pushed. An authoritative push also speaks for machines it does not mention,
// whose entries are pruned further down. State is published at most once, after all machines are
// done.
void MeshStateNotifier::updateHubPaneStates(const InsertionMap<QString, PaneStateProjection>& projections,
                                            const PaneKeyResolver& resolver, bool authoritative) {
  InsertionMap<QString, Briefings> groups;
  for (const auto& [projectionId, projection] : projections) {
    // One node can resolve to several connections; each gets its own copy of the projection.
    for (const Connection& connection : resolver.resolveAllConnections(projection.node, std::nullopt)) {
      // In place: a copy of the group per projection costs the square of their count.
      qsizetype at = groups.indexOf(connection.id);
      if (at < 0) {
        groups.insert(connection.id, Briefings{});
        // A new group goes to the end of the insertion-ordered map, so its position is the last
        // one.
        at = groups.size() - 1;
      }
      groups.valueAt(at).insert(projection.paneId, projection);
    }
  }

  Machines machines = state().machines;
  bool changed = false;
  for (const auto& [connectionId, group] : groups) {
    const MachineState machine = machines.contains(connectionId) ? *machines.find(connectionId)
                                                                 : freshMachine(connectionId);
    const Briefings& current = machine.hubData.briefings;
    // With a tree, old entries stay only if they match it. Without one, a partial push keeps them
    // all, as there is nothing to check against, while an authoritative push starts empty. For
    // entries %1 and %2 and a push of %2, a machine without a tree ends with both after a partial
    // push and with %2 alone after an authoritative one.
    Briefings next = !authoritative && !machine.sessionTree ? current : liveLocalEntries(machine);
    for (const auto& [paneId, projection] : group) {
      const PaneStateProjection* previous = current.find(paneId);
      PaneStateProjection stored =
          carryEnrichment(previous ? std::optional<PaneStateProjection>(*previous) : std::nullopt, projection);
      stored.command = truncateProjectionCommand(stored.command);
      next.insert(paneId, std::move(stored));
    }
    // An unchanged result is not stored, so repeating the same push publishes nothing.
    if (next.sameEntries(current)) continue;
    MachineState replaced = machine;
    replaced.hubData.briefings = std::move(next);
    machines.insert(connectionId, std::move(replaced));
    changed = true;
  }

  if (authoritative) {
    for (const QString& connectionId : state().machines.keys()) {
      if (groups.contains(connectionId)) continue;
      const MachineState& machine = *machines.find(connectionId);
      if (machine.hubData.briefings.empty()) continue;
      Briefings kept = liveLocalEntries(machine);
      // The kept entries are a subset of the old ones, so equal sizes mean that nothing was
      // dropped.
      if (kept.size() == machine.hubData.briefings.size()) continue;
      MachineState replaced = machine;
      replaced.hubData.briefings = std::move(kept);
      machines.insert(connectionId, std::move(replaced));
      changed = true;
    }
  }

  if (changed) publish(std::move(machines), true);
}

// Treats the items as the whole current list: a machine that gets none in this call loses those it
// had. An item whose node resolves to no connection is skipped, and each other item goes to a
// single connection, unlike pane states.
void MeshStateNotifier::updateHubAttention(const QList<AttentionItem>& items, const PaneKeyResolver& resolver) {
  Machines machines = state().machines;
  InsertionMap<QString, QList<AttentionItem>> grouped;
  for (const AttentionItem& item : items) {
    const auto connection = resolver.resolveConnection(item.node, item.nodeIp);
    if (!connection) continue;
    // Makes sure that the lookup by connection further down finds a machine. The addition is to
    // the local copy and goes away if the method returns without publishing.
    if (!machines.contains(connection->id)) machines.insert(connection->id, freshMachine(connection->id));
    qsizetype at = grouped.indexOf(connection->id);
    if (at < 0) {
      grouped.insert(connection->id, {});
      at = grouped.size() - 1;
    }
    grouped.valueAt(at).push_back(item);
  }

  bool changed = false;
  for (const auto& [connectionId, list] : grouped) {
    if (machines.find(connectionId)->hubData.attentionItems != list) changed = true;
  }
  bool othersHoldItems = false;
  for (const auto& [connectionId, machine] : machines) {
    // Comparing the grouped lists alone would miss machines whose items have all been resolved; an
    // empty push has no groups at all and yet may have to clear items.
    if (!grouped.contains(connectionId) && !machine.hubData.attentionItems.isEmpty()) othersHoldItems = true;
  }
  if (!changed && !othersHoldItems) return;

  for (const QString& connectionId : machines.keys()) {
    const QList<AttentionItem>* list = grouped.find(connectionId);
    const MachineState& machine = *machines.find(connectionId);
    // Nothing held and nothing new, so the machine is not copied.
    if (!list && machine.hubData.attentionItems.isEmpty()) continue;
    MachineState replaced = machine;
    replaced.hubData.attentionItems = list ? *list : QList<AttentionItem>{};
    machines.insert(connectionId, std::move(replaced));
  }
  publish(std::move(machines), false);
}

void MeshStateNotifier::applyPresenceUpdate(const QList<PresenceRecord>& records, const PaneKeyResolver& resolver) {
  // Noted once per push and before the records are looked at, so an empty list counts as hub data
  // too.
  noteHubSnapshotReceived();
  for (const PresenceRecord& record : records) {
    const MachineLiveness liveness = livenessOf(record);
    for (const Connection& connection : resolver.resolveAllConnections(record.node, record.nodeIp)) {
      // Read again for each connection, because the round before may have published; an older copy
      // would undo that change.
      Machines machines = state().machines;
      if (applyLiveness(machines, connection.id, liveness, record.lastHeartbeatMs)) publish(std::move(machines), false);
    }
  }
}

// Marks a pane as read in local state only, without a request to the hub from here. A pane that
// already has a read state keeps its key and settled time.
void MeshStateNotifier::markPaneReadLocally(const QString& node, const QString& paneId) {
  const double nowSeconds = double(Clock::current().wallMillis()) / 1000.0;
  Machines machines = state().machines;
  bool changed = false;
  for (const QString& connectionId : state().machines.keys()) {
    const MachineState& machine = *machines.find(connectionId);
    const PaneStateProjection* projection = machine.hubData.briefings.find(paneId);
    // Pane ids such as %3 repeat across machines, so the node has to match as well.
    if (!projection || projection->node != node) continue;
    // Already read: skipping it keeps the earlier read time. A projection without any read state
    // goes on and gets one.
    if (projection->readState && !projection->readState->unread) continue;
    PaneStateProjection read = *projection;
    read.readState = PaneReadState{
        .paneKey = projection->readState ? projection->readState->paneKey : node + QLatin1Char(':') + paneId,
        .latestSettledAt = projection->readState ? projection->readState->latestSettledAt : std::nullopt,
        .latestReadAt = nowSeconds,
        .unread = false,
        .unreadSettledCount = 0,
    };
    MachineState replaced = machine;
    replaced.hubData.briefings.insert(paneId, std::move(read));
    machines.insert(connectionId, std::move(replaced));
    changed = true;
  }
  if (changed) publish(std::move(machines), false);
}

}  // namespace wendrake
