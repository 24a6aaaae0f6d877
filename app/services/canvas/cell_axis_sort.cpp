/*
 * Orders the projects of a feed and then the items within each project. Items are first grouped by
 * project; the projects are then ordered by feed position or by newest activity, and the groups
 * are sorted and joined in that order. In both modes the unsorted project goes last among the
 * feed's projects.
 */
#include "app/services/canvas/cell_axis_sort.h"

#include <algorithm>
#include <optional>

#include <QSet>

namespace wendrake {
namespace {

// Reads the first run of digits in the pane id, so "pane-12a3" gives 12; an id without digits
// gives none.
std::optional<qint64> cellPaneNumber(const CanvasItem& item) {
  if (!item.paneId) return std::nullopt;
  const QString& id = *item.paneId;
  qsizetype i = 0;
  while (i < id.size() && !id[i].isDigit()) ++i;
  if (i == id.size()) return std::nullopt;
  qint64 n = 0;
  // Stopping once n reaches 2^53 rules out overflow: the last step starts below that, and ten
  // times it plus 9 fits easily in 64 bits.
  for (; i < id.size() && id[i].isDigit() && n < (qint64{1} << 53); ++i) n = n * 10 + id[i].digitValue();
  return n;
}

int cellComparePaneIds(const CanvasItem& a, const CanvasItem& b) {
  const auto na = cellPaneNumber(a);
  const auto nb = cellPaneNumber(b);
  // Numbers compare by value, so "pane-3" comes before "pane-12", which text order would reverse.
  // Items without a number follow those with one, and the item id breaks ties.
  if (na && nb && *na != *nb) return *na < *nb ? -1 : 1;
  if (na.has_value() != nb.has_value()) return na ? -1 : 1;
  return QString::compare(a.id, b.id);
}

QStringList cellUnsortedLast(QStringList projects) {
  const QString unsorted = unsortedProject();
  // A list that already ends with the unsorted project, or has fewer than two entries, is returned
  // untouched.
  if (projects.size() >= 2 && projects.contains(unsorted) && projects.back() != unsorted) {
    projects.removeAll(unsorted);
    projects.append(unsorted);
  }
  return projects;
}

}  // namespace

SortedCellAxis sortCellAxis(const CanvasFeed& feed, CanvasSort sort, const QHash<QString, CellAddress>& addresses) {
  QHash<QString, int> positions;
  for (int i = 0; i < feed.projects.size(); ++i) positions.insert(feed.projects[i], i);
  QStringList groupOrder;
  QHash<QString, QList<CanvasItem>> groups;
  for (const CanvasItem& item : feed.items) {
    auto it = groups.find(item.project);
    if (it == groups.end()) {
      groupOrder.append(item.project);
      it = groups.insert(item.project, {});
    }
    it->append(item);
  }

  QStringList order;
  if (sort == CanvasSort::stable) {
    order = cellUnsortedLast(feed.projects);
  } else {
    QHash<QString, qint64> recency;
    for (const QString& project : feed.projects) {
      // A project without items keeps -1 and so sorts behind one whose newest item was seen at 0
      // or later.
      qint64 newest = -1;
      if (auto it = groups.constFind(project); it != groups.constEnd()) {
        for (const CanvasItem& item : *it) newest = std::max(newest, item.lastSeen);
      }
      recency.insert(project, newest);
    }
    const QString unsorted = unsortedProject();
    order = feed.projects;
    std::stable_sort(order.begin(), order.end(), [&](const QString& a, const QString& b) {
      const int pa = a == unsorted ? 1 : 0;
      const int pb = b == unsorted ? 1 : 0;
      // Decided before recency, so even the newest activity cannot lift the unsorted project.
      if (pa != pb) return pa < pb;
      const qint64 ra = recency.value(a, -1);
      const qint64 rb = recency.value(b, -1);
      if (ra != rb) return ra > rb;
      // Equal recency falls back to the feed's order.
      return positions.value(a, 0) < positions.value(b, 0);
    });
  }

  SortedCellAxis out;
  out.projects = order;
  out.items.reserve(feed.items.size());
  const auto within = [&addresses](const CanvasItem& a, const CanvasItem& b) {
    const auto aa = addresses.constFind(a.id);
    const auto ab = addresses.constFind(b.id);
    const bool hasA = aa != addresses.constEnd();
    const bool hasB = ab != addresses.constEnd();
    // Items with an address come before those without. Equal addresses are settled by pane number,
    // and two items without addresses by id alone.
    if (hasA && hasB) {
      const int c = aa->compareTo(*ab);
      return c != 0 ? c < 0 : cellComparePaneIds(a, b) < 0;
    }
    if (hasA != hasB) return hasA;
    return QString::compare(a.id, b.id) < 0;
  };
  QSet<QString> placed;
  for (const QString& project : order) {
    auto it = groups.find(project);
    // A project named twice in the order gives out its items once.
    if (it == groups.end() || placed.contains(project)) continue;
    placed.insert(project);
    std::stable_sort(it->begin(), it->end(), within);
    out.items.append(*it);
  }
  // Items whose project the feed does not list still come out, at the end. Their groups keep the
  // order of first appearance, their items the feed's order, and their projects are not added to
  // the project list.
  for (const QString& project : groupOrder) {
    if (placed.contains(project)) continue;
    out.items.append(groups.value(project));
  }
  return out;
}

}  // namespace wendrake
