#include "app/services/session/active_terminal.h"

#include <algorithm>
#include <cstdint>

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

// What a group needs of its operations, gathered in one pass over the journal.
struct ElsewhereGroupBuild {
  const QString* connectionId;
  const QString* paneId;
  std::size_t hash;
  const UserOperation* latest;                // the first of the latest update
  LocalMicros latestAt;                       // its update, read without going back to it
  const UserOperation* firstKeyed = nullptr;  // the first with a pane key
  int count = 0;
};

// Exact equality of two texts, inline and without a library call: ids are short,
// and each operation takes a few of these tests.
bool elsewhereSameText(const QString& a, const QString& b) {
  const qsizetype size = a.size();
  if (size != b.size()) return false;
  const QChar* x = a.constData();
  const QChar* y = b.constData();
  if (x == y) return true;
  for (qsizetype i = 0; i < size; ++i) {
    if (x[i] != y[i]) return false;
  }
  return true;
}

// Up to four UTF-16 units of the text, its first two and last two, with its length.
std::uint64_t elsewhereTextSample(const QString& text) {
  const qsizetype n = text.size();
  if (n == 0) return 0;
  const char16_t* u = reinterpret_cast<const char16_t*>(text.constData());
  std::uint64_t sample = std::uint64_t(u[0]) | std::uint64_t(u[n - 1]) << 16;
  if (n > 1) sample |= std::uint64_t(u[1]) << 32 | std::uint64_t(u[n - 2]) << 48;
  return sample ^ std::uint64_t(n) * 0x9e3779b97f4a7c15ULL;
}

// Pane ids are short ("%12") and a fleet has few connections: a sample of both texts
// spreads the groups at the cost of a few multiplications, where a general string hash
// reads every unit. Equal hashes still compare both texts.
std::size_t elsewhereGroupHash(const QString& connectionId, const QString& paneId) {
  std::uint64_t h = elsewhereTextSample(paneId) ^ (elsewhereTextSample(connectionId) >> 1);
  // Half of MurmurHash3's finaliser: the table's low bits then depend on every sampled unit.
  h = (h ^ (h >> 33)) * 0xff51afd7ed558ccdULL;
  return std::size_t(h ^ (h >> 33));
}

// Group indexes by pane, open addressing over a power-of-two table kept at most
// half full.
class ElsewhereGroupIndex {
 public:
  explicit ElsewhereGroupIndex(std::vector<ElsewhereGroupBuild>& builds) : builds_(builds), slots_(64, 0) {}

  // The group of the operation's pane (whose group hash is `hash`), made when new.
  ElsewhereGroupBuild& groupOf(const UserOperation& op, std::size_t hash) {
    const QString& pane = *op.paneId;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const std::uint32_t slot = slots_[i];
      if (slot == 0) break;
      ElsewhereGroupBuild& build = builds_[slot - 1];
      if (build.hash == hash && elsewhereSameText(*build.paneId, pane) &&
          elsewhereSameText(*build.connectionId, op.connectionId)) {
        return build;
      }
    }
    builds_.push_back({&op.connectionId, &pane, hash, &op, op.updatedAt});
    if (builds_.size() * 2 > slots_.size()) {
      rehash(slots_.size() * 2);
    } else {
      place(builds_.size() - 1);
    }
    return builds_.back();
  }

 private:
  void place(std::size_t index) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = builds_[index].hash & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = std::uint32_t(index + 1);
  }
  void rehash(std::size_t size) {
    slots_.assign(size, 0);
    for (std::size_t j = 0; j < builds_.size(); ++j) place(j);
  }

  std::vector<ElsewhereGroupBuild>& builds_;
  std::vector<std::uint32_t> slots_;  // group index + 1, 0 when free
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
  ElsewhereGroupIndex index(builds);
  const std::size_t activeHash = activePane ? elsewhereGroupHash(key.connectionId, *activePane) : 0;
  ElsewhereGroupBuild* last = nullptr;
  for (const UserOperation& op : journal.operations) {
    if (!elsewhereCountsAsPending(op.status) || !op.paneId || op.paneId->isEmpty()) continue;
    const std::size_t hash = elsewhereGroupHash(op.connectionId, *op.paneId);
    if (activePane && hash == activeHash && elsewhereSameText(*op.paneId, *activePane) &&
        elsewhereSameText(op.connectionId, key.connectionId)) {
      continue;
    }
    // Runs of one pane are common: try the group of the previous operation first.
    // `last` is taken after this turn's lookup, so no later push has moved it yet.
    ElsewhereGroupBuild* build = nullptr;
    if (last && last->hash == hash && elsewhereSameText(*last->paneId, *op.paneId) &&
        elsewhereSameText(*last->connectionId, op.connectionId)) {
      build = last;
    } else {
      build = &index.groupOf(op, hash);
    }
    ++build->count;
    if (op.updatedAt > build->latestAt) {
      build->latest = &op;
      build->latestAt = op.updatedAt;
    }
    if (!build->firstKeyed && op.paneKey && !op.paneKey->isEmpty()) build->firstKeyed = &op;
    last = build;
  }
  if (builds.empty()) return {};

  std::vector<ElsewherePendingGroup> groups;
  groups.reserve(builds.size());
  for (const ElsewhereGroupBuild& build : builds) {
    ElsewherePendingGroup group;
    group.pane = PaneRef{*build.connectionId, *build.paneId};
    elsewhereLocateInTree(mesh, group);
    if (!group.sessionName && build.firstKeyed) {
      const QStringList parts = build.firstKeyed->paneKey->split(u':');
      if (parts.size() >= 3) group.sessionName = parts[parts.size() - 2];
    }
    const UserOperation* latest = build.latest;
    group.connectionName = group.pane.connection;
    for (const Connection& connection : connections) {
      if (connection.id == group.pane.connection) {
        group.connectionName = connection.name;
        break;
      }
    }
    group.sameConnection = group.pane.connection == key.connectionId;
    group.operationCount = build.count;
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
