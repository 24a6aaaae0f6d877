#include "app/services/session/active_terminal.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include <memory>
#include <utility>

#include "app/models/connection.h"
#include "app/models/mesh_state.h"
#include "app/services/operations/operation_journal_state.h"
#include "runtime/core/log.h"
#include "runtime/core/same_units.h"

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

// A text as at most eight of its UTF-16 units: the first units and the last ones,
// read as two overlapping loads that never pass the text's end (a text of two or
// three units gives two 4-byte reads, of four to eight two 8-byte reads). Together
// with the size these words are the whole text up to eight units, which pane ids
// ("%12") and short connection ids are, so equal words of such texts mean equal
// texts without going back to them; longer texts are compared in full.
struct ElsewhereTextWords {
  std::uint64_t head = 0;
  std::uint64_t tail = 0;
};

constexpr qsizetype kElsewhereWholeWordUnits = 8;

// `text` may be null when `size` is 0 (a null QString's data).
[[gnu::always_inline]] inline ElsewhereTextWords elsewhereTextWords(const char16_t* text, qsizetype size) {
  ElsewhereTextWords words;
  if (std::size_t(size - 2) <= 1) {  // two or three units, the most common sizes of pane ids
    std::uint32_t head = 0;
    std::uint32_t tail = 0;
    std::memcpy(&head, text, sizeof head);
    std::memcpy(&tail, text + size - 2, sizeof tail);
    words.head = head;
    words.tail = tail;
  } else if (size >= 4) {
    std::memcpy(&words.head, text, sizeof words.head);
    std::memcpy(&words.tail, text + size - 4, sizeof words.tail);
  } else if (size == 1) {
    words.head = text[0];
  }
  return words;
}

// Equal texts, given that their sizes and words are equal: always for short texts,
// else by shared data or by their units.
inline bool elsewhereSameTextOfWords(const QString& a, const QString& b) {
  if (a.size() <= kElsewhereWholeWordUnits) return true;
  const QChar* x = a.constData();
  const QChar* y = b.constData();
  return x == y || std::memcmp(x, y, std::size_t(a.size()) * sizeof(QChar)) == 0;
}

// The raw data: constData() would test for a null text on every read.
[[gnu::always_inline]] inline ElsewhereTextWords elsewhereWordsOf(const QString& text) {
  return elsewhereTextWords(text.data_ptr().data(), text.size());
}

// A pane's identity as words: those of its connection id and of its pane id, and
// both sizes. Equal panes have equal words; equal words are equal panes when each
// text is short or the same as the other (see elsewhereSameTextOfWords).
struct ElsewherePaneWords {
  std::uint64_t connectionHead;
  std::uint64_t connectionTail;
  std::uint64_t paneHead;
  std::uint64_t paneTail;
  std::uint64_t sizes;  // the two sizes folded; exact for texts under 2^32 units

  [[gnu::always_inline]] ElsewherePaneWords(const QString& connectionId, const QString& paneId) {
    const ElsewhereTextWords connection = elsewhereWordsOf(connectionId);
    const ElsewhereTextWords pane = elsewhereWordsOf(paneId);
    connectionHead = connection.head;
    connectionTail = connection.tail;
    paneHead = pane.head;
    paneTail = pane.tail;
    sizes = std::uint64_t(connectionId.size()) << 32 ^ std::uint64_t(paneId.size());
  }

  // Only spreads groups over the table, whose slot is the top bits: the words
  // folded at odd turns (so that no unit lands on another), then one
  // multiplication, whose top bits depend on every folded bit. The sizes are left
  // out: texts that differ only in size nearly always differ in their words too.
  [[gnu::always_inline]] std::uint64_t hash() const {
    return (paneHead ^ std::rotl(paneTail, 29) ^ std::rotl(connectionHead, 13) ^ std::rotl(connectionTail, 43)) *
           0x9e3779b97f4a7c15ULL;
  }

  [[gnu::always_inline]] bool operator==(const ElsewherePaneWords& other) const {
    return ((connectionHead ^ other.connectionHead) | (connectionTail ^ other.connectionTail) |
            (paneHead ^ other.paneHead) | (paneTail ^ other.paneTail) | (sizes ^ other.sizes)) == 0;
  }
};

