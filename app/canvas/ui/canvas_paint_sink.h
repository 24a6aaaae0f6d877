#pragma once
// The few drawing operations the canvas painters use, behind one interface so that
// tests record what was painted (rectangles, lines, bands) instead of reading pixels.

#include <optional>
#include <utility>

#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QList>
#include <QPair>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>

class QBrush;
class QPainter;

namespace wendrake {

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

// Rows of a tall frame's straight middle drawn per copy: a fill or path of more than
// 95 scanlines goes through Qt's global thread pool, and the paint waits for it.
inline constexpr int kFrameStripRows = 64;

// `rect` filled as bands of kFrameStripRows rows. Under an antialiased painter a rect
// off whole rows is filled at once: its bands would meet on part-covered rows.
void fillInStrips(QPainter& painter, const QRectF& rect, const QBrush& brush);

// Patterns of tall frames (a top cap, a strip of straight middle, a bottom cap), each
// painted once per key into a transparent image; the latest 64 are kept.
template <class Key>
class FramePatterns {
 public:
  // The pattern for `key`, painted by `paint(QImage&)` at `size` when new.
  template <class Paint>
  const QImage& get(const Key& key, QSize size, Paint&& paint) {
    for (const auto& [k, image] : entries_) {
      if (k == key) return image;
    }
    if (entries_.size() >= 64) entries_.removeFirst();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    paint(image);
    entries_.append({key, std::move(image)});
    return entries_.last().second;
  }

 private:
  QList<QPair<Key, QImage>> entries_;
};

// A tall rounded outline, the one PainterPaintSink::strokeRoundedRect draws: one
// tall path stroked at once sends every span over 95 scanlines through Qt's global
// thread pool, and the paint waits on it. Here the outline is stroked, with the same
// fractional offsets, into a short pattern of its two caps and a strip of its
// straight middle, and copied: the caps whole, the middle as strips of `sideColumns`
// columns on each side (0: whole rows). A painter that is scaled, rotated or moved by
// part of a pixel gets the path itself.
class TallOutline {
 public:
  void paint(QPainter& painter, const QRectF& outline, double radius, double width, const QColor& colour,
             int sideColumns = 0);

 private:
  struct Key {
    double x, y, w, h;
    int rows;
    double radius, width;
    QRgb colour;
    bool operator==(const Key&) const = default;
  };
  std::optional<Key> key_;
  QImage pattern_;
};

}  // namespace wendrake
