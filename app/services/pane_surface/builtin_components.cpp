/*
 * Decides which panes a surface shows and where their cards go. Two compositions turn the
 * snapshot's candidates into an ordered CollectionPlan, and two layouts turn such a plan into
 * placed cards plus a list of panes to prefetch. The layouts take panes only from the plan they
 * are given. Sticky context and stable grid also read the scene in the snapshot, while the feed
 * and masonry do not. Each plan carries the snapshot's revision, and the methods keep no state
 * between calls.
 */
#include "app/services/pane_surface/builtin_components.h"

#include <algorithm>
#include <array>
#include <vector>

#include <QHash>
#include <QSet>

#include "app/canvas/core/project_identity.h"
#include "app/services/pane_surface/sticky_scene_state.h"
#include "runtime/json/json.h"

namespace wendrake {

namespace {

// The card of the focus takes the config's `focusedKey` when it is a text, else
// "terminal.rich"; the others "cards.default", else "terminal.snapshot".
struct CardChoice {
  VersionedRef focused;
  VersionedRef other;
};

// The two layouts differ only in the key for the focused card: "cards.focused" for the stable
// grid, "cards.expanded" for masonry.
CardChoice cardChoiceOf(const ComponentRef& componentRef, const char* focusedKey) {
  const auto pick = [&componentRef](const char* key, const char* fallback) {
    const std::optional<QString> text = json::readQString(componentRef.config, key);
    return VersionedRef::parse(text ? *text : QString::fromLatin1(fallback));
  };
  return CardChoice{pick(focusedKey, "terminal.rich"), pick("cards.default", "terminal.snapshot")};
}

Provenance compositionProvenance(const SurfaceSnapshot& snapshot, const VersionedRef& ref, QList<Reason> reasons) {
  return Provenance{snapshot.profileId, ComponentRole::composition, ref, std::move(reasons)};
}

// The location's focus wins over the snapshot's. Both may be none, and then no card is treated as
// focused.
std::optional<WorkspacePaneKey> focusOf(const SurfaceSnapshot& snapshot, const SemanticLocation& location) {
  return location.focusedPane ? location.focusedPane : snapshot.focusedPane;
}

}  // namespace

// --- sticky context ------------------------------------------------------------

VersionedRef StickyContextComposition::ref() const { return VersionedRef{QStringLiteral("sticky-context"), 1, 0}; }

// Scene members come first in stored order, then the remaining candidates in snapshot order, each
// pane once. Candidates A, B, C with scene members C, X, A give C, A, B; X is dropped because it
// is not a candidate.
CollectionPlan StickyContextComposition::compose(const SurfaceSnapshot& snapshot) const {
  CollectionPlan out;
  out.baseRevision = snapshot.revision;
  out.shape = CollectionShape::finite;
  const VersionedRef me = ref();

  QSet<QString> candidates;
  candidates.reserve(snapshot.candidates.size());
  for (const SurfaceCandidate& c : snapshot.candidates) candidates.insert(c.pane.canonical());
  QSet<QString> taken;
  taken.reserve(snapshot.candidates.size());
  const auto add = [&](const WorkspacePaneKey& pane, QList<Reason> reasons) {
    // The order is the size of the list before the push, so the numbers run from 0 without gaps
    // even when members are skipped.
    out.members.push_back(CollectionItem{pane, static_cast<int>(out.members.size()),
                                         compositionProvenance(snapshot, me, std::move(reasons))});
  };

  const std::optional<StickySceneState> state = StickySceneState::ofSnapshot(snapshot);
  if (const SceneRecord* scene = state ? state->scene() : nullptr) {
    // Ended members count like the others; the archive and the scene's focus do not.
    for (const SceneMember& member : scene->members) {
      QString key = member.pane.canonical();
      if (!candidates.contains(key) || taken.contains(key)) continue;
      taken.insert(std::move(key));
      QList<Reason> reasons{Reason{QStringLiteral("restored"), QStringLiteral("restored from accepted scene")}};
      // A pin adds a second reason but does not move the pane.
      if (member.pinned) reasons.push_back(Reason{QStringLiteral("pinned"), QStringLiteral("pinned in scene")});
      add(member.pane, std::move(reasons));
    }
  }
  for (const SurfaceCandidate& c : snapshot.candidates) {
    QString key = c.pane.canonical();
    if (taken.contains(key)) continue;
    taken.insert(std::move(key));
    add(c.pane, {Reason{QStringLiteral("seed"), QStringLiteral("seeded into scene everything")}});
  }
  out.totalKnown = static_cast<int>(out.members.size());
  return out;
}

// --- stable grid -----------------------------------------------------------------

VersionedRef StableGridLayout::ref() const { return VersionedRef{QStringLiteral("stable-grid-piles"), 1, 0}; }

// Gives 1, 2, 3 and 4 columns for 1, 2, 3 to 6, and 7 or more cells. Zero cells would give zero
// columns, so the caller must pass at least 1.
int StableGridLayout::columnsFor(int cells) {
  if (cells <= 2) return cells;
  return cells <= 6 ? 3 : 4;
}

// Works in one of two ways: a plain grid when there is no scene or it has no members, else one
// card for each scene slot.
LayoutPlan StableGridLayout::layout(const SurfaceSnapshot& snapshot, const CollectionPlan& collection,
                                    const SemanticLocation& location, const Viewport& viewport,
                                    const ComponentRef& componentRef) const {
  LayoutPlan out;
  out.baseRevision = snapshot.revision;
  // The lower bound of 1 also keeps `c` above zero, which the divisions in `place` depend on.
  const int n = std::clamp(viewport.capacity, 1, kMaxCells);
  const int c = columnsFor(n);
  const std::optional<WorkspacePaneKey> focus = focusOf(snapshot, location);
  out.focusTarget = focus;
  const CardChoice cards = cardChoiceOf(componentRef, "cards.focused");
  // Rectangles are fractions of the whole area: index 4 with 3 columns and 2 rows lands in column
  // 1, row 1, at (1/3, 1/2) with size 1/3 by 1/2.
  const auto place = [&](const WorkspacePaneKey& pane, int index, int rows) {
    const bool focused = focus && pane == *focus;
    const int column = index % c;
    const int row = index / c;
    out.items.push_back(LayoutItem{pane, focused ? cards.focused : cards.other,
                                   CardRect{double(column) / c, double(row) / rows, 1.0 / c, 1.0 / rows}, index,
                                   focused ? ResourceTier::live : ResourceTier::warm});
  };

  const std::optional<StickySceneState> state = StickySceneState::ofSnapshot(snapshot);
  const SceneRecord* scene = state ? state->scene() : nullptr;
  if (!scene || scene->members.isEmpty()) {
    // Plain grid: the focus first, then by member order.
    QList<const CollectionItem*> members;
    // The pointers lead into `collection.members`, which must not change while they are in use.
    members.reserve(collection.members.size());
    for (const CollectionItem& m : collection.members) members.push_back(&m);
    std::stable_sort(members.begin(), members.end(), [&focus](const CollectionItem* a, const CollectionItem* b) {
      const bool fa = focus && a->pane == *focus;
      const bool fb = focus && b->pane == *focus;
      if (fa != fb) return fa;
      return a->order < b->order;
    });
    // Rows follow the capacity, not the number of members: 6 cells make 2 rows even for a single
    // pane, so cards keep their size as panes come and go.
    const int rows = (n - 1) / c + 1;
    for (int i = 0; i < members.size(); ++i) {
      if (i < n) {
        place(members[i]->pane, i, rows);
      } else if (i < n + kPrefetchSlots) {
        out.prefetch.push_back(members[i]->pane);
      } else {
        break;
      }
    }
    return out;
  }

  // Slot-aware: one winner per slot, the lowest scene order; the rest overflow.
  struct Noted {
    QString slotId;
    int order = 0;
  };
  QHash<QString, Noted> noted;
  noted.reserve(scene->members.size());
  for (const SceneMember& member : scene->members) {
    // Members without a slot are not noted, and the loop over the collection passes them by: in
    // this mode they get neither a card nor a prefetch place.
    if (!member.affinitySlotId) continue;
    const QString key = member.pane.canonical();
    if (!noted.contains(key)) noted.insert(key, Noted{*member.affinitySlotId, member.order});
  }
  struct Winner {
    WorkspacePaneKey pane;
    int order = 0;
  };
  // Iteration order sets the cells, and it compares text: "slot10" comes before "slot2".
  std::map<QString, Winner> winners;  // by slot id as plain text
  QList<WorkspacePaneKey> overflow;
  for (const CollectionItem& member : collection.members) {
    const auto it = noted.constFind(member.pane.canonical());
    if (it == noted.cend()) continue;
    const auto [slot, inserted] = winners.try_emplace(it->slotId, Winner{member.pane, it->order});
    if (inserted) continue;
    // On equal order the pane met first keeps the slot. If order 5 holds it and order 2 arrives, 2
    // takes over and 5 moves to the overflow.
    if (it->order >= slot->second.order) {
      overflow.push_back(member.pane);
    } else {
      overflow.push_back(slot->second.pane);
      slot->second = Winner{member.pane, it->order};
    }
  }
  const int shown = std::min<int>(n, static_cast<int>(winners.size()));
  // Here the rows follow the cards shown, while the columns still follow the capacity: 3 winners
  // in 9 cells fill one row of 4 columns.
  const int rows = shown > 0 ? (shown - 1) / c + 1 : 1;
  int j = 0;
  for (const auto& [slotId, winner] : winners) {
    if (j < shown) {
      place(winner.pane, j, rows);
    } else if (j < shown + kPrefetchSlots) {
      // Winners without a cell go ahead of the panes that lost a slot. Each is put at the front,
      // so the last one added leads.
      overflow.push_front(winner.pane);
    } else {
      break;
    }
    ++j;
  }
  out.prefetch = overflow.mid(0, 32);
  return out;
}

// --- context-ranked feed -------------------------------------------------------

VersionedRef ContextRankedFeedComposition::ref() const {
  return VersionedRef{QStringLiteral("context-ranked-feed"), 1, 0};
}

namespace {

// An integer as it is, a decimal text parsed, anything else 0.
qint64 feedCursorOf(const Json& profileState) {
  const Json* cursor = json::member(profileState, "cursor");
  if (!cursor) return 0;
  if (cursor->is_number_integer()) return json::asInt(*cursor).value_or(0);
  if (cursor->is_string()) {
    bool ok = false;
    const qint64 value = QString::fromStdString(cursor->get<std::string>()).toLongLong(&ok, 10);
    // Text that does not parse, or does not fit 64 bits, starts the feed from the beginning.
    return ok ? value : 0;
  }
  return 0;
}

}  // namespace

// Ranks all candidates on each call and cuts one page out of the result. The cursor is a position
// in that ranking, not the key of a pane.
CollectionPlan ContextRankedFeedComposition::compose(const SurfaceSnapshot& snapshot) const {
  CollectionPlan out;
  out.baseRevision = snapshot.revision;
  out.shape = CollectionShape::cursorPaged;
  const auto count = static_cast<qint64>(snapshot.candidates.size());

  struct Ranked {
    qint64 at;
    // Computed once for each candidate, so the sort does not build the text again at every
    // comparison.
    QString key;
    const SurfaceCandidate* candidate;
  };
  std::vector<Ranked> ranked;
  ranked.reserve(static_cast<size_t>(count));
  for (const SurfaceCandidate& c : snapshot.candidates) ranked.push_back(Ranked{c.lastActivityEpochMs, c.pane.canonical(), &c});
  // Latest activity first. The key settles ties, so the ranking does not hang on the order of the
  // candidates.
  std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    if (a.at != b.at) return a.at > b.at;
    return a.key < b.key;
  });

  // A negative cursor starts at 0, and one past the end gives an empty page without a next cursor.
  // Clamping before the page size is added also keeps a huge cursor from overflowing the sum.
  const qint64 start = std::clamp<qint64>(feedCursorOf(snapshot.profileState), 0, count);
  const qint64 end = std::clamp<qint64>(start + kPageSize, 0, count);
  const VersionedRef me = ref();
  for (qint64 i = start; i < end; ++i) {
    // The rank within the whole feed, not within the page, so numbers carry on from one page to
    // the next.
    const int order = static_cast<int>(i);
    out.members.push_back(CollectionItem{
        ranked[static_cast<size_t>(i)].candidate->pane, order,
        compositionProvenance(snapshot, me, {Reason{QStringLiteral("rank"), QStringLiteral("rank ") + QString::number(order)}})});
  }
  // Left unset on the last page. The text form is one that feedCursorOf reads back.
  if (end < count) out.nextCursor = QString::number(end);
  out.totalKnown = static_cast<int>(count);
  return out;
}