// What a group needs of its operations, gathered in one pass over the journal.
struct ElsewhereGroupBuild {
  ElsewherePaneWords words;
  const QString* connectionId;
  const QString* paneId;
  const UserOperation* latest;                // the first of the latest update
  LocalMicros latestAt;                       // its update, read without going back to it
  const UserOperation* firstKeyed = nullptr;  // the first with a pane key
  int count = 0;

  bool holds(const ElsewherePaneWords& other, const QString& otherConnectionId, const QString& otherPaneId) const {
    return words == other && elsewhereSameTextOfWords(*paneId, otherPaneId) &&
           elsewhereSameTextOfWords(*connectionId, otherConnectionId);
  }
};

// Groups by pane, open addressing over a power-of-two table of group numbers kept
// at most a sixteenth full, so nearly every lookup of a pane ends at its first
// slot. For a pane whose texts are short that lookup is inline in the pass over the
// journal (`at`, over the table as the last `find` left it); the rest (a taken
// slot, long texts, a new group) is `find`.
class ElsewhereGroupIndex {
 public:
  // A slot holds where its group starts in the groups' storage, in bytes (so the
  // inline lookup does not multiply), with kLongTexts set when the group's texts
  // are not all short (its words alone do not decide); a free slot holds kFree.
  static constexpr std::uint32_t kLongTexts = 0x80000000U;
  static constexpr std::uint32_t kFree = 0xffffffffU;
  // The most groups whose places fit below kLongTexts.
  static constexpr std::size_t kMaxGroups = kLongTexts / sizeof(ElsewhereGroupBuild);

  ElsewhereGroupIndex() : slots_(kInitialSlots, kFree) { builds_.reserve(kInitialGroups); }

  // What the inline lookup reads; valid until the next `find`.
  struct View {
    const std::uint32_t* offsets;
    char* builds;
    int shift;

    // The group of the words when it sits at their first slot and its texts are
    // short, else none.
    [[gnu::always_inline]] ElsewhereGroupBuild* at(const ElsewherePaneWords& words) const {
      const std::uint32_t offset = offsets[words.hash() >> shift];
      if (offset >= kLongTexts) [[unlikely]] return nullptr;
      auto* build = reinterpret_cast<ElsewhereGroupBuild*>(builds + offset);
      return build->words == words ? build : nullptr;
    }
  };
  View view() { return {slots_.data(), reinterpret_cast<char*>(builds_.data()), shift_}; }

  // The group of the pane, made when new with `op` as its latest (none for a group
  // made without an operation). The texts outlive the index.
  [[gnu::noinline]] ElsewhereGroupBuild& find(const QString& connectionId, const QString& paneId,
                                              const UserOperation* op) {
    const ElsewherePaneWords words(connectionId, paneId);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = words.hash() >> shift_;; i = (i + 1) & mask) {
      const std::uint32_t slot = slots_[i];
      if (slot == kFree) break;
      ElsewhereGroupBuild& build = builds_[(slot & ~kLongTexts) / sizeof(ElsewhereGroupBuild)];
      if (build.holds(words, connectionId, paneId)) return build;
    }
    builds_.push_back({words, &connectionId, &paneId, op, op ? op->updatedAt : LocalMicros{}});
    if (builds_.size() * kSpread > slots_.size()) {
      rehash(slots_.size() * 2);
    } else {
      place(std::uint32_t(builds_.size() - 1));
    }
    return builds_.back();
  }

  // Every group in the order its first operation came.
  const std::vector<ElsewhereGroupBuild>& builds() const { return builds_; }

 private:
  static constexpr std::size_t kInitialSlots = 1024;
  static constexpr std::size_t kInitialGroups = 64;
  static constexpr std::size_t kSpread = 16;

  void place(std::uint32_t number) {
    const ElsewhereGroupBuild& build = builds_[number];
    const bool longTexts =
        build.connectionId->size() > kElsewhereWholeWordUnits || build.paneId->size() > kElsewhereWholeWordUnits;
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = build.words.hash() >> shift_;
    while (slots_[i] != kFree) i = (i + 1) & mask;
    const auto offset = std::uint32_t(number * sizeof(ElsewhereGroupBuild));
    slots_[i] = longTexts ? offset | kLongTexts : offset;
  }
  void rehash(std::size_t size) {
    slots_.assign(size, kFree);
    shift_ = 64 - std::countr_zero(size);
    for (std::size_t j = 0; j < builds_.size(); ++j) place(std::uint32_t(j));
  }

  std::vector<ElsewhereGroupBuild> builds_;
  std::vector<std::uint32_t> slots_;
  int shift_ = 64 - std::countr_zero(kInitialSlots);
};

