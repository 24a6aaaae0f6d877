#pragma once
// The canvas's own small symbols (status marks, actions, menu icons), drawn as
// paths on a 24-unit grid in any colour and size, so that painting a card needs no
// image decoding.

#include <QColor>
#include <QRectF>

class QPainter;

namespace wendrake {

enum class CanvasGlyph {
  circleFilled,
  playCircleFilled,
  pauseCircleOutline,
  circleOutline,
  cloudOff,
  bookmarkBorder,
  radioUnchecked,
  hourglass,
  playArrow,
  pause,
  moreVert,
  moreHoriz,
  openInFull,
  hub,
  closeFullscreen,
  close,
  addBox,
  edit,
  warning,
  myLocation,
  expandMore,
  arrowDropDown,
};

void paintCanvasGlyph(QPainter& painter, CanvasGlyph glyph, const QColor& colour, const QRectF& rect);

}  // namespace wendrake
