/*
 * Turns a pane into plain display data and paints that data as a fixed-height tile.
 * paneTileDataFor gathers the values, setData stores them and updates the title child and the
 * motion driver, and paintEvent draws the rest around that child. The title's geometry is shared
 * state: placeTitle sets it, and painting reads its bottom edge to place the secondary label.
 * Theme colours arrive separately and are combined with the stored data in restyle.
 */
#include "app/components/pane_tile.h"

#include <cmath>

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "app/components/paint_helpers.h"
#include "app/components/pane_command_style.h"
#include "app/components/text_lines.h"
#include "app/models/mesh_state.h"
#include "app/services/pane_state/pane_titles.h"
#include "app/utils/relative_age.h"
#include "runtime/ui/motion_clock.h"

namespace wendrake {

namespace {

constexpr double kTileRadius = 12;
constexpr double kTilePad = 12;
constexpr double kTileBarWidth = 3;
constexpr double kTileIconSize = 16;
constexpr double kTileTitleSize = 13;
constexpr double kTileSmallSize = 11;
constexpr double kTileSheenMin = 44;
constexpr double kTileSheenMax = 118;
constexpr double kTileWorkingOpacity = 0.72;

}  // namespace

QString paneTileStatus(bool working, bool unread, qint64 nowMs, qint64 lastSeenMs) {
  if (working) return QStringLiteral("working");
  if (unread) return QStringLiteral("ready");
  return formatRelativeAge(nowMs, lastSeenMs, kRelativeAgeTile);
}

PaneTileData paneTileDataFor(const MeshPane& pane, const PaneTitleLines& title, bool working,
                             const AgentRegistryTables& registry, qint64 nowMs) {
  PaneTileData d;
  const PaneStateProjection* projection = pane.projection ? &*pane.projection : nullptr;
  const std::optional<QString> command = paneCommandForChrome(pane.pane.currentCommand, projection);
  d.title = title;
  d.secondaryLabel = meshPaneSecondaryLabel(pane, title.primary);
  d.icon = commandIcon(command, registry);
  d.accent = commandAccentColor(command, registry);
  d.windowName = pane.window.name;
  d.showWindowBadge = shouldShowWindowBadge(pane.window.name, pane.session.name);
  // A pane without a projection, or without a read state in it, counts as read. This must be set
  // before the status below, which depends on it.
  d.unread = projection && projection->readState && projection->readState->unread;
  d.working = working;
  d.status = paneTileStatus(working, d.unread, nowMs, pane.lastSeenAt().toMSecsSinceEpoch());
  // The seed is built from identity alone, so a change of title or status does not shift the
  // tile's sheen phase.
  d.seed = pane.connectionId + QLatin1Char('|') + pane.session.name + QLatin1Char('|') + pane.pane.id;
  return d;
}

// 18% of the width within 44 to 118: a 240 px tile gets 44 (43.2 raised), a 400 px tile gets 72.
double paneTileSheenWidth(double w) { return std::clamp(0.18 * w, kTileSheenMin, kTileSheenMax); }

double paneTileSheenLeft(double w, double t) {
  const double b = paneTileSheenWidth(w);
  // The band starts and ends outside the tile, so the wrap from 1 to 0 is not seen. With w = 400
  // and b = 72, t = 0 gives -72 and t = 1 gives 472.
  return t * (w + 2 * b) - b;
}

PaneTile::PaneTile(QWidget* parent) : QWidget(parent), title_(new PaneTitleText(this)), motion_(new MotionDriver(this)) {
  setFixedHeight(kPaneTileHeight);
  setCursor(Qt::PointingHandCursor);
  title_->setMaxLines(2);
}

void PaneTile::setData(const PaneTileData& data) {
  // Equal data returns early, so repeated calls cause no restyling or repaint.
  if (data == data_) return;
  data_ = data;
  title_->setLines(data.title);
  title_->setItalic(data.working);
  motion_->setWanted(data.working);
  restyle();
  // Placed after the lines, italics and style are set, because the title's height is asked for
  // here and the unread dot changes its left edge.
  placeTitle();
  update();
}

void PaneTile::applyTheme(const ThemeData& theme) {
  // An invalid theme colour leaves the previous one in place.
  if (theme.textColor.isValid()) text_ = theme.textColor;
  if (theme.mutedText.isValid()) muted_ = theme.mutedText;
  restyle();
}

void PaneTile::restyle() {
  TextStyle style = AppTheme::spaceGrotesk18Bold();
  style.size = kTileTitleSize;
  style.color = data_.working ? QColor(text_.red(), text_.green(), text_.blue(), int(255 * kTileWorkingOpacity)) : text_;
  title_->setStyle(style, text_);
  update();
}

double PaneTile::sheenValue() const {
  if (!data_.working) return 0;
  // When the driver is not moving, a working tile shows the band at a fixed value instead of the
  // clock's phase.
  return motion_->moving() ? MotionClock::instance().phase(kPaneTileSheenPeriod) : kPaneTileSheenStillValue;
}

bool PaneTile::sheenRunning() const { return motion_->asking(); }

QSize PaneTile::sizeHint() const { return {240, kPaneTileHeight}; }

void PaneTile::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeTitle();
}