// The first session, window and pane of the machine's tree that hold the pane id.
void elsewhereLocateInTree(const MachineState* machine, ElsewherePendingGroup& group) {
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

// The next-to-last of the key's ":"-separated parts when it has three or more (the
// parts of "host:session:%3"), found without splitting the key.
std::optional<QString> elsewhereSessionOfPaneKey(const QString& paneKey) {
  const qsizetype last = paneKey.lastIndexOf(u':');
  if (last < 1) return std::nullopt;  // at 0 the search below would start from the end
  const qsizetype before = paneKey.lastIndexOf(u':', last - 1);
  if (before < 0) return std::nullopt;
  return paneKey.mid(before + 1, last - before - 1);
}

// The saved connection's name, else the id.
const QString& elsewhereConnectionName(const QList<Connection>& connections, const QString& connectionId) {
  for (const Connection& connection : connections) {
    if (sameUnits(connection.id, connectionId)) return connection.name;
  }
  return connectionId;
}

// The groups, placed by `locate` in what `machineOf` finds for their connection.
// The groups of a few connections are many: each connection is looked up once.
template <class MachineOf, class Locate>
std::vector<ElsewherePendingGroup> elsewhereGroups(const ElsewherePendingKey& key, const OperationJournalState& journal,
                                                   const QList<Connection>& connections, MachineOf&& machineOf,
                                                   Locate&& locate) {
  std::optional<QString> activePane;
  if (key.activePaneId && !key.activePaneId->isEmpty()) activePane = key.activePaneId;

  // Every operation and the pane on screen could each make a group; a journal holds
  // a few hundred operations, far below what the index can place.
  if (journal.operations.size() >= ElsewhereGroupIndex::kMaxGroups) {
    reportInvariant(__FILE__, __LINE__, "journal too large to group its pending input");
    return {};
  }

  // The pane on screen, when there is one, is the first group: it collects like the
  // others and is left out of the result.
  ElsewhereGroupIndex index;
  if (activePane) index.find(key.connectionId, *activePane, nullptr);
  const std::size_t firstGroup = activePane ? 1 : 0;
  // The table as locals, so that the stores below into the groups cannot be taken
  // to change it.
  ElsewhereGroupIndex::View table = index.view();
  for (const UserOperation& op : journal.operations) {
    if (!elsewhereCountsAsPending(op.status) || !op.paneId || op.paneId->isEmpty()) continue;
    const QString& paneId = *op.paneId;
    ElsewhereGroupBuild* build = table.at(ElsewherePaneWords(op.connectionId, paneId));
    if (!build) [[unlikely]] {
      build = &index.find(op.connectionId, paneId, &op);
      table = index.view();
    }
    ++build->count;
    if (op.updatedAt > build->latestAt) {
      build->latest = &op;
      build->latestAt = op.updatedAt;
    }
    if (op.paneKey && !build->firstKeyed && !op.paneKey->isEmpty()) build->firstKeyed = &op;
  }
  const std::vector<ElsewhereGroupBuild>& builds = index.builds();
  if (builds.size() == firstGroup) return {};

  // Newest latest update first, groups of one update in the order they came. The
  // journal is kept newest first, so this is mostly the order already; the groups
  // are built in it rather than moved.
  std::vector<std::uint32_t> order;
  order.reserve(builds.size() - firstGroup);
  for (std::size_t b = firstGroup; b < builds.size(); ++b) order.push_back(std::uint32_t(b));
  const auto newerFirst = [&](std::uint32_t a, std::uint32_t b) { return builds[a].latestAt > builds[b].latestAt; };
  if (!std::is_sorted(order.begin(), order.end(), newerFirst)) std::stable_sort(order.begin(), order.end(), newerFirst);

  // A connection of the groups, found by the words its groups were grouped by.
  struct KnownConnection {
    std::uint64_t head;
    std::uint64_t tail;
    const QString* id;
    decltype(machineOf(key.connectionId)) machine;
    const QString* name;
    bool onScreen;
  };
  std::vector<KnownConnection> known;
  known.reserve(8);

  std::vector<ElsewherePendingGroup> groups;
  groups.reserve(order.size());
  for (const std::uint32_t b : order) {
    const ElsewhereGroupBuild& build = builds[b];
    const QString& connectionId = *build.connectionId;
    const KnownConnection* connection = nullptr;
    for (const KnownConnection& k : known) {
      if (k.head == build.words.connectionHead && k.tail == build.words.connectionTail &&
          k.id->size() == connectionId.size() && elsewhereSameTextOfWords(*k.id, connectionId)) {
        connection = &k;
        break;
      }
    }
    if (!connection) {
      connection = &known.emplace_back(KnownConnection{build.words.connectionHead, build.words.connectionTail,
                                                       &connectionId, machineOf(connectionId),
                                                       &elsewhereConnectionName(connections, connectionId),
                                                       sameUnits(connectionId, key.connectionId)});
    }
    const UserOperation* latest = build.latest;
    // Built whole rather than assigned field by field: each assigned text is a call.
    groups.push_back(ElsewherePendingGroup{.pane = PaneRef{connectionId, *build.paneId},
                                           .connectionName = *connection->name,
                                           .sameConnection = connection->onScreen,
                                           .operationCount = build.count,
                                           .kind = latest->kind,
                                           .updatedAt = latest->updatedAt});
    ElsewherePendingGroup& group = groups.back();
    locate(connection->machine, group);
    if (!group.sessionName && build.firstKeyed) group.sessionName = elsewhereSessionOfPaneKey(*build.firstKeyed->paneKey);
  }
  return groups;
}

}  // namespace

