/*
 * Assigns grid cells to the nodes of a work graph in three passes: collect the blocks, derive each
 * block row's height and start, then place the nodes one below another.
 */
#include "app/services/work_list/work_graph_layout.h"

#include <algorithm>
#include <cmath>

namespace wendrake {

WorkGraphLayout layoutWorkGraph(const WorkGraph& graph) {
  WorkGraphLayout layout;
  if (graph.isEmpty()) return layout;
  std::vector<const std::vector<WorkGraphNode>*> blocks;
  for (const WorkGraphSection& s : graph.sections) blocks.push_back(&s.nodes);
  if (!graph.looseNodes.empty()) blocks.push_back(&graph.looseNodes);

  const int count = static_cast<int>(blocks.size());
  // Seven blocks give a root of 2.65, so 3 per row and (7 + 2) / 3 = 3 block rows. A single block
  // still gets 2 here.
  const int perRow = std::max(2, static_cast<int>(std::lround(std::sqrt(static_cast<double>(count)))));
  const int blockRows = (count + perRow - 1) / perRow;

  std::vector<int> rowHeight(blockRows, 1);
  for (int i = 0; i < count; ++i) {
    const int height = std::max(1, static_cast<int>(blocks[i]->size()));
    rowHeight[i / perRow] = std::max(rowHeight[i / perRow], height);
  }
  std::vector<int> rowStart(blockRows, 0);
  // Heights 3 and 2 give starts 0 and 4, with grid row 3 left empty.
  for (int r = 1; r < blockRows; ++r) rowStart[r] = rowStart[r - 1] + rowHeight[r - 1] + 1;

  int maxColumn = -1;
  int maxRow = -1;
  for (int i = 0; i < count; ++i) {
    const int column = i % perRow;
    const int start = rowStart[i / perRow];
    int local = 0;
    for (const WorkGraphNode& node : *blocks[i]) {
      const WorkNodeCell cell{column, start + local++};
      layout.cells.insert(node.item.id, cell);
      maxColumn = std::max(maxColumn, cell.column);
      maxRow = std::max(maxRow, cell.row);
    }
  }
  // The size comes from cells really placed, so empty sections at the right edge or bottom do not
  // widen it.
  layout.columns = maxColumn + 1;
  layout.rows = maxRow + 1;
  return layout;
}

}  // namespace wendrake
