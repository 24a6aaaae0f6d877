/*
 * Paints slanted stripes that drift to the right behind a child widget while the layer is active.
 * A seed string is hashed to a phase, so layers reading the same shared clock can still be out of
 * step with one another. Each paint adds that phase to the clock value, turns the sum into a
 * sideways shift and fills the area with a cached tile at that offset. The tile cache and the
 * scratch image are function statics shared by all layers, so painting belongs on one thread.
 */
#include "app/components/flowing_state_layer.h"

#include <cmath>
#include <map>
#include <utility>

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QtMath>

#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/motion_clock.h"

namespace wendrake {

namespace {
constexpr double kFlowingRuleAlpha = 0.35;
}

double flowingStatePhase(const QString& seed) {
  quint32 h = 0;
  // "a" (97) gives 0.097; "ab" gives 97 × 33 + 98 = 3299, so 0.299. An empty seed gives 0.
  for (const QChar c : seed) h = (h * 33u + c.unicode()) & 0x7FFFFFFFu;
  return static_cast<double>(h % 1000u) / 1000.0;
}

namespace {

// One period of the stripes, kStripePitch wide and `height` high, in `color`: a pixel
// (u, y) is striped when (u + y) mod the pitch is below the stripe width, so the tile
// repeats along a row. Antialiased shapes cost far more than copying pixels, so a
// frame of many working rows only copies this tile.
const QImage& stripeTile(int height, QColor color) {
  static std::map<std::pair<int, QRgb>, QImage> tiles;
  const auto key = std::make_pair(height, color.rgba());
  if (auto it = tiles.find(key); it != tiles.end()) return it->second;
  // Clearing invalidates references returned by earlier calls, so a caller may hold one only until
  // the next call. Inserting alone leaves them valid, as std::map does not move its nodes.
  if (tiles.size() > 64) tiles.clear();
  QImage tile(static_cast<int>(kStripePitch), height, QImage::Format_ARGB32_Premultiplied);
  tile.fill(Qt::transparent);
  QPainter p(&tile);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  // Enough bands to fill the lower right corner, where u + y nears pitch + height: for height 40,
  // ceil(70 / 30) + 1 = 4.
  const int bands = static_cast<int>(std::ceil((height + kStripePitch) / kStripePitch)) + 1;
  for (int k = 0; k < bands; ++k) {
    const double u = k * kStripePitch;
    QPolygonF band;
    band << QPointF(u, 0) << QPointF(u + kStripeWidth, 0) << QPointF(u + kStripeWidth - height, height)
         << QPointF(u - height, height);
    p.drawPolygon(band);
  }
  // The painter must let go of the image before it is moved into the map.
  p.end();
  return tiles.emplace(key, std::move(tile)).first->second;
}

}  // namespace

void paintFlowingStripes(QPainter& painter, const QRectF& rect, const FlowingStripes& look, double value,
                         double phase) {
  const double w = rect.width();
  const double h = rect.height();
  if (w <= 0 || h <= 0) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  if (look.radius > 0) {
    QPainterPath clip;
    clip.addRoundedRect(rect, look.radius, look.radius);
    // Intersecting keeps a clip the caller has already set; restore() brings it back afterwards.
    painter.setClipPath(clip, Qt::IntersectClip);
  } else {
    painter.setClipRect(rect, Qt::IntersectClip);
  }
  // Value 0.9 with phase 0.299 wraps to t = 0.199.
  const double t = std::fmod(value + phase, 1.0);
  QColor solid = look.color;
  // The opacity scales the colour's own alpha: 0.075 on a half transparent colour gives 0.0375.
  solid.setAlphaF(std::clamp(look.opacity, 0.0, 1.0) * look.color.alphaF());
  // Parallelograms leaning 45°, 15 wide every 30, moved right by 60 × t.
  const QImage& tile = stripeTile(qCeil(h), solid);
  // t = 0.75 travels 45, which is the same picture as a shift of 15. The tile is as tall as the
  // rounded-up rect, so it repeats only sideways; a repeat downwards would break the slant.
  const double shift = std::fmod(kStripeTravel * t, kStripePitch);
  if (look.fade) {
    // The stripes fade out from left to right: drawn on a scratch row whose alpha the
    // fade then scales.
    static QImage scratch;
    const QSize size(qCeil(w), qCeil(h));
    if (scratch.width() < size.width() || scratch.height() < size.height())
      scratch = QImage(size.expandedTo(scratch.size()), QImage::Format_ARGB32_Premultiplied);
    // The scratch image only grows and may be larger than this rect, so old pixels are wiped first
    // and just the `size` part is drawn at the end.
    scratch.fill(Qt::transparent);
    QPainter layer(&scratch);
    layer.setBrushOrigin(QPointF(shift, 0));
    layer.fillRect(QRect(QPoint(0, 0), size), QBrush(tile));
    QLinearGradient fade(QPointF(0, 0), QPointF(w, 0));
    fade.setColorAt(0, QColor(0, 0, 0, 255));
    fade.setColorAt(1, QColor(0, 0, 0, 0));
    // DestinationIn multiplies the stripes by the gradient's alpha alone: full at the left edge,
    // about half in the middle, nothing at the right. The gradient's black never shows.
    layer.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    layer.fillRect(QRect(QPoint(0, 0), size), fade);
    layer.end();
    painter.drawImage(rect.topLeft(), scratch, QRect(QPoint(0, 0), size));
  } else {
    // The brush origin is in the painter's coordinates, so the rect's corner is added; the scratch
    // image above starts at 0.
    painter.setBrushOrigin(QPointF(rect.left() + shift, rect.top()));
    painter.fillRect(rect, QBrush(tile));
  }
  if (look.bottomRule) {
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor::fromRgbF(0, 0, 0, kFlowingRuleAlpha), 1));
    // Half a pixel up centres the 1 px pen on the last row: for a rect from 0 to 40 it covers 39
    // to 40.
    painter.drawLine(QPointF(rect.left(), rect.bottom() - 0.5), QPointF(rect.right(), rect.bottom() - 0.5));
  }
  painter.restore();
}

FlowingStateLayer::FlowingStateLayer(QWidget* child, QWidget* parent)
    : QWidget(parent), child_(child), motion_(new MotionDriver(this)) {
  auto* layout = edgeColumn(this, 0);
  if (child_) layout->addWidget(child_);
}

void FlowingStateLayer::setActive(bool active) {
  if (active == active_) return;
  active_ = active;
  motion_->setWanted(active);
}

void FlowingStateLayer::setStripes(const FlowingStripes& look) {
  if (look == look_) return;
  look_ = look;
  update();
}

void FlowingStateLayer::setSeed(const QString& seed) {
  const double phase = flowingStatePhase(seed);
  // Different seeds can share one of the 1000 phases; then nothing visible changes and no repaint
  // is needed.
  if (phase == phase_) return;
  phase_ = phase;
  update();
}

double FlowingStateLayer::value() const {
  if (!active_) return 0;
  // While moving, the value comes from the shared clock, so layers differ by phase alone.
  return motion_->moving() ? MotionClock::instance().phase(kFlowingStatePeriod) : kFlowingStateStillValue;
}

bool FlowingStateLayer::animating() const { return motion_->asking(); }

void FlowingStateLayer::paintEvent(QPaintEvent*) {
  if (!active_) return;
  QPainter painter(this);
  paintFlowingStripes(painter, rect(), look_, value(), phase_);
  motion_->painted();
}

}  // namespace wendrake