std::vector<ElsewherePendingGroup> computeElsewherePendingGroups(const ElsewherePendingKey& key,
                                                                 const OperationJournalState& journal,
                                                                 const MeshState& mesh,
                                                                 const QList<Connection>& connections) {
  // One call places few groups: scanning the tree for each costs less than indexing it.
  return elsewhereGroups(
      key, journal, connections, [&](const QString& connectionId) { return mesh.machine(connectionId); },
      [](const MachineState* machine, ElsewherePendingGroup& group) { elsewhereLocateInTree(machine, group); });
}

std::vector<ElsewherePendingGroup> computeElsewherePendingGroups(const ElsewherePendingKey& key,
                                                                 const OperationJournalState& journal,
                                                                 const MeshState& mesh,
                                                                 const QList<Connection>& connections,
                                                                 ElsewhereTreeIndex& trees) {
  trees.forgetMissing(mesh);
  return elsewhereGroups(
      key, journal, connections, [&](const QString& connectionId) { return trees.placesOf(mesh, connectionId); },
      [](const ElsewhereTreeIndex::Places* places, ElsewherePendingGroup& group) {
        ElsewhereTreeIndex::locate(places, group);
      });
}

// A table of pane ids, open addressing over a power-of-two table at most a quarter
// full, keyed by the ids' words and sizes (see ElsewherePaneWords): the lookup of a
// short id reads no text.
struct ElsewhereTreeIndex::Places {
  struct Place {
    qsizetype session = 0;  // its position in the tree
    int windowIndex = 0;
    int paneIndex = 0;
  };
  struct Slot {
    std::uint64_t head = 0;  // the pane id's words
    std::uint64_t tail = 0;
    qsizetype size = -1;  // -1: free
    QString paneId;
    Place place;
  };

  QString connectionId;
  QList<TmuxSession> tree;  // a share of the tree the places are of
  std::vector<Slot> entries;
  int shift = 64;
  bool built = false;

  bool isOf(const QList<TmuxSession>& other) const {
    return tree.constData() == other.constData() && tree.size() == other.size();
  }

