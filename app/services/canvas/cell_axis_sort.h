#pragma once
// The canvas's reading order: projects stable (first seen) or by recent activity,
// "Unsorted" always last, and within a project the cards in the reading order of
// their panes.

#include <cstdint>

#include <QHash>
#include <QList>
#include <QStringList>

#include "app/canvas/core/canvas_item.h"

namespace wendrake {

enum class CanvasSort : std::uint8_t { recent, stable };

struct SortedCellAxis {
  QStringList projects;
  QList<CanvasItem> items;
  bool operator==(const SortedCellAxis&) const = default;
};

// `addresses` maps item ids to where their panes sit; items without one follow.
SortedCellAxis sortCellAxis(const CanvasFeed& feed, CanvasSort sort, const QHash<QString, CellAddress>& addresses);

}  // namespace wendrake