void PaneTile::placeTitle() {
  // Must match the dot and icon offsets in paintEvent: the title starts at 39, or at 51 when the
  // unread dot takes its 12 px.
  const double left = kTilePad + kTileBarWidth + (data_.unread ? 12 : 0) + kTileIconSize + 8;
  // A tile narrower than its paddings still gives the title a width of at least 1.
  const int w = std::max(1, int(width() - left - kTilePad));
  title_->setGeometry(int(left), int(kTilePad), w, title_->heightForWidth(w));
}

void PaneTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset centres the 1 px outline on whole pixels and keeps it inside the widget.
  const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath shape;
  shape.addRoundedRect(card, kTileRadius, kTileRadius);
  QColor tint = data_.accent;
  tint.setAlphaF(data_.working ? 0.07 : 0.11);
  p.fillPath(shape, tint);
  if (data_.working) {
    // The sheen lies beneath the content.
    p.save();
    p.setClipPath(shape);
    // The seed's phase offsets the shared clock value, and fmod wraps the sum: 0.8 + 0.5 becomes
    // 0.3.
    const double t = std::fmod(sheenValue() + paneTilePhase(data_.seed), 1.0);
    const double b = paneTileSheenWidth(width());
    const double x = paneTileSheenLeft(width(), t);
    QLinearGradient band(x, 0, x + b, 0);
    QColor soft = data_.accent;
    soft.setAlphaF(0);
    QColor mid = data_.accent;
    mid.setAlphaF(0.16);
    band.setColorAt(0, soft);
    band.setColorAt(0.5, mid);
    band.setColorAt(1, soft);
    p.fillRect(QRectF(x, 0, b, height()), band);
    p.restore();
  }
  QColor outline = data_.accent;
  outline.setAlphaF(0.45);
  p.setPen(QPen(outline, 1));
  p.drawPath(shape);
  p.save();
  // Clipping makes the square-ended accent bar follow the card's rounded left corners.
  p.setClipPath(shape);
  p.fillRect(QRectF(0, 0, kTileBarWidth, height()), data_.accent);
  p.restore();

  double x = kTilePad + kTileBarWidth;
  if (data_.unread) {
    QColor glow = data_.accent;
    glow.setAlphaF(0.3);
    paintDisc(p, QPointF(x + 4, kTilePad + 8), 5, glow);
    p.setBrush(data_.accent);
    p.drawEllipse(QPointF(x + 4, kTilePad + 8), 3, 3);
    x += 12;
  }
  paintGlyph(p, data_.working ? Glyph::sync : data_.icon, data_.accent, QRectF(x, kTilePad, kTileIconSize, kTileIconSize));

  QFont small = font();
  small.setPixelSize(int(kTileSmallSize));
  p.setFont(small);
  const QFontMetricsF metrics(small);
  const double bottomRow = height() - kTilePad - metrics.height();
  const double textLeft = kTilePad + kTileBarWidth;
  if (data_.secondaryLabel) {
    const double top = title_->geometry().bottom() + 6;
    // Whole lines that fit between the title and the bottom row, at most 3. With 14 px lines the
    // bottom row is at 114, so a top of 50 leaves 60 px, room for 4, cut to 3. A tall title can
    // make the space negative, which gives 0.
    const int lines = std::clamp(int((bottomRow - 4 - top) / metrics.height()), 0, 3);
    p.setPen(muted_);
    paintTextLines(p, wrapTextLines(*data_.secondaryLabel, small, width() - textLeft - kTilePad, lines),
                   QRectF(textLeft, top, width() - textLeft - kTilePad, lines * metrics.height()), Qt::AlignLeft);
  }
  QFont status = small;
  status.setItalic(data_.working);
  const double statusWidth = QFontMetricsF(status).horizontalAdvance(data_.status);
  if (data_.showWindowBadge) {
    // The status keeps its full width and the window name is elided into what remains. At width
    // 240 with a 40 px status, room is 161; 10 of that is the badge's own padding, leaving 151 for
    // text.
    const double room = width() - textLeft - kTilePad - statusWidth - 12;
    const QString name = metrics.elidedText(data_.windowName.trimmed(), Qt::ElideRight, std::max(0.0, room - 10));
    const QRectF badge(textLeft, bottomRow - 2, metrics.horizontalAdvance(name) + 10, metrics.height() + 4);
    QColor faint = text_;
    faint.setAlphaF(0.08);
    paintRoundedFill(p, badge, faint, 4);
    p.setPen(muted_);
    p.drawText(badge, Qt::AlignCenter, name);
  }
  p.setFont(status);
  p.setPen(data_.working ? data_.accent : muted_);
  p.drawText(QRectF(textLeft, bottomRow, width() - textLeft - kTilePad, metrics.height()), Qt::AlignRight | Qt::AlignVCenter,
             data_.status);
  motion_->painted();
}

void PaneTile::mouseReleaseEvent(QMouseEvent* event) {
  // The release must land inside the tile, so dragging off before letting go cancels the tap. An
  // unset onTap is skipped.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap) onTap();
  QWidget::mouseReleaseEvent(event);
}

}  // namespace wendrake
