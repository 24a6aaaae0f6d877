/*
 * Draws a compact chip with an icon or leading widget, a label or custom content, a progress fill
 * and a count badge. The setters store their value and go through refresh(), which works out the
 * target colours and progress, updates tooltip and accessibility texts, and asks for new layout
 * and paint. When the look changes on a visible chip, an animation value runs from 0 to 1 and
 * painting blends the previous look into the target. Size hint, child placement and painting share
 * the same paddings and label text, so a change to one has to be carried to the others.
 */
#include "app/components/terminal_chrome_chip.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "app/components/paint_helpers.h"
#include "app/theme/design_colors.h"
#include "runtime/ui/animation_controller.h"

namespace wendrake {

namespace {

constexpr double kChipRadius = 9;
constexpr int kChipPadX = 8;
constexpr int kChipGap = 6;
// Converted to int when the font is built, so a fraction here would be dropped.
constexpr double kChipLabelSize = 11;
// The first two alphas tint an accented or selected chip; the neutral ones below apply to the
// theme's surface text colour when there is no accent.
constexpr double kChipFillAlpha = 0.14;
constexpr double kChipBorderAlpha = 0.45;
constexpr double kChipNeutralFgAlpha = 0.72;
constexpr double kChipNeutralFillAlpha = 0.04;
constexpr double kChipNeutralBorderAlpha = 0.12;
constexpr double kChipProgressAlpha = 0.22;

// Blends each channel linearly, alpha included: from 0.2 to 0.6 at t = 0.25 gives 0.3.
QColor chipMix(const QColor& a, const QColor& b, double t) {
  const auto mix = [t](float x, float y) { return float(x + (y - x) * t); };
  return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()),
                          mix(a.alphaF(), b.alphaF()));
}

// The chip owns and shows what it is handed, in place of what it held.
void chipAdopt(QWidget* chip, QWidget*& held, QWidget* next) {
  // The old widget is deleted first, so next must be a different widget from the one held. Null
  // just empties the slot.
  delete held;
  held = next;
  if (!next) return;
  next->setParent(chip);
  // Changing a widget's parent hides it, so it has to be shown again.
  next->show();
}

}  // namespace

// An explicit colour wins over the tone. No value means neutral, and only the danger tone follows
// the theme, through the error colour passed in.
std::optional<QColor> chipAccent(const TerminalChromeChipSpec& spec, const QColor& error) {
  if (spec.color) return spec.color;
  switch (spec.tone) {
    case ChipTone::neutral: return std::nullopt;
    case ChipTone::cyan: return QColor::fromRgba(0xFF06B6D4);
    case ChipTone::green: return QColor::fromRgba(0xFF22C55E);
    case ChipTone::amber: return QColor::fromRgba(0xFFF59E0B);
    case ChipTone::danger: return error;
  }
  return std::nullopt;
}

// Selection comes before both colour and tone, so a selected danger chip is drawn in primary.
ChipColors chipColors(const TerminalChromeChipSpec& spec, const ThemeData& theme) {
  if (spec.selected) {
    const QColor primary = theme.colors.primary;
    return {primary, withAlpha(primary, kChipFillAlpha), withAlpha(primary, kChipBorderAlpha)};
  }
  const std::optional<QColor> accent = chipAccent(spec, theme.colors.error);
  if (!accent) {
    const QColor on = theme.colors.onSurface;
    return {withAlpha(on, kChipNeutralFgAlpha), withAlpha(on, kChipNeutralFillAlpha), withAlpha(on, kChipNeutralBorderAlpha)};
  }
  return {*accent, withAlpha(*accent, kChipFillAlpha), withAlpha(*accent, kChipBorderAlpha)};
}

TerminalChromeChip::TerminalChromeChip(const TerminalChromeChipSpec& spec, QWidget* parent)
    : QWidget(parent), spec_(spec), theme_(AppTheme::dark()),
      ease_(std::make_unique<AnimationController>(Millis(kChromeChipColorMs))) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // A value of 1 means the ease is finished, so the first paint shows the target colours without
  // blending.
  ease_->setValue(1.0);
  connect(ease_.get(), &AnimationController::valueChanged, this, [this] { update(); });
  refresh();
}

TerminalChromeChip::~TerminalChromeChip() = default;

