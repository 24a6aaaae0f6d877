#pragma once
// The wall's layout as pure functions of its size in logical pixels and the
// terminal font's cell: how many tiles of at least the floor size fit (at most 6),
// where each of n tiles goes as fractions of the wall, and the pane size inside a
// tile. The canvas has records of the same names; these are the wall's own.

#include <QList>
#include <QString>

#include "app/services/workspace/split_view_settings.h"

namespace wendrake::wall {

inline constexpr int kMaxTiles = 6;

struct TermCellMetrics {
  double cellWidth = 0;
  double rowHeight = 0;
  bool operator==(const TermCellMetrics&) const = default;
};

// The smallest pane a tile must hold; `singleColumn`: tiles are only stacked.
struct LayoutFloors {
  int minCols = 80;
  int minRows = 20;
  bool singleColumn = false;
  bool operator==(const LayoutFloors&) const = default;
};

// Fractions of the wall, 0 to 1.
struct TileRect {
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
  // "TileRect(l=0.000, t=0.500, w=1.000, h=0.500)".
  QString toString() const;
  bool operator==(const TileRect&) const = default;
};

struct TileGeometry {
  QString id;  // "s" + its index in the layout
  TileRect rect;
  int cols = 0;  // whole cells of the full tile
  int rows = 0;
  bool operator==(const TileGeometry&) const = default;
};

struct PaneGrid {
  int cols = 0;
  int rows = 0;
  bool operator==(const PaneGrid&) const = default;
};

// 1 to min(maxTiles, 6): the largest tile is halved across its longer side (only
// that way) while both halves keep the floors. A wall without area holds 1.
int computeCapacity(const TermCellMetrics& metrics, const LayoutFloors& floors, int maxTiles, double width,
                    double height);

// One geometry per tile, in fill order: columns = ceil(sqrt(n)) on a landscape wall,
// floor(sqrt(n)) on a portrait one, rows as needed, the odd rows reversed in snake order.
QList<TileGeometry> computeGridLayout(const TermCellMetrics& metrics, FillOrder order, const LayoutFloors& floors,
                                      int tileCount, double width, double height);

// The pane inside a tile, less the padding on each side and the 30 px header:
// 20..400 columns, 5..200 rows.
PaneGrid paneGridFor(const TermCellMetrics& metrics, const TileGeometry& geometry, double padding, double width,
                     double height);

}  // namespace wendrake::wall
