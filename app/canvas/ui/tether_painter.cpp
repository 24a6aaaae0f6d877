/*
 * Paints a band between two rectangles from their geometry alone. paint asks _facingEdges for the
 * two mouths, which has _faceToward pick the side of each rectangle that looks at the other's
 * centre and _span place a segment on that side; the four ends then give the filled shape and its
 * two edge lines. Nothing is cached, so each paint works the mouths out again.
 */
#include "app/canvas/ui/tether_painter.h"

#include <algorithm>
#include <cmath>

#include <QLineF>
#include <QLinearGradient>
#include <QPolygonF>

#include "app/canvas/ui/canvas_paint_sink.h"
#include "app/theme/app_theme.h"

namespace wendrake {
namespace {

constexpr double kMouthOutside = 2;
constexpr double kCornerInset = 11;
constexpr double kMouthMax = 88;
constexpr double kBandNearAlpha = 0.12;
constexpr double kBandFarAlpha = 0.035;
constexpr double kEdgeAlpha = 0.42;
constexpr double kEdgeWidth = 1;

double distance(const QPointF& a, const QPointF& b) { return QLineF(a, b).length(); }

}  // namespace

CanvasTetherPainter::CanvasTetherPainter(QRectF card, QRectF pane, QColor colour, double strength)
    : card_(card), pane_(pane), colour_(colour), strength_(strength) {}

std::pair<double, double> CanvasTetherPainter::_span(double low, double high, double centre) {
  // A side of 22 or shorter has no room between the corner insets, and its mouth shrinks to the
  // middle point. A side from 0 to 200 arrives here as 11..189; for centre 30, half is 44, m is
  // raised to 55 and the mouth is 11..99.
  if (high <= low) {
    const double mid = (low + high) / 2;
    return {mid, mid};
  }
  const double half = std::min(high - low, kMouthMax) / 2;
  const double m = std::clamp(centre, low + half, high - half);
  return {m - half, m + half};
}

std::pair<QPointF, QPointF> CanvasTetherPainter::_faceToward(const QRectF& rect, const QPointF& point) {
  const QPointF d = point - rect.center();
  const double hx = rect.width() / 2 > 0 ? rect.width() / 2 : 1;
  const double hy = rect.height() / 2 > 0 ? rect.height() / 2 : 1;
  // Offsets count in half sizes, so the rectangle's diagonals divide the sides. For 200 x 100 and
  // an offset of (80, 60), 0.8 < 1.2 picks the bottom. A tie takes left or right.
  if (std::abs(d.x()) / hx >= std::abs(d.y()) / hy) {
    const double x = d.x() > 0 ? rect.right() + kMouthOutside : rect.left() - kMouthOutside;
    const auto [t1, t2] = _span(rect.top() + kCornerInset, rect.bottom() - kCornerInset, point.y());
    return {QPointF(x, t1), QPointF(x, t2)};
  }
  const double y = d.y() > 0 ? rect.bottom() + kMouthOutside : rect.top() - kMouthOutside;
  const auto [t1, t2] = _span(rect.left() + kCornerInset, rect.right() - kCornerInset, point.x());
  return {QPointF(t1, y), QPointF(t2, y)};
}

TetherMouths CanvasTetherPainter::_facingEdges(const QRectF& card, const QRectF& pane) {
  TetherMouths m;
  std::tie(m.a1, m.a2) = _faceToward(card, pane.center());
  std::tie(m.b1, m.b2) = _faceToward(pane, card.center());
  if (distance(m.a1, m.b1) + distance(m.a2, m.b2) > distance(m.a1, m.b2) + distance(m.a2, m.b1)) std::swap(m.b1, m.b2);
  return m;
}

void CanvasTetherPainter::paint(CanvasPaintSink& sink) const {
  if (strength_ <= 0) return;
  const double k = std::min(strength_, 1.0);
  const TetherMouths m = _facingEdges(card_, pane_);
  // The margin of 1 keeps the gradient's length above zero when a1 and b2 share an x.
  const QRectF span = QRectF(m.a1, m.b2).normalized().adjusted(-1, -1, 1, 1);
  QLinearGradient gradient(span.left(), span.top(), span.right(), span.top());
  gradient.setColorAt(0, withAlpha(colour_, kBandNearAlpha * k));
  gradient.setColorAt(1, withAlpha(colour_, kBandFarAlpha * k));
  sink.fillPolygon(QPolygonF({m.a1, m.b1, m.b2, m.a2}), gradient);
  const QColor edge = withAlpha(colour_, kEdgeAlpha * k);
  sink.strokeLine(m.a1, m.b1, kEdgeWidth, edge);
  sink.strokeLine(m.a2, m.b2, kEdgeWidth, edge);
}

bool CanvasTetherPainter::shouldRepaint(const CanvasTetherPainter& previous) const {
  return card_ != previous.card_ || pane_ != previous.pane_ || colour_ != previous.colour_ ||
         strength_ != previous.strength_;
}

}  // namespace wendrake
