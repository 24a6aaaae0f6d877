/*
 * Sorts work rows into the sections of a graph and looks up nodes by row id. buildWorkGraph asks
 * the anchor function for each row's section, collects rows per anchor id, orders the sections by
 * their freshest activity and has ordered() sort the rows inside them. A row that needs you is
 * copied into a leading section as well as its own place, so one row id can occur twice in a
 * graph. Code that searches a graph by id has to allow for that.
 */
#include "app/services/work_list/work_graph.h"

#include <algorithm>

#include <QHash>

namespace wendrake {

namespace {

// The first run of digits in a pane id ("%12" is 12).
std::optional<qint64> firstDigits(const std::optional<QString>& paneId) {
  if (!paneId) return std::nullopt;
  qsizetype start = 0;
  while (start < paneId->size() && !paneId->at(start).isDigit()) ++start;
  qsizetype end = start;
  while (end < paneId->size() && paneId->at(end).isDigit()) ++end;
  if (end == start) return std::nullopt;
  bool ok = false;
  // A run of digits too long for 64 bits clears ok and counts as no number, the same as an id
  // without digits.
  const qint64 n = QStringView(*paneId).mid(start, end - start).toLongLong(&ok);
  return ok ? std::optional<qint64>(n) : std::nullopt;
}

int lifecyclePart(const WorkListItem& r) {
  switch (r.lifecycle) {
    case WorkLifecycle::closed: return 1;
    case WorkLifecycle::unreachable: return 2;
    default: return 0;
  }
}

// Sorted by `sort` (ties by id), then live and captured rows, closed ones, unreachable ones.
std::vector<WorkListItem> ordered(std::vector<WorkListItem> rows, WorkListSort sort) {
  const auto byId = [](const WorkListItem& a, const WorkListItem& b) { return a.id < b.id; };
  switch (sort) {
    case WorkListSort::attentionPresence:
    case WorkListSort::recent:
    case WorkListSort::stableTiered:
      std::stable_sort(rows.begin(), rows.end(), [&](const WorkListItem& a, const WorkListItem& b) {
        return a.lastActivity != b.lastActivity ? a.lastActivity > b.lastActivity : byId(a, b);
      });
      break;
    case WorkListSort::recentRead:
      std::stable_sort(rows.begin(), rows.end(), [&](const WorkListItem& a, const WorkListItem& b) {
        // A row never read is placed by its activity: one read at 50 and active at 90 counts as
        // 50, so an unread row active at 70 comes before it.
        const qint64 x = a.lastReadAt.value_or(a.lastActivity);
        const qint64 y = b.lastReadAt.value_or(b.lastActivity);
        return x != y ? x > y : byId(a, b);
      });
      break;
    case WorkListSort::name: {
      // Titles are lowercased once per row and the indices are sorted in place of the rows. The
      // rows may be moved only after the sort, because the comparator still reads their ids to
      // break ties.
      std::vector<std::pair<QString, std::size_t>> keys;
      keys.reserve(rows.size());
      for (std::size_t i = 0; i < rows.size(); ++i) keys.emplace_back(rows[i].title.toLower(), i);
      std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : byId(rows[a.second], rows[b.second]);
      });
      std::vector<WorkListItem> sorted;
      sorted.reserve(rows.size());
      for (const auto& k : keys) sorted.push_back(std::move(rows[k.second]));
      rows = std::move(sorted);
      break;
    }
    case WorkListSort::incoming:
      break;
    case WorkListSort::creationOrder:
      std::stable_sort(rows.begin(), rows.end(), [&](const WorkListItem& a, const WorkListItem& b) {
        const auto x = firstDigits(a.paneId);
        const auto y = firstDigits(b.paneId);
        // Numbered panes come before unnumbered ones. Equal numbers, or none on both sides, fall
        // through to the id.
        if (x && y && *x != *y) return *x < *y;
        if (x.has_value() != y.has_value()) return x.has_value();
        return byId(a, b);
      });
      break;
  }
  // This pass has to come last and be stable: it moves closed and unreachable rows to the end
  // while the order chosen above survives within each part.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const WorkListItem& a, const WorkListItem& b) { return lifecyclePart(a) < lifecyclePart(b); });
  return rows;
}

