#include "app/services/workspace/wall_layout.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace wendrake::wall {

namespace {

constexpr double kTileHeaderHeight = 30;

struct Tile {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
};

int cellsIn(double extent, double cell) { return cell > 0 ? static_cast<int>(std::floor(extent / cell)) : 0; }

bool splitOnce(std::vector<Tile>& tiles, const TermCellMetrics& metrics, const LayoutFloors& floors) {
  auto largest = tiles.begin();
  for (auto it = tiles.begin(); it != tiles.end(); ++it) {
    if (it->w * it->h > largest->w * largest->h) largest = it;
  }
  Tile& tile = *largest;
  if (tile.w < tile.h) {
    const double half = tile.h / 2;
    if (cellsIn(half, metrics.rowHeight) < floors.minRows || cellsIn(tile.w, metrics.cellWidth) < floors.minCols)
      return false;
    const Tile lower{tile.x, tile.y + half, tile.w, half};
    tile.h = half;
    tiles.push_back(lower);
    return true;
  }
  if (floors.singleColumn) return false;
  const double half = tile.w / 2;
  if (cellsIn(half, metrics.cellWidth) < floors.minCols || cellsIn(tile.h, metrics.rowHeight) < floors.minRows)
    return false;
  const Tile right{tile.x + half, tile.y, half, tile.h};
  tile.w = half;
  tiles.push_back(right);
  return true;
}

int isqrt(int n) {
  if (n < 0) return 0;
  if (n < 2) return n;
  int r = static_cast<int>(std::sqrt(static_cast<double>(n)));
  while (r * r > n) --r;
  while ((r + 1) * (r + 1) <= n) ++r;
  return r;
}

int ceilSqrt(int n) {
  const int r = isqrt(n);
  return r * r == n ? r : r + 1;
}

std::vector<int> distribute(int n, int parts) {
  parts = std::max(parts, 1);
  std::vector<int> out(static_cast<std::size_t>(parts), n / parts);
  for (int i = 0; i < n % parts; ++i) ++out[static_cast<std::size_t>(i)];
  return out;
}

}  // namespace

QString TileRect::toString() const {
  return QStringLiteral("TileRect(l=%1, t=%2, w=%3, h=%4)")
      .arg(left, 0, 'f', 3)
      .arg(top, 0, 'f', 3)
      .arg(width, 0, 'f', 3)
      .arg(height, 0, 'f', 3);
}

int computeCapacity(const TermCellMetrics& metrics, const LayoutFloors& floors, int maxTiles, double width,
                    double height) {
  if (width <= 0 || height <= 0) return 1;
  const int limit = std::clamp(maxTiles, 1, kMaxTiles);
  std::vector<Tile> tiles{{0, 0, width, height}};
  tiles.reserve(kMaxTiles);
  while (static_cast<int>(tiles.size()) < limit && splitOnce(tiles, metrics, floors)) {
  }
  return static_cast<int>(tiles.size());
}

QList<TileGeometry> computeGridLayout(const TermCellMetrics& metrics, FillOrder order, const LayoutFloors& floors,
                                      int tileCount, double width, double height) {
  const int n = std::max(tileCount, 1);
  int columns = floors.singleColumn ? 1 : (width >= height ? ceilSqrt(n) : isqrt(n));
  columns = std::clamp(columns, 1, n);
  const int rows = (n + columns - 1) / columns;

  QList<TileRect> rects;
  rects.reserve(n);
  if (order == FillOrder::columns) {
    const std::vector<int> perColumn = distribute(n, columns);
    for (int i = 0; i < columns; ++i) {
      const int k = perColumn[static_cast<std::size_t>(i)];
      for (int j = 0; j < k; ++j) {
        rects.push_back(TileRect{double(i) / columns, double(j) / k, 1.0 / columns, 1.0 / k});
      }
    }
  } else {
    const std::vector<int> perRow = distribute(n, rows);
    for (int i = 0; i < rows; ++i) {
      const int k = perRow[static_cast<std::size_t>(i)];
      const bool reversed = order == FillOrder::snake && i % 2 == 1;
      for (int j = 0; j < k; ++j) {
        const int x = reversed ? k - 1 - j : j;
        rects.push_back(TileRect{double(x) / k, double(i) / rows, 1.0 / k, 1.0 / rows});
      }
    }
  }

  QList<TileGeometry> out;
  out.reserve(rects.size());
  for (qsizetype t = 0; t < rects.size(); ++t) {
    const TileRect& rect = rects[t];
    out.push_back(TileGeometry{QStringLiteral("s") + QString::number(t), rect,
                               cellsIn(rect.width * width, metrics.cellWidth),
                               cellsIn(rect.height * height, metrics.rowHeight)});
  }
  return out;
}

PaneGrid paneGridFor(const TermCellMetrics& metrics, const TileGeometry& geometry, double padding, double width,
                     double height) {
  const int cols = cellsIn(geometry.rect.width * width - 2 * padding, metrics.cellWidth);
  const int rows = cellsIn(geometry.rect.height * height - 2 * padding - kTileHeaderHeight, metrics.rowHeight);
  return PaneGrid{std::clamp(cols, 20, 400), std::clamp(rows, 5, 200)};
}

}  // namespace wendrake::wall
