/*
 * Computes a popup's top-left with plain rectangle arithmetic and opens menus there; the popup and
 * exec forms share placedFor. The wanted point is used unchanged when there is no window area to
 * fit into.
 */
#include "runtime/ui/popup_placement.h"

#include <algorithm>

#include <QMenu>
#include <QWidget>

namespace wendrake {

namespace {

int clampInto(int at, int length, int start, int extent) {
  // Tested first because std::clamp needs its upper bound no lower than its lower one.
  if (length >= extent) return start;
  return std::clamp(at, start, start + extent - length);
}

QPoint placedFor(QMenu* menu, const QWidget* context, const QPoint& wanted, int anchorHeight) {
  const QRect area = windowAreaOf(context);
  if (area.isEmpty()) return wanted;
  // Polishing applies the style and fonts, which the size hint depends on.
  menu->ensurePolished();
  return popupPositionInside(area, menu->sizeHint(), wanted, anchorHeight);
}

}  // namespace

QPoint popupPositionInside(const QRect& area, const QSize& size, const QPoint& wanted, int anchorHeight) {
  const int x = clampInto(wanted.x(), size.width(), area.left(), area.width());
  int y = wanted.y();
  const int bottom = area.top() + area.height();
  if (y + size.height() > bottom) {
    // In an area from 0 to 600, a popup 200 high wanted at 500 under a 30 px anchor would end at
    // 700, so it opens at 500 - 30 - 200 = 270.
    const int above = wanted.y() - anchorHeight - size.height();
    y = above >= area.top() ? above : bottom - size.height();
  }
  y = clampInto(y, size.height(), area.top(), area.height());
  return {x, y};
}

QRect windowAreaOf(const QWidget* context) {
  const QWidget* window = context ? context->window() : nullptr;
  if (!window) return {};
  return QRect(window->mapToGlobal(QPoint(0, 0)), window->size());
}

void popupMenuInsideWindow(QMenu* menu, const QWidget* context, const QPoint& wanted, int anchorHeight) {
  if (!menu) return;
  menu->popup(placedFor(menu, context, wanted, anchorHeight));
}

QAction* execMenuInsideWindow(QMenu* menu, const QWidget* context, const QPoint& wanted, int anchorHeight) {
  if (!menu) return nullptr;
  return menu->exec(placedFor(menu, context, wanted, anchorHeight));
}

}  // namespace wendrake
