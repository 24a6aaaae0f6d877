/*
 * Finds the card for a pane in one pass, returning a pointer into the caller's list that is valid
 * only while that list is unchanged.
 */
#include "app/services/workspace/pane_open_router.h"

#include "app/canvas/core/canvas_item.h"

namespace wendrake {

const CanvasItem* resolvePaneItem(const QList<CanvasItem>& items, const std::optional<QString>& machine,
                                  const std::optional<QString>& paneId) {
  if (!paneId) return nullptr;
  const CanvasItem* only = nullptr;
  int candidates = 0;
  for (const CanvasItem& item : items) {
    if (item.paneId != paneId) continue;
    if (machine) {
      if (item.machine == machine) return &item;
      // Another machine's card never serves as a fallback.
      continue;
    }
    ++candidates;
    only = &item;
  }
  return candidates == 1 ? only : nullptr;
}

}  // namespace wendrake
