#include "app/services/session/active_terminal.h"

#include <algorithm>
#include <unordered_map>

#include <QHashFunctions>
#include <QStringView>

#include "app/models/connection.h"
#include "app/models/mesh_state.h"
#include "app/services/operations/operation_journal_state.h"

namespace wendrake {

void ActiveTerminalNotifier::clearIfOwner(const std::shared_ptr<const ActiveTerminalHandle>& handle) {
  if (state() && state() == handle) setState(nullptr);
}

QString ElsewherePendingGroup::identityLabel() const {
  if (windowIndex && paneIndex) return u'w' + QString::number(*windowIndex) + QStringLiteral(".p") + QString::number(*paneIndex);
  return pane.pane;
}

namespace {

bool elsewhereCountsAsPending(UserOperationStatus status) {
  switch (status) {
    case UserOperationStatus::accepted:
    case UserOperationStatus::queued:
    case UserOperationStatus::sending:
    case UserOperationStatus::sentUnconfirmed:
      return true;
    default:
      return false;
  }
}

struct ElsewhereGroupBuild {
  const QString* connectionId;
  const QString* paneId;
  std::vector<const UserOperation*> operations;  // journal order
};

// Views on the operation's own texts: grouping copies no string.
struct ElsewherePaneView {
  QStringView connection;
  QStringView pane;
  bool operator==(const ElsewherePaneView&) const = default;
};

struct ElsewherePaneViewHash {
  std::size_t operator()(const ElsewherePaneView& v) const noexcept {
    return qHash(v.connection, 0) ^ (qHash(v.pane, 0) * 0x9e3779b97f4a7c15ULL);
  }
};

// The first session, window and pane of the machine's tree that hold the pane id.
void elsewhereLocateInTree(const MeshState& mesh, ElsewherePendingGroup& group) {
  const MachineState* machine = mesh.machine(group.pane.connection);
  if (!machine || !machine->sessionTree) return;
  for (const TmuxSession& session : *machine->sessionTree) {
    for (const TmuxWindow& window : session.windows) {
      for (const TmuxPane& pane : window.panes) {
        if (pane.id != group.pane.pane) continue;
        group.sessionName = session.name;
        group.windowIndex = window.index;
        group.paneIndex = pane.index;
        return;
      }
    }
  }
}

}  // namespace

std::vector<ElsewherePendingGroup> computeElsewherePendingGroups(const ElsewherePendingKey& key,
                                                                 const OperationJournalState& journal,
                                                                 const MeshState& mesh,
                                                                 const QList<Connection>& connections) {
  std::optional<QString> activePane;
  if (key.activePaneId && !key.activePaneId->isEmpty()) activePane = key.activePaneId;

  std::vector<ElsewhereGroupBuild> builds;
  std::unordered_map<ElsewherePaneView, size_t, ElsewherePaneViewHash> indexOf;
  std::size_t last = 0;
  for (const UserOperation& op : journal.operations) {
    if (!elsewhereCountsAsPending(op.status) || !op.paneId || op.paneId->isEmpty()) continue;
    if (activePane && op.connectionId == key.connectionId && *op.paneId == *activePane) continue;
    // Runs of one pane are common: try the group of the previous operation first.
    if (!builds.empty() && *builds[last].paneId == *op.paneId && *builds[last].connectionId == op.connectionId) {
      builds[last].operations.push_back(&op);
      continue;
    }
    auto [it, fresh] = indexOf.try_emplace(ElsewherePaneView{op.connectionId, *op.paneId}, builds.size());
    if (fresh) builds.push_back({&op.connectionId, &*op.paneId, {}});
    last = it->second;
    builds[last].operations.push_back(&op);
  }
  if (builds.empty()) return {};

  std::vector<ElsewherePendingGroup> groups;
  groups.reserve(builds.size());
  for (const ElsewhereGroupBuild& build : builds) {
    ElsewherePendingGroup group;
    group.pane = PaneRef{*build.connectionId, *build.paneId};
    elsewhereLocateInTree(mesh, group);
    if (!group.sessionName) {
      for (const UserOperation* op : build.operations) {
        if (!op->paneKey || op->paneKey->isEmpty()) continue;
        const QStringList parts = op->paneKey->split(u':');
        if (parts.size() >= 3) group.sessionName = parts[parts.size() - 2];
        break;
      }
    }
    const UserOperation* latest = build.operations.front();
    for (const UserOperation* op : build.operations) {
      if (op->updatedAt > latest->updatedAt) latest = op;
    }
    group.connectionName = group.pane.connection;
    for (const Connection& connection : connections) {
      if (connection.id == group.pane.connection) {
        group.connectionName = connection.name;
        break;
      }
    }
    group.sameConnection = group.pane.connection == key.connectionId;
    group.operationCount = static_cast<int>(build.operations.size());
    group.kind = latest->kind;
    group.updatedAt = latest->updatedAt;
    groups.push_back(std::move(group));
  }
  std::stable_sort(groups.begin(), groups.end(),
                   [](const ElsewherePendingGroup& a, const ElsewherePendingGroup& b) { return a.updatedAt > b.updatedAt; });
  return groups;
}

bool PendingHandoffIntent::matches(const QString& otherConnectionId, const std::optional<QString>& otherPaneId) const {
  if (connectionId != otherConnectionId) return false;
  if (!paneId) return true;
  return otherPaneId && *otherPaneId == *paneId;
}

void PendingHandoffIntentNotifier::request(PendingHandoffIntent intent) {
  setState(PostedHandoff{std::move(intent), ++postings_});
}

}  // namespace wendrake
