#pragma once
// The translucent band in the project colour that joins a hovered card to its staged
// pane: two straight edges between facing mouths (short segments just outside one
// side of each rectangle) and a faint gradient between them. Both rectangles are in
// the coordinates of the area painted.

#include <utility>

#include <QColor>
#include <QPointF>
#include <QRectF>

namespace wendrake {

class CanvasPaintSink;

struct TetherMouths {
  QPointF a1, a2;  // on the card
  QPointF b1, b2;  // on the pane, ordered so that a1-b1 and a2-b2 do not cross
  bool operator==(const TetherMouths&) const = default;
};

class CanvasTetherPainter {
 public:
  // Strength 0 paints nothing, 1 the full band.
  CanvasTetherPainter(QRectF card, QRectF pane, QColor colour, double strength);

  void paint(CanvasPaintSink& sink) const;
  bool shouldRepaint(const CanvasTetherPainter& previous) const;

  static TetherMouths _facingEdges(const QRectF& card, const QRectF& pane);
  // The mouth on the side of `rect` that faces `point`: 2 outside, 11 in from the
  // corners, at most 88 long, slid toward the point.
  static std::pair<QPointF, QPointF> _faceToward(const QRectF& rect, const QPointF& point);
  // Ends of a segment of at most 88 within low..high centred as near `centre` as fits.
  static std::pair<double, double> _span(double low, double high, double centre);

 private:
  QRectF card_;
  QRectF pane_;
  QColor colour_;
  double strength_ = 0;
};

}  // namespace wendrake
