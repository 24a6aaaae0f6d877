#pragma once
// Where a popup goes so that it stays inside its window: below its anchor when it
// fits there, above the anchor when it does not, and pushed in from the edges
// otherwise. The system only keeps a popup on the screen, and a window smaller than
// the screen would cut it off.

#include <QPoint>
#include <QRect>
#include <QSize>

class QAction;
class QMenu;
class QWidget;

namespace wendrake {

// The top-left for a popup of `size` in `area` (both in one coordinate system) that
// wants its top-left at `wanted`, just under an anchor `anchorHeight` high; when it
// would cross the bottom it opens above the anchor instead, when neither fits it is
// moved up until its bottom meets the area's. Wider or taller than the area: the
// area's left or top.
QPoint popupPositionInside(const QRect& area, const QSize& size, const QPoint& wanted, int anchorHeight = 0);

// The window of `context` in global coordinates.
QRect windowAreaOf(const QWidget* context);

// Pops `menu` up at the global point `wanted` (under an anchor `anchorHeight` high),
// moved as popupPositionInside says to stay inside the window of `context`.
void popupMenuInsideWindow(QMenu* menu, const QWidget* context, const QPoint& wanted, int anchorHeight = 0);
// The same, for the modal form: the chosen action, or null.
QAction* execMenuInsideWindow(QMenu* menu, const QWidget* context, const QPoint& wanted, int anchorHeight = 0);

}  // namespace wendrake
