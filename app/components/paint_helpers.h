#pragma once
// The shapes most widgets paint under their content. A box is a fill with a
// one-pixel edge, drawn half a pixel inside the widget so that the edge covers
// whole pixels and stays sharp instead of smearing over two; a disc is a dot or a
// badge's ground, a fill with no edge, and so is a rounded fill. A busy ring is the
// still mark of work under way where no spinner turns.

#include <QBrush>
#include <QColor>
#include <QPointF>
#include <QRectF>

class QPainter;

namespace wendrake {

// Passed as a box's line colour: the box has no edge.
inline const QColor kNoLine;

// Fills `box` with `fill` and strokes its edge in `line`, one pixel wide (no edge
// where `line` is invalid), corners rounded by `radius` (0: square). The path runs
// half a pixel inside `box`. Leaves `p` antialiased, with that pen and brush, for
// what the caller draws next.
void paintHairlineBox(QPainter& p, const QRectF& box, const QColor& line, const QBrush& fill, double radius);

// The same box with its ends rounded by half its height.
void paintHairlinePill(QPainter& p, const QRectF& box, const QColor& line, const QBrush& fill);

// Fills `box` with `fill`, edge-less, corners rounded by `radius`, on `box` itself.
// Leaves `p` antialiased, with no pen and that brush.
void paintRoundedFill(QPainter& p, const QRectF& box, const QBrush& fill, double radius);

// Fills the ellipse in `box` (a circle in a square) with `fill`, edge-less. Leaves
// `p` as paintRoundedFill does.
void paintDisc(QPainter& p, const QRectF& box, const QBrush& fill);
// The circle of `radius` around `centre`.
void paintDisc(QPainter& p, const QPointF& centre, double radius, const QBrush& fill);

// Three quarters of the ring in `box`, from the top clockwise, a `width` wide line in
// `colour` with round ends. Leaves `p` antialiased, with that pen and no brush.
void paintBusyRing(QPainter& p, const QRectF& box, const QColor& colour, double width);

}  // namespace wendrake
