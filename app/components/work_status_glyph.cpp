/*
 * Maps a row status to a symbol and a colour and paints them, with a presence dot, in a widget of
 * fixed size. Status, presence, density and accent are set once at construction; density decides
 * the sizes, while theme colours are looked up again at each paint. Painting goes from disc to
 * symbol to dot, so the dot lies on top.
 */
#include "app/components/work_status_glyph.h"

#include <QPainter>

#include "app/canvas/core/canvas_item.h"
#include "app/components/glyph.h"
#include "app/components/paint_helpers.h"

namespace wendrake {

namespace {
constexpr QRgb kRunningGreen = 0xFF4CAF50;
constexpr double kDiscAlpha = 0.16;
constexpr double kDotBorder = 1.5;
constexpr double kOnScreenDotAlpha = 0.45;
}  // namespace

double workRowStatusStrength(WorkRowStatus status) {
  // A row shows its project colour as strongly as a card of the same status.
  return CellStatusFacts::identityStrength(cellStatusOf(status));
}

// The switch has no default, so a compiler can warn when an enumerator is added. A value outside
// the enum counts as off screen, which paints no dot.
WorkRowPresence workRowPresenceOf(WorkPresence presence) {
  switch (presence) {
    case WorkPresence::focused: return WorkRowPresence::focused;
    case WorkPresence::onScreen: return WorkRowPresence::onScreen;
    case WorkPresence::offScreen: return WorkRowPresence::offScreen;
  }
  return WorkRowPresence::offScreen;
}

// Running and idle share a fixed green that does not follow the theme; the other statuses take
// their colours from it. A value outside the enum gets the dimmed radio symbol.
WorkStatusLook workStatusLook(WorkRowStatus status, const ThemeData& theme) {
  const QColor dim40 = withOpacity(theme.colors.onSurface, 0.4);
  const QColor green = QColor::fromRgba(kRunningGreen);
  switch (status) {
    case WorkRowStatus::needsYou: return {Glyph::circleFilled, theme.colors.primary};
    case WorkRowStatus::running: return {Glyph::playCircleFilled, green};
    case WorkRowStatus::idle: return {Glyph::pauseCircle, withOpacity(green, 0.6)};
    case WorkRowStatus::closed: return {Glyph::circleOutline, dim40};
    case WorkRowStatus::unreachable: return {Glyph::cloudOff, dim40};
    case WorkRowStatus::captured: return {Glyph::bookmark, withOpacity(theme.colors.primary, 0.8)};
    case WorkRowStatus::neutral: return {Glyph::radioOff, withOpacity(theme.colors.onSurface, 0.6)};
    case WorkRowStatus::closing: return {Glyph::hourglass, theme.colors.error};
  }
  return {Glyph::radioOff, dim40};
}

WorkStatusGlyph::WorkStatusGlyph(WorkRowStatus status, WorkRowPresence presence, WorkListDensity density,
                                 const QColor& accent, QWidget* parent)
    : WorkListWidget(parent), status_(status), presence_(presence), density_(density), accent_(accent) {
  // Density has no setter, so a size fixed here stays right for the widget's life.
  setFixedSize(sizeHint());
  // Lets clicks reach the row beneath the glyph.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAccessibleName(toString(status));
}

WorkStatusGlyph* WorkStatusGlyph::forItem(const WorkListItem& item, WorkListDensity density, const QColor& accent,
                                          QWidget* parent) {
  return new WorkStatusGlyph(workRowStatusOf(item), workRowPresenceOf(item.presence), density, accent, parent);
}

std::optional<QColor> WorkStatusGlyph::accent() const {
  return accent_.isValid() ? std::optional<QColor>(accent_) : std::nullopt;
}

int WorkStatusGlyph::iconSize() const { return density_ == WorkListDensity::compact ? 14 : 18; }
int WorkStatusGlyph::discRadius() const { return density_ == WorkListDensity::compact ? 12 : 16; }
int WorkStatusGlyph::dotSize() const { return density_ == WorkListDensity::compact ? 8 : 10; }

// Comfortable gives 2 * 16 + 1 = 33 px a side, compact 2 * 12 + 1 = 25.
QSize WorkStatusGlyph::sizeHint() const {
  // The dot reaches 1 px past the disc's lower right corner.
  const int side = 2 * discRadius() + 1;
  return {side, side};
}

void WorkStatusGlyph::paintEvent(QPaintEvent*) {
  const ThemeData& theme = this->theme();
  const WorkStatusLook look = workStatusLook(status_, theme);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double r = discRadius();
  // The disc is centred on (r, r), not on the widget, which leaves the extra pixel at the right
  // and bottom for the dot.
  const QPointF centre(r, r);
  QColor iconColour = look.colour;
  if (accent_.isValid()) {
    iconColour = withOpacity(accent_, workRowStatusStrength(status_));
  } else {
    paintDisc(p, centre, r, withOpacity(look.colour, kDiscAlpha));
  }
  const double icon = iconSize();
  paintGlyph(p, look.glyph, iconColour, QRectF(r - icon / 2, r - icon / 2, icon, icon));
  if (presence_ == WorkRowPresence::offScreen) return;
  const double d = dotSize();
  // Comfortable: 33 - 10 = 23, so the dot spans 23 to 33 while the disc ends at 32.
  const QRectF dot(width() - d, height() - d, d, d);
  const QColor fill = presence_ == WorkRowPresence::focused ? theme.colors.primary
                                                            : withOpacity(theme.colors.primary, kOnScreenDotAlpha);
  p.setPen(QPen(theme.colors.surface, kDotBorder));
  p.setBrush(fill);
  // A pen is stroked half on each side of the outline. Insetting by 0.75 keeps the border's outer
  // edge within the dot's square, where the widget would otherwise clip it.
  p.drawEllipse(dot.adjusted(kDotBorder / 2, kDotBorder / 2, -kDotBorder / 2, -kDotBorder / 2));
}

}  // namespace wendrake