  // Where the pane id's slot is, or the free slot where it would go.
  std::size_t slotOf(const QString& paneId, std::uint64_t head, std::uint64_t tail) const {
    const std::size_t mask = entries.size() - 1;
    const std::uint64_t hash = (head ^ std::rotl(tail, 29) ^ std::uint64_t(paneId.size())) * 0x9e3779b97f4a7c15ULL;
    for (std::size_t i = hash >> shift;; i = (i + 1) & mask) {
      const Slot& slot = entries[i];
      if (slot.size < 0) return i;
      if (slot.size == paneId.size() && slot.head == head && slot.tail == tail &&
          elsewhereSameTextOfWords(slot.paneId, paneId)) {
        return i;
      }
    }
  }

  const Place* find(const QString& paneId) const {
    const ElsewhereTextWords words = elsewhereWordsOf(paneId);
    const Slot& slot = entries[slotOf(paneId, words.head, words.tail)];
    return slot.size < 0 ? nullptr : &slot.place;
  }

  // Each pane id where it first sits in the tree.
  void build(const QList<TmuxSession>& of) {
    tree = of;
    qsizetype panes = 0;
    for (const TmuxSession& session : std::as_const(tree)) {
      for (const TmuxWindow& window : session.windows) panes += window.panes.size();
    }
    std::size_t size = 16;
    while (size < std::size_t(panes) * 4) size *= 2;
    entries.assign(size, Slot{});
    shift = 64 - std::countr_zero(size);
    for (qsizetype s = 0; s < tree.size(); ++s) {
      for (const TmuxWindow& window : std::as_const(tree)[s].windows) {
        for (const TmuxPane& pane : window.panes) {
          const ElsewhereTextWords words = elsewhereWordsOf(pane.id);
          Slot& slot = entries[slotOf(pane.id, words.head, words.tail)];
          if (slot.size >= 0) continue;
          slot = Slot{words.head, words.tail, pane.id.size(), pane.id, Place{s, window.index, pane.index}};
        }
      }
    }
    built = true;
  }
};

struct ElsewhereTreeIndex::Impl {
  // Each apart, so the places handed out stay where they are while others are added.
  std::vector<std::unique_ptr<Places>> machines;
  int builds = 0;
};

ElsewhereTreeIndex::ElsewhereTreeIndex() : impl_(std::make_unique<Impl>()) {}
ElsewhereTreeIndex::~ElsewhereTreeIndex() = default;

const ElsewhereTreeIndex::Places* ElsewhereTreeIndex::placesOf(const MeshState& mesh, const QString& connectionId) {
  const MachineState* machine = mesh.machine(connectionId);
  if (!machine || !machine->sessionTree) return nullptr;
  auto it = std::find_if(impl_->machines.begin(), impl_->machines.end(),
                         [&](const std::unique_ptr<Places>& m) { return sameUnits(m->connectionId, connectionId); });
  if (it == impl_->machines.end()) {
    auto places = std::make_unique<Places>();
    places->connectionId = connectionId;
    it = impl_->machines.insert(impl_->machines.end(), std::move(places));
  }
  Places& places = **it;
  if (!places.built || !places.isOf(*machine->sessionTree)) {
    places.build(*machine->sessionTree);
    ++impl_->builds;
  }
  return &places;
}

void ElsewhereTreeIndex::locate(const Places* places, ElsewherePendingGroup& group) {
  if (!places) return;
  const Places::Place* place = places->find(group.pane.pane);
  if (!place) return;
  group.sessionName = places->tree[place->session].name;
  group.windowIndex = place->windowIndex;
  group.paneIndex = place->paneIndex;
}

void ElsewhereTreeIndex::forgetMissing(const MeshState& mesh) {
  std::erase_if(impl_->machines, [&](const std::unique_ptr<Places>& m) {
    const MachineState* machine = mesh.machine(m->connectionId);
    return !machine || !machine->sessionTree;
  });
}

int ElsewhereTreeIndex::builds() const { return impl_->builds; }

bool PendingHandoffIntent::matches(const QString& otherConnectionId, const std::optional<QString>& otherPaneId) const {
  if (connectionId != otherConnectionId) return false;
  if (!paneId) return true;
  return otherPaneId && *otherPaneId == *paneId;
}

void PendingHandoffIntentNotifier::request(PendingHandoffIntent intent) {
  setState(PostedHandoff{std::move(intent), ++postings_});
}

}  // namespace wendrake