// The colours for this moment. A finished ease returns the target itself, with no blending
// arithmetic.
ChipColors TerminalChromeChip::drawnColors() const {
  const double t = ease_->value();
  if (t >= 1.0) return colors_;
  return {chipMix(fromColors_.foreground, colors_.foreground, t), chipMix(fromColors_.fill, colors_.fill, t),
          chipMix(fromColors_.border, colors_.border, t)};
}

// Halfway from 0.2 to 0.8 this gives 0.5.
double TerminalChromeChip::drawnProgress() const {
  const double t = ease_->value();
  return fromProgress_ + (progress_ - fromProgress_) * t;
}

void TerminalChromeChip::setSpec(const TerminalChromeChipSpec& spec) {
  spec_ = spec;
  refresh();
}

void TerminalChromeChip::setLeading(QWidget* leading) {
  // The fixed square matches the room the size hint reserves, so placement only has to move the
  // widget.
  if (leading) leading->setFixedSize(kChromeChipIconSize, kChromeChipIconSize);
  chipAdopt(this, leading_, leading);
  refresh();
}

void TerminalChromeChip::setContent(QWidget* content) {
  chipAdopt(this, content_, content);
  refresh();
}

// An empty callback turns the chip back into a plain display: arrow cursor, no focus, and no
// button description after the refresh.
void TerminalChromeChip::setOnTap(std::function<void()> onTap) {
  onTap_ = std::move(onTap);
  setCursor(onTap_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
  setFocusPolicy(onTap_ ? Qt::TabFocus : Qt::NoFocus);
  refresh();
}

void TerminalChromeChip::applyTheme(const ThemeData& theme) {
  theme_ = theme;
  refresh();
}

QString TerminalChromeChip::accessibleLabel() const { return spec_.tooltip.isEmpty() ? spec_.label : spec_.tooltip; }

// Every setter ends here. Colours and progress are compared with the current targets first, so a
// refresh that leaves the look alone does not restart a running ease.
void TerminalChromeChip::refresh() {
  const ChipColors next = chipColors(spec_, theme_);
  const double progress = spec_.progress ? std::clamp(*spec_.progress, 0.0, 1.0) : 0.0;
  if (next != colors_ || progress != progress_) {
    // A chip on screen eases to its new look; one not shown yet takes it at once.
    const bool ease = ease_ && isVisible();
    // The starting look must be read before the targets are overwritten and the animation is
    // reset, because both drawn values depend on them. A change in the middle of an ease then
    // continues from what is on screen instead of jumping.
    fromColors_ = ease ? drawnColors() : next;
    fromProgress_ = ease ? drawnProgress() : progress;
    colors_ = next;
    progress_ = progress;
    if (ease) {
      (void)ease_->forward(0.0);
    } else if (ease_) {
      ease_->setValue(1.0);
    }
  }
  const QString tip = accessibleLabel();
  setToolTip(tip);
  setAccessibleName(tip);
  setAccessibleDescription(onTap_ ? QStringLiteral("button") : QString());
  // The size policy is fixed, so the layout follows the size hint and must be told that it may
  // have changed.
  updateGeometry();
  placeChildren();
  update();
}

QFont TerminalChromeChip::labelFont() const {
  QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  f.setPixelSize(int(kChipLabelSize));
  return f;
}

// Measuring and painting both use this shortened text, so the reserved width fits what is drawn.
QString TerminalChromeChip::shownLabel() const {
  return QFontMetricsF(labelFont()).elidedText(spec_.label, Qt::ElideRight, kChromeChipMaxLabelWidth);
}

QSize TerminalChromeChip::sizeHint() const {
  if (content_) {
    QSize s = content_->sizeHint();
    int w = s.width() + 2 * kChipPadX;
    // The cap covers the whole chip, padding included: content 200 wide asks for 216, and a
    // maximum of 150 makes that 150.
    if (spec_.contentMaxWidth) w = std::min(w, int(*spec_.contentMaxWidth));
    // The extra 4 is the inset of 2 above and below that placeChildren() leaves around the
    // content.
    return {w, std::max(kChromeChipHeight, s.height() + 4)};
  }
  if (!spec_.label.isEmpty()) {
    const bool hasIcon = leading_ || spec_.icon != Glyph::none;
    const int text = qCeil(QFontMetricsF(labelFont()).horizontalAdvance(shownLabel()));
    return {kChipPadX + (hasIcon ? kChromeChipIconSize + kChipGap : 0) + text + kChipPadX, kChromeChipHeight};
  }
  // With neither content nor label the chip is a square, and the icon is centred in it.
  return {kChromeChipHeight, kChromeChipHeight};
}

QSize TerminalChromeChip::minimumSizeHint() const { return sizeHint(); }

void TerminalChromeChip::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeChildren();
}

