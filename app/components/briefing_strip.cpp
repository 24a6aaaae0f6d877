/*
 * Paints a one-line briefing row in one of three forms: a placeholder bar, the label alone, or a
 * dot, label, optional age pill and arrow. The constructor and setInputs store the inputs and then
 * call syncPulse, which starts or stops the placeholder's animation; each animation step asks for
 * a repaint, and paintEvent reads the strength through skeletonOpacity. pulseSpent_ ties these
 * together: it is set when the time limit runs out and cleared once the placeholder is no longer
 * due. An optional child widget sits at the left and shifts everything painted to the right.
 */
#include "app/components/briefing_strip.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>

#include "app/components/briefing_overlay.h"
#include "app/components/glyph.h"
#include "app/components/paint_helpers.h"
#include "runtime/clock/timer.h"
#include "runtime/ui/animation_controller.h"
#include "runtime/ui/window_metrics.h"

namespace wendrake {

namespace {

constexpr double kStripDot = 7;
constexpr double kStripGap = 6;
constexpr double kStripMiniMapGap = 4;
constexpr double kStripArrow = 14;
constexpr double kStripLabelSize = 11;
constexpr double kStripPillSize = 9.5;
constexpr int kStripStripHeight = 18;

QFont stripMono(const QFont& base, double px, int weight) {
  QFont f = AppTheme::jetBrainsMono11().font(base);
  // Rounded to whole pixels, so the pill's 9.5 becomes 10.
  f.setPixelSize(std::max(1, int(std::lround(px))));
  f.setWeight(static_cast<QFont::Weight>(weight));
  return f;
}

}  // namespace

BriefingStrip::BriefingStrip(BriefingView view, QString label, bool expanded, std::function<void()> onTap,
                             QWidget* miniMap, QWidget* parent)
    : WorkListWidget(parent),
      view_(std::move(view)),
      label_(std::move(label)),
      expanded_(expanded),
      onTap_(std::move(onTap)),
      miniMap_(miniMap) {
  setObjectName(QStringLiteral("briefing-strip"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  if (miniMap_) miniMap_->setParent(this);
  // Called here too, so that a strip built without briefing or label pulses from the start. It
  // reads view_ and label_, which the initialisers have set by now.
  syncPulse();
}

// Defined here, where Timer is a complete type; the header only declares it, and the unique_ptr
// needs the full type to delete it.
BriefingStrip::~BriefingStrip() = default;

QString BriefingStrip::_titleText(const QString& label) {
  static const QRegularExpression separators(QStringLiteral("[_./]+"));
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  QString out = label;
  out.replace(separators, QStringLiteral(" "));
  out.replace(blanks, QStringLiteral(" "));
  out = out.trimmed();
  return out.isEmpty() ? QStringLiteral("Briefing") : out;
}

QString BriefingStrip::_ageLabel(const BriefingView& view) {
  // The strip has no room for "ago".
  const QString age = briefingTimeAgo(view.updatedAt, kRelativeAgeWork);
  return age.isEmpty() ? QStringLiteral("now") : age;
}

void BriefingStrip::setInputs(BriefingView view, QString label, bool expanded) {
  if (view == view_ && label == label_ && expanded == expanded_) return;
  view_ = std::move(view);
  label_ = std::move(label);
  expanded_ = expanded;
  // Must follow the assignments above, because showsSkeleton judges the stored view and label.
  syncPulse();
  updateGeometry();
  update();
}

bool BriefingStrip::showsSkeleton() const {
  return view_.freshness == BriefingFreshness::empty && label_.trimmed().isEmpty();
}

// Brings the animation in line with the current inputs and may be called any number of times. A
// skeleton already pulsing is left alone, so repeated inputs neither restart it nor extend its
// time limit.
void BriefingStrip::syncPulse() {
  if (!showsSkeleton()) {
    if (pulse_) pulse_->stop();
    // A skeleton shown again later gets its pulse again.
    if (pulseLimit_) pulseLimit_->stop();
    pulseSpent_ = false;
    return;
  }
  // A spent pulse stays off while the same skeleton lasts; without this check the next change of
  // inputs would start it again.
  if (WindowMetrics::instance().reducedMotion() || pulseSpent_) {
    if (pulse_) pulse_->stop();
    return;
  }
  if (!pulse_) {
    pulse_ = new AnimationController(Millis(kBriefingSkeletonPulseMs), this);
    connect(pulse_, &AnimationController::valueChanged, this, [this] { update(); });
  }
  if (!pulse_->isAnimating()) {
    (void)pulse_->repeat(true);
    if (!pulseLimit_) pulseLimit_ = std::make_unique<Timer>();
    // The limit works out at 5 * 2 * 1100 = 11000 ms. The flag is set before the repaint, so that
    // skeletonOpacity already returns the still value.
    pulseLimit_->start(Millis(kBriefingSkeletonPulseLimitMs), [this] {
      pulseSpent_ = true;
      if (pulse_) pulse_->stop();
      update();
    });
  }
}

double BriefingStrip::skeletonOpacity() const {
  if (WindowMetrics::instance().reducedMotion() || !pulse_ || pulseSpent_) return 0.14;
  // Halfway through a pulse, at a value of 0.5, this gives 0.15.
  return 0.08 + 0.14 * pulse_->value();
}

QSize BriefingStrip::sizeHint() const {
  const QFontMetricsF fm(stripMono(font(), kStripLabelSize, 700));
  // Besides the label this counts 7 + 6 for the dot and 14 + 6 for the arrow, so a label 80 wide
  // asks for 113. The age pill is not counted; when it shows, it takes its room from the label.
  double w = fm.horizontalAdvance(_titleText(label_)) + kStripDot + kStripGap + kStripArrow + kStripGap;
  if (miniMap_) w += miniMap_->sizeHint().width() + kStripMiniMapGap;
  return {int(std::ceil(w)), std::max(kStripStripHeight, int(std::ceil(fm.height())))};
}

// No minimum width, so a narrow header can squeeze the strip; the label is then elided.
QSize BriefingStrip::minimumSizeHint() const { return {0, sizeHint().height()}; }

void BriefingStrip::resizeEvent(QResizeEvent*) {
  if (!miniMap_) return;
  const QSize s = miniMap_->sizeHint();
  // Keeps its hinted size, centred vertically. paintEvent starts its content from the same hinted
  // width, so the two must agree.
  miniMap_->setGeometry(0, (height() - s.height()) / 2, s.width(), s.height());
}

void BriefingStrip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const ThemeData& t = theme();
  double x = miniMap_ ? miniMap_->sizeHint().width() + kStripMiniMapGap : 0;
  const double mid = height() / 2.0;
  if (view_.freshness == BriefingFreshness::empty) {
    if (label_.trimmed().isEmpty()) {
      p.setPen(Qt::NoPen);
      p.setBrush(withOpacity(t.colors.onSurface, skeletonOpacity()));
      p.drawRoundedRect(QRectF(x, mid - kBriefingSkeletonHeight / 2.0, kBriefingSkeletonWidth, kBriefingSkeletonHeight),
                        4, 4);
      return;
    }
    // Without a briefing there is no dot, pill or arrow, so the label may use the whole remaining
    // width.
    const QFont f = stripMono(font(), kStripLabelSize, 600);
    p.setFont(f);
    p.setPen(withOpacity(t.colors.primary, 0.85));
    p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(f).elidedText(_titleText(label_), Qt::ElideRight, width() - x));
    return;
  }
  const bool outdated = view_.freshness == BriefingFreshness::outdated;
  paintDisc(p, QRectF(x, mid - kStripDot / 2, kStripDot, kStripDot),
            outdated ? QColor::fromRgba(kBriefingAmber) : briefingStatusColour(view_.status));
  x += kStripDot + kStripGap;
  // The right edge moves inwards past the arrow and then the pill, and the label gets what is
  // left. At a width of 200 with no child widget and a pill 40 wide, the pill spans 140 to 180 and
  // the label runs from 13 to 134.
  double right = width() - kStripArrow;
  paintGlyph(p, expanded_ ? Glyph::expandLess : Glyph::expandMore, withOpacity(t.colors.onSurface, 0.6),
             QRectF(right, mid - kStripArrow / 2, kStripArrow, kStripArrow));
  right -= kStripGap;
  if (outdated) {
    const QFont pillFont = stripMono(font(), kStripPillSize, 800);
    const QFontMetricsF pm(pillFont);
    const QString age = _ageLabel(view_);
    const double w = pm.horizontalAdvance(age) + 12;
    const double h = pm.height() + 2;
    const QRectF pill(right - w, mid - h / 2, w, h);
    paintHairlinePill(p, pill, withOpacity(QColor::fromRgba(kBriefingAmber), 0.6), Qt::NoBrush);
    p.setFont(pillFont);
    p.setPen(QColor::fromRgba(kBriefingAmber));
    p.drawText(pill, Qt::AlignCenter, age);
    right = pill.left() - kStripGap;
  }
  const QFont f = stripMono(font(), kStripLabelSize, 700);
  p.setFont(f);
  p.setPen(outdated ? withOpacity(t.colors.onSurface, t.isDark() ? 0.5 : 0.55) : withOpacity(t.colors.primary, 0.9));
  // In a very narrow strip the right edge can pass the left one; the width then stays at zero
  // instead of going negative.
  const double w = std::max(0.0, right - x);
  p.drawText(QRectF(x, 0, w, height()), Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetricsF(f).elidedText(_titleText(label_), Qt::ElideRight, w));
}

void BriefingStrip::mouseReleaseEvent(QMouseEvent* event) {
  // For an empty briefing an empty function is passed instead, so onTap_ is not reached.
  releaseAsTap(event, tappable() ? onTap_ : std::function<void()>());
}

}  // namespace wendrake
