#include "app/components/work_status_glyph.h"

#include <QPainter>

#include "app/canvas/core/canvas_item.h"
#include "app/components/glyph.h"

namespace wendrake {

namespace {
constexpr QRgb kGlyphNeedsYou = 0xFFF59E0B;
constexpr QRgb kGlyphUnreachable = 0xFFEF4444;
constexpr QRgb kGlyphMuted = 0xFF77807F;
}  // namespace

double workRowStatusStrength(WorkRowStatus status) {
  // A row shows its project colour as strongly as a card of the same status.
  return CellStatusFacts::identityStrength(cellStatusOf(status));
}

WorkStatusGlyph::WorkStatusGlyph(WorkRowStatus status, WorkGlyphDensity density, const QColor& accent,
                                 QWidget* parent)
    : QWidget(parent), status_(status), density_(density), accent_(accent) {
  setFixedSize(sizeHint());
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAccessibleName(toString(status));
}

WorkStatusGlyph* WorkStatusGlyph::forItem(const WorkListItem& item, WorkGlyphDensity density, const QColor& accent,
                                          QWidget* parent) {
  return new WorkStatusGlyph(workRowStatusOf(item), density, accent, parent);
}

QSize WorkStatusGlyph::sizeHint() const {
  const int side = density_ == WorkGlyphDensity::compact ? 12 : 16;
  return {side, side};
}

void WorkStatusGlyph::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
  const QPointF centre = box.center();
  const double r = box.width() / 2;
  switch (status_) {
    case WorkRowStatus::needsYou:
      p.setPen(Qt::NoPen);
      p.setBrush(QColor::fromRgba(kGlyphNeedsYou));
      p.drawEllipse(centre, r * 0.75, r * 0.75);
      break;
    case WorkRowStatus::running: paintGlyph(p, Glyph::sync, accent_, box); break;
    case WorkRowStatus::captured: paintGlyph(p, Glyph::image, accent_, box); break;
    case WorkRowStatus::unreachable: paintGlyph(p, Glyph::signalOff, QColor::fromRgba(kGlyphUnreachable), box); break;
    case WorkRowStatus::closing: paintGlyph(p, Glyph::hourglass, QColor::fromRgba(kGlyphMuted), box); break;
    case WorkRowStatus::closed: paintGlyph(p, Glyph::check, QColor::fromRgba(kGlyphMuted), box); break;
    case WorkRowStatus::idle:
    case WorkRowStatus::neutral:
      p.setPen(QPen(accent_, 1.2));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(centre, r * 0.6, r * 0.6);
      break;
  }
}

}  // namespace wendrake