// Content takes the whole inner area and hides the leading widget, which is shown again once the
// content is gone. A leading widget sits at the left padding beside a label and is centred without
// one.
void TerminalChromeChip::placeChildren() {
  if (content_) {
    content_->setGeometry(rect().adjusted(kChipPadX, 2, -kChipPadX, -2));
    if (leading_) leading_->hide();
    return;
  }
  if (!leading_) return;
  leading_->show();
  const int y = (height() - kChromeChipIconSize) / 2;
  const int x = spec_.label.isEmpty() ? (width() - kChromeChipIconSize) / 2 : kChipPadX;
  leading_->move(x, y);
}

void TerminalChromeChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Half a pixel of inset keeps the one-pixel border inside the widget.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath shape;
  shape.addRoundedRect(box, kChipRadius, kChipRadius);
  const ChipColors colors = drawnColors();
  p.fillPath(shape, colors.fill);
  // The second test keeps the bar painted while it shrinks to zero after the progress was removed
  // from the spec.
  if (spec_.progress || drawnProgress() > 0) {
    const double fraction = drawnProgress();
    p.save();
    // Clipping keeps the square-cornered bar within the rounded shape; the restore lifts the clip
    // before the border and label are drawn.
    p.setClipPath(shape);
    p.fillRect(QRectF(0, 0, width() * fraction, height()), withAlpha(colors.foreground, kChipProgressAlpha));
    p.restore();
  }
  p.setPen(QPen(colors.border, 1));
  p.drawPath(shape);
  if (!content_) {
    const bool hasLabel = !spec_.label.isEmpty();
    const double iconX = hasLabel ? kChipPadX : (width() - kChromeChipIconSize) / 2.0;
    const QRectF iconBox(iconX, (height() - kChromeChipIconSize) / 2.0, kChromeChipIconSize, kChromeChipIconSize);
    // A leading widget replaces the spec's icon, so the glyph is painted only without one.
    if (!leading_ && spec_.icon != Glyph::none) paintGlyph(p, spec_.icon, colors.foreground, iconBox);
    if (hasLabel) {
      const bool hasIcon = leading_ || spec_.icon != Glyph::none;
      const double x = kChipPadX + (hasIcon ? kChromeChipIconSize + kChipGap : 0);
      p.setFont(labelFont());
      p.setPen(colors.foreground);
      p.drawText(QRectF(x, 0, width() - x - kChipPadX + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, shownLabel());
    }
  }
  if (spec_.badgeCount >= 1) {
    QFont f = labelFont();
    f.setPixelSize(9);
    p.setFont(f);
    const QString count = QString::number(spec_.badgeCount);
    // Short counts keep a minimum width of 14, while a number 20 wide gets 26. The badge is
    // anchored to the right edge and grows leftwards.
    const double w = std::max(14.0, QFontMetricsF(f).horizontalAdvance(count) + 6);
    const QRectF badge(width() - w, 0, w, 12);
    paintRoundedFill(p, badge, QColor::fromRgba(kChromeChipBadgeColor), 6);
    p.setPen(Qt::white);
    p.drawText(badge, Qt::AlignCenter, count);
  }
  // Painted last, so the pressed tint covers the label and badge as well.
  if (pressed_) p.fillPath(shape, withAlpha(colors.foreground, 0.12));
}

void TerminalChromeChip::mousePressEvent(QMouseEvent* event) {
  // Without a callback, or for another button, the press goes to the base class and the chip does
  // not enter its pressed state.
  if (!onTap_ || event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  pressed_ = true;
  update();
  event->accept();
}

// Only a release that follows an accepted press is handled. Releasing outside clears the tint
// without a tap, and the callback runs last, after the pressed state is reset.
void TerminalChromeChip::mouseReleaseEvent(QMouseEvent* event) {
  if (!pressed_) return QWidget::mouseReleaseEvent(event);
  pressed_ = false;
  update();
  event->accept();
  if (rect().contains(event->position().toPoint()) && onTap_) onTap_();
}

}  // namespace wendrake