std::vector<WorkGraphNode> nodesOf(std::vector<WorkListItem> rows) {
  std::vector<WorkGraphNode> nodes;
  nodes.reserve(rows.size());
  for (WorkListItem& r : rows) nodes.push_back(WorkGraphNode{std::move(r), {}, {}});
  return nodes;
}

}  // namespace

std::optional<WorkGraphAnchor> defaultProjectAnchor(const WorkListItem& row) {
  const std::optional<QString> project = row.projectKey();
  if (!project) return std::nullopt;
  // The prefix keeps a project that is itself called "attention" apart from the leading section,
  // whose id is plain "attention". A custom anchor function has to avoid that id too.
  return WorkGraphAnchor{QStringLiteral("project:") + *project, *project};
}

WorkGraph buildWorkGraph(const std::vector<WorkListItem>& rows, const WorkGraphAnchorFn& anchorOf, WorkListSort sort) {
  WorkGraph graph;
  if (rows.empty()) return graph;
  std::vector<WorkListItem> attention;
  struct Pending {
    WorkGraphAnchor anchor;
    std::vector<WorkListItem> rows;
    qint64 freshest = 0;
  };
  std::vector<Pending> sections;
  QHash<QString, int> sectionOf;
  for (const WorkListItem& r : rows) {
    if (r.attention == WorkAttention::needsYou) attention.push_back(r);
    // An empty anchor function is allowed and makes every row a loose node.
    std::optional<WorkGraphAnchor> anchor = anchorOf ? anchorOf(r) : std::nullopt;
    if (!anchor) {
      graph.looseNodes.push_back(WorkGraphNode{r, {}, {}});
      continue;
    }
    auto it = sectionOf.constFind(anchor->id);
    if (it == sectionOf.constEnd()) {
      // The id is stored in the hash before the anchor is moved into the section. The label
      // therefore comes from the first row seen with that id.
      it = sectionOf.insert(anchor->id, static_cast<int>(sections.size()));
      sections.push_back(Pending{std::move(*anchor), {}, 0});
    }
    // Taken after the push_back above, which may reallocate the vector and would leave an earlier
    // reference dangling.
    Pending& section = sections[*it];
    section.freshest = std::max(section.freshest, r.lastActivity);
    section.rows.push_back(r);
  }
  // Sections with equal freshness keep the order in which they first appeared. The indices in
  // sectionOf no longer match after this sort, so it must not be used below.
  std::stable_sort(sections.begin(), sections.end(), [](const Pending& a, const Pending& b) { return a.freshest > b.freshest; });
  graph.sections.reserve(sections.size() + 1);
  if (!attention.empty()) {
    // This section is sorted by recent activity whatever sort the caller passed.
    graph.sections.push_back(WorkGraphSection{WorkGraphAnchor{QStringLiteral("attention"), QStringLiteral("Needs you")},
                                              nodesOf(ordered(std::move(attention), WorkListSort::recent))});
  }
  for (Pending& p : sections) {
    graph.sections.push_back(WorkGraphSection{std::move(p.anchor), nodesOf(ordered(std::move(p.rows), sort))});
  }
  return graph;
}

std::vector<WorkGraphNeighbour> radialNeighbours(const WorkGraph& graph, const QString& focusedId) {
  // The search runs on after a match, so for a row held twice the later node wins: the one in its
  // own section or among the loose nodes, not the one under "Needs you".
  const WorkGraphNode* focused = nullptr;
  for (const WorkGraphSection& s : graph.sections) {
    for (const WorkGraphNode& n : s.nodes) {
      if (n.item.id == focusedId) focused = &n;
    }
  }
  for (const WorkGraphNode& n : graph.looseNodes) {
    if (n.item.id == focusedId) focused = &n;
  }
  std::vector<WorkGraphNeighbour> out;
  if (!focused) return out;
  for (const WorkEdge& e : focused->dependencies) out.push_back({false, e.kind, *focused});
  for (const WorkEdge& e : focused->dependants) out.push_back({true, e.kind, *focused});
  return out;
}

}  // namespace wendrake