// --- masonry -------------------------------------------------------------------

VersionedRef MasonryLayout::ref() const { return VersionedRef{QStringLiteral("masonry"), 1, 0}; }

// Both limits belong to the wider side: 2.0 gives 4 columns and 1.3 gives 3. A 16:9 view, about
// 1.78, gets 3.
int MasonryLayout::columnsFor(double aspectRatio) {
  if (aspectRatio >= 2.0) return 4;
  return aspectRatio >= 1.3 ? 3 : 2;
}

// Only the key goes into the hash, not the position, so a reordered list does not by itself change
// a card's height. A remainder of 1 gives 0.75.
double MasonryLayout::cardHeightOf(const QString& canonicalKey) {
  static constexpr std::array<double, 3> kHeights = {0.5, 0.75, 1.0};
  return kHeights[stableHash(canonicalKey) % kHeights.size()];
}

LayoutPlan MasonryLayout::layout(const SurfaceSnapshot& snapshot, const CollectionPlan& collection,
                                 const SemanticLocation& location, const Viewport& viewport,
                                 const ComponentRef& componentRef) const {
  LayoutPlan out;
  out.baseRevision = snapshot.revision;
  const std::optional<WorkspacePaneKey> focus = focusOf(snapshot, location);
  out.focusTarget = focus;
  const CardChoice cards = cardChoiceOf(componentRef, "cards.expanded");
  const int k = columnsFor(viewport.aspectRatio);
  // The running bottom edge of each column. With two columns and cards of 0.5, 1.0 and 0.75, the
  // third goes under the first at 0.5, as that column is the shorter.
  std::vector<double> heights(static_cast<size_t>(k), 0.0);
  for (int i = 0; i < collection.members.size(); ++i) {
    const WorkspacePaneKey& pane = collection.members[i].pane;
    const bool focused = focus && pane == *focus;
    // The focused pane gets a card however far down the list it is, so the loop runs to the end.
    // Unlike in the plain grid, it keeps its turn and is not moved to the front.
    if (i < kPlaced || focused) {
      const auto lowest = std::min_element(heights.begin(), heights.end());  // the leftmost of equals
      const int column = static_cast<int>(lowest - heights.begin());
      const double height = focused ? 1.0 : cardHeightOf(pane.canonical());
      // The card's top is the column's height so far, so it must be read before the height is
      // increased.
      out.items.push_back(LayoutItem{pane, focused ? cards.focused : cards.other,
                                     CardRect{double(column) / k, *lowest, 1.0 / k, height}, i,
                                     focused ? ResourceTier::live : ResourceTier::snapshot});
      *lowest += height;
    } else if (i < kPrefetchUntil) {
      out.prefetch.push_back(pane);
    }
  }
  return out;
}

}  // namespace wendrake
