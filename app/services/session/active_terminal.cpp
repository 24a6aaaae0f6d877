#include "app/services/session/active_terminal.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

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

// A text as at most eight of its UTF-16 units, read in two 8-byte loads: the first
// four units and the last four (fewer units fill the first word, the second stays 0).
// Together with the size this is the whole text up to eight units, which pane ids
// ("%12") and short connection ids are, so equal keys of such texts mean equal texts
// without going back to them; longer texts are compared in full after equal keys.
struct ElsewhereTextKey {
  std::uint64_t head = 0;
  std::uint64_t tail = 0;
  qsizetype size = 0;

  bool operator==(const ElsewhereTextKey&) const = default;
};

constexpr qsizetype kElsewhereWholeKeyUnits = 8;

inline ElsewhereTextKey elsewhereTextKey(const QString& text) {
  ElsewhereTextKey key;
  key.size = text.size();
  const char16_t* u = reinterpret_cast<const char16_t*>(text.constData());
  if (key.size >= 4) {
    std::memcpy(&key.head, u, sizeof key.head);
    std::memcpy(&key.tail, u + key.size - 4, sizeof key.tail);
  } else if (key.size >= 2) {
    std::uint32_t pair = 0;
    std::memcpy(&pair, u, sizeof pair);
    key.head = key.size == 3 ? pair | std::uint64_t(u[2]) << 32 : pair;
  } else if (key.size == 1) {
    key.head = u[0];
  }
  return key;
}

// Equal texts, given that their keys are equal.
inline bool elsewhereSameTextOfKey(const ElsewhereTextKey& key, const QString& a, const QString& b) {
  if (key.size <= kElsewhereWholeKeyUnits) [[likely]] return true;
  const QChar* x = a.constData();
  const QChar* y = b.constData();
  return x == y || std::memcmp(x, y, std::size_t(key.size) * sizeof(QChar)) == 0;
}

constexpr std::size_t kElsewherePrefetchAhead = 8;

void elsewherePrefetchTexts(const UserOperation& op) {
  __builtin_prefetch(op.connectionId.constData());
  if (op.paneId) __builtin_prefetch(op.paneId->constData());
}

// One operation's group identity, read from its texts once. The keys already decide
// equality, so the hash only spreads groups over the table: one multiplication, whose
// high bits (the table takes those) depend on every input bit.
struct ElsewhereOperationKey {
  ElsewhereTextKey connection;
  ElsewhereTextKey pane;
  std::uint64_t hash;

  ElsewhereOperationKey(const QString& connectionId, const QString& paneId)
      : connection(elsewhereTextKey(connectionId)), pane(elsewhereTextKey(paneId)) {
    const std::uint64_t folded = pane.head ^ std::rotl(pane.tail, 9) ^ std::rotl(connection.head, 31) ^
                                 std::rotl(connection.tail, 47) ^ std::uint64_t(pane.size) << 58 ^
                                 std::uint64_t(connection.size) << 52;
    hash = (folded ^ (folded >> 29)) * 0x9e3779b97f4a7c15ULL;
  }

  // The same connection and pane as `other`, whose texts are the last two arguments.
  bool same(const QString& connectionId, const QString& paneId, const ElsewhereOperationKey& other,
            const QString& otherConnectionId, const QString& otherPaneId) const {
    return hash == other.hash && pane == other.pane && connection == other.connection &&
           elsewhereSameTextOfKey(pane, paneId, otherPaneId) &&
           elsewhereSameTextOfKey(connection, connectionId, otherConnectionId);
  }
};

// What a group needs of its operations, gathered in one pass over the journal.
struct ElsewhereGroupBuild {
  ElsewhereOperationKey key;
  const QString* connectionId;
  const QString* paneId;
  const UserOperation* latest;                // the first of the latest update
  LocalMicros latestAt;                       // its update, read without going back to it
  const UserOperation* firstKeyed = nullptr;  // the first with a pane key
  int count = 0;

  bool holds(const ElsewhereOperationKey& other, const UserOperation& op) const {
    return key.same(*connectionId, *paneId, other, op.connectionId, *op.paneId);
  }
};

// Group indexes by pane, open addressing over a power-of-two table kept at most
// half full, indexed by the hash's high bits. A slot keeps the low half of its
// group's hash beside the index, so a probe that passes another group does not
// read that group.
class ElsewhereGroupIndex {
 public:
  explicit ElsewhereGroupIndex(std::vector<ElsewhereGroupBuild>& builds) : builds_(builds), slots_(kInitialSlots, 0) {}

  // The group of the operation's pane, made when new.
  ElsewhereGroupBuild& groupOf(const UserOperation& op, const ElsewhereOperationKey& key) {
    const std::size_t mask = slots_.size() - 1;
    const std::uint64_t tag = key.hash << 32;
    for (std::size_t i = key.hash >> shift_;; i = (i + 1) & mask) {
      const std::uint64_t slot = slots_[i];
      if (slot == 0) break;
      if ((slot & ~kIndexBits) != tag) continue;
      ElsewhereGroupBuild& build = builds_[(slot & kIndexBits) - 1];
      if (build.holds(key, op)) return build;
    }
    builds_.push_back({key, &op.connectionId, &*op.paneId, &op, op.updatedAt});
    if (builds_.size() * 2 > slots_.size()) {
      rehash(slots_.size() * 2);
    } else {
      place(builds_.size() - 1);
    }
    return builds_.back();
  }

 private:
  static constexpr std::size_t kInitialSlots = 64;
  static constexpr std::uint64_t kIndexBits = 0xffffffffULL;

  void place(std::size_t index) {
    const std::size_t mask = slots_.size() - 1;
    const std::uint64_t hash = builds_[index].key.hash;
    std::size_t i = hash >> shift_;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = hash << 32 | std::uint64_t(index + 1);
  }
  void rehash(std::size_t size) {
    slots_.assign(size, 0);
    shift_ = 64 - std::countr_zero(size);
    for (std::size_t j = 0; j < builds_.size(); ++j) place(j);
  }

  std::vector<ElsewhereGroupBuild>& builds_;
  std::vector<std::uint64_t> slots_;  // hash's low half, group index + 1; 0 when free
  int shift_ = 64 - std::countr_zero(kInitialSlots);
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
  // Without a pane on screen the key stands for no pane: nothing is skipped by it.
  const QString& activePaneId = activePane ? *activePane : key.connectionId;
  const ElsewhereOperationKey activeKey(key.connectionId, activePaneId);
  ElsewhereGroupBuild* last = nullptr;
  const std::vector<UserOperation>& operations = journal.operations;
  for (std::size_t i = 0; i < operations.size(); ++i) {
    // The texts live apart from the records: ask for those of an operation a few
    // ahead, so their reads overlap with this one's work.
    if (i + kElsewherePrefetchAhead < operations.size()) elsewherePrefetchTexts(operations[i + kElsewherePrefetchAhead]);
    const UserOperation& op = operations[i];
    if (!elsewhereCountsAsPending(op.status) || !op.paneId || op.paneId->isEmpty()) continue;
    const ElsewhereOperationKey opKey(op.connectionId, *op.paneId);
    if (activePane && opKey.same(op.connectionId, *op.paneId, activeKey, key.connectionId, activePaneId)) continue;
    // Runs of one pane are common: try the group of the previous operation first.
    // `last` is taken after this turn's lookup, so no later push has moved it yet.
    ElsewhereGroupBuild* build = last && last->holds(opKey, op) ? last : &index.groupOf(op, opKey);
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
