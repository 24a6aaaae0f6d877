#pragma once
// The few drawing operations the canvas painters use, behind one interface so that
// tests record what was painted (rectangles, lines, bands) instead of reading pixels.

#include <QColor>
#include <QLinearGradient>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>

class QPainter;

namespace wendrake {

// The colour at an alpha (clamped to 0..1).
inline QColor canvasAlpha(QColor colour, double alpha) {
  colour.setAlphaF(static_cast<float>(alpha < 0 ? 0 : alpha > 1 ? 1 : alpha));
  return colour;
}

class CanvasPaintSink {
 public:
  virtual ~CanvasPaintSink() = default;
  virtual void fillRoundedRect(const QRectF& rect, double radius, const QColor& colour) = 0;
  virtual void strokeRoundedRect(const QRectF& rect, double radius, double width, const QColor& colour) = 0;
  virtual void fillPolygon(const QPolygonF& polygon, const QLinearGradient& gradient) = 0;
  // Round caps.
  virtual void strokeLine(const QPointF& from, const QPointF& to, double width, const QColor& colour) = 0;
};

// Draws onto a painter, antialiased; the painter's state is restored after each call.
class PainterPaintSink final : public CanvasPaintSink {
 public:
  explicit PainterPaintSink(QPainter& painter) : painter_(painter) {}
  void fillRoundedRect(const QRectF& rect, double radius, const QColor& colour) override;
  void strokeRoundedRect(const QRectF& rect, double radius, double width, const QColor& colour) override;
  void fillPolygon(const QPolygonF& polygon, const QLinearGradient& gradient) override;
  void strokeLine(const QPointF& from, const QPointF& to, double width, const QColor& colour) override;

 private:
  QPainter& painter_;
};

}  // namespace wendrake
