#pragma once
// Grid cells for the work graph canvas: each section (then the loose nodes) is a
// block of one column, about the square root of the block count per grid row, with
// one empty grid row between block rows.

#include <QHash>
#include <QString>

#include "app/services/work_list/work_graph.h"

namespace wendrake {

struct WorkNodeCell {
  int column = 0;
  int row = 0;
  bool operator==(const WorkNodeCell&) const = default;
};

struct WorkGraphLayout {
  QHash<QString, WorkNodeCell> cells;  // by row id; a row placed twice keeps its later cell
  int columns = 0;
  int rows = 0;
  bool operator==(const WorkGraphLayout&) const = default;
};

WorkGraphLayout layoutWorkGraph(const WorkGraph& graph);

}  // namespace wendrake
