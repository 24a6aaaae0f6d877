#pragma once
// The geometry records of the canvas: rectangles, packing inputs and results, the
// atlas of one layout and the on-screen placements made from it.

#include <cstdint>
#include <optional>

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "app/models/insertion_map.h"

namespace wendrake {

// Item ids per project (staged or queued), projects in the order they were first given.
using ProjectIdLists = InsertionMap<QString, QStringList>;

struct PackRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  double right() const { return x + width; }
  double bottom() const { return y + height; }
  bool operator==(const PackRect&) const = default;
  // "PackRect(x,y wxh)", one decimal each.
  QString toString() const;
};

struct PackItem {
  QString id;
  double weight = 0;
  std::optional<QString> foldGroup;
};

struct PackParams {
  double minCell = 118;
  int maxPerRow = 2;
  double singleAspect = 4.2;
  double rowAspect = 3;
  double aggregateCap = 1.2;
};

struct PackedCell {
  QString id;
  PackRect rect;
  QStringList members;  // the ids an aggregate stands for; empty for a plain cell
  bool operator==(const PackedCell&) const = default;
};

struct PackedColumn {
  QList<PackedCell> cells;
  double height = 0;
};

// Bands and cells are in column coordinates; spaces, strips, panes and chips in
// space-area coordinates. Project maps keep the order in which projects were laid out.
struct CanvasAtlas {
  QHash<QString, PackRect> cellRects;  // every packed id, and every member of an aggregate
  InsertionMap<QString, PackRect> bands;
  InsertionMap<QString, QList<PackedCell>> cells;
  InsertionMap<QString, PackRect> spaces;
  InsertionMap<QString, PackRect> chipStrips;
  QHash<QString, PackRect> panes;
  QHash<QString, PackRect> chips;
  double columnWidth = 0;
  double columnHeight = 0;
  double spacesHeight = 0;

  // The staged pane of the id, else its chip, else none.
  std::optional<PackRect> paneOrChip(const QString& id) const;
  // The top of the project's space; 0 without one.
  double paneScrollFor(const std::optional<QString>& project) const;
  bool isEmpty() const { return cellRects.isEmpty() && bands.empty() && spaces.empty(); }
  bool operator==(const CanvasAtlas&) const = default;
};

enum class Rung : std::uint8_t { cell, pane, chip };
QString rungName(Rung rung);

struct Placement {
  QString id;
  Rung rung = Rung::cell;
  PackRect rect;
  std::optional<QString> anchorId;  // panes and chips: the item their card is
  QStringList members;
  QString key;  // "cell:m1/%3"
  bool visible = true;

  bool isAggregate() const { return !members.isEmpty(); }
  bool operator==(const Placement&) const = default;
};

}  // namespace wendrake
