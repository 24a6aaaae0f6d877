/*
 * Draws the link status button and the reconnecting strip and drives their motion. setInputs is
 * the button's entry for new state: it compares old with new, starts the bump, the badge fade or
 * the ring, then refreshes the texts and the size. Painting derives the ring's angle, the pill's
 * scale and the badge's opacity from stored start times and the shared motion clock, so a late
 * frame skips ahead instead of slowing the motion. Both widgets ask a MotionDriver for motion
 * while something moves and withdraw the request when it rests.
 */
#include "app/components/link_control.h"

#include <algorithm>
#include <cmath>

#include <QFontDatabase>
#include <QMouseEvent>
#include <QPainter>

#include "app/components/paint_helpers.h"
#include "runtime/ui/motion_clock.h"
#include "runtime/ui/window_metrics.h"

namespace wendrake {

namespace link_control_detail {

// Written as 0xAARRGGBB, both opaque: amber for a link that is impaired or being retried, red for
// one that is unavailable.
constexpr QRgb kAmber = 0xFFF59E0B;
constexpr QRgb kRed = 0xFFEF4444;
constexpr double kIconAlpha = 0.75;
// The badge's side as a share of the icon's: 0.55 of an 18 px icon is 9.9 px.
constexpr double kBadgeShare = 0.55;
constexpr double kBumpOvershoot = 0.22;
constexpr int kPartGap = 4;
constexpr int kPillHeight = 20;
constexpr int kPillPadding = 6;
constexpr int kPillGlyph = 12;
constexpr int kStripHeight = 24;
constexpr Millis kStripSpinPeriod{1000};

// Ready and changing share the softened text colour, so the icon follows the palette; the ring,
// not the colour, tells the two apart.
QColor iconColor(LinkCondition condition, const QColor& text) {
  switch (condition) {
    case LinkCondition::ready:
    case LinkCondition::changing: {
      QColor c = text;
      c.setAlphaF(kIconAlpha);
      return c;
    }
    case LinkCondition::inputLimited:
    case LinkCondition::slow:
    case LinkCondition::reconnecting: return QColor::fromRgba(kAmber);
    case LinkCondition::unavailable: return QColor::fromRgba(kRed);
  }
  // The switch has no default, which lets a compiler that checks enum switches point out a
  // condition added later; this return serves a value outside the enum.
  return text;
}

// Runs from 0 at x = 0 to 1 at x = 1 and passes above 1 on the way: at 0.5 it gives 1 - 0.338 +
// 0.425, about 1.09.
double easeOutBack(double x) {
  constexpr double c1 = 1.70158;
  constexpr double c3 = c1 + 1;
  return 1 + c3 * std::pow(x - 1, 3) + c1 * std::pow(x - 1, 2);
}

// pillRect and sizeHint measure with this font and paintEvent draws with it, so the text fits the
// width reserved. A 13 px base gives 12 and a 9 px base stays at 10; a font sized in points
// reports -1 pixels and gets 11.
QFont pillFont(const QFont& base) {
  QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  f.setPixelSize(std::max(10, base.pixelSize() > 0 ? base.pixelSize() - 1 : 11));
  f.setBold(true);
  return f;
}

Millis now() { return MotionClock::instance().now(); }

QString connectingTooLongText() { return QStringLiteral("Not connected yet, open for details"); }

}  // namespace link_control_detail

QString linkControlLabel(LinkCondition condition) {
  switch (condition) {
    case LinkCondition::ready: return QStringLiteral("Live");
    case LinkCondition::changing: return QStringLiteral("Connecting");
    case LinkCondition::inputLimited: return QStringLiteral("Live, input limited");
    case LinkCondition::slow: return QStringLiteral("Live, slow");
    case LinkCondition::reconnecting: return QStringLiteral("Reconnecting");
    case LinkCondition::unavailable: return QStringLiteral("Unavailable");
  }
  return QString();
}

Glyph linkControlBadge(LinkCondition condition) {
  switch (condition) {
    case LinkCondition::ready:
    case LinkCondition::changing: return Glyph::none;
    case LinkCondition::inputLimited: return Glyph::lock;
    case LinkCondition::slow: return Glyph::timer;
    case LinkCondition::reconnecting: return Glyph::unlink;
    case LinkCondition::unavailable: return Glyph::block;
  }
  return Glyph::none;
}

// The cap keeps the text at three characters however long the queue grows, and so bounds the
// pill's width.
QString linkQueueCountText(int queued) { return queued >= 100 ? QStringLiteral("99+") : QString::number(queued); }

// Parts without news are left out: with a latency below 1, one queued operation and no cloud
// detour, a ready link reads "Terminal controls. Live. 1 operation queued."
QString linkControlSemanticsLabel(const LinkState& state) {
  QStringList parts{QStringLiteral("Terminal controls"), linkControlLabel(state.condition)};
  if (state.latencyMs >= 1) parts << QString::number(state.latencyMs) + QStringLiteral(" milliseconds");
  if (state.queued > 0)
    parts << QString::number(state.queued) + QStringLiteral(" operation") +
                 (state.queued == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" queued");
  if (state.viaCloudUnexpectedly) parts << QStringLiteral("traffic via cloud");
  return parts.join(QStringLiteral(". ")) + QLatin1Char('.');
}

LinkControl::LinkControl(QWidget* parent) : QAbstractButton(parent), motion_(new MotionDriver(this)) {
  setObjectName(QStringLiteral("link-control"));
  setCursor(Qt::PointingHandCursor);
  // A click must leave the keyboard with the terminal; Tab still reaches the button.
  setFocusPolicy(Qt::TabFocus);
  // onPrimary is looked up at the click, so the owner may set or replace it after construction.
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (onPrimary) onPrimary();
  });
  // Goes through the normal path with created_ still false, so the tooltip, spoken label and ring
  // are set up without a bump or a fade.
  setInputs({});
}

// The timer's callback captures this, so it is stopped before the members it touches go away.
LinkControl::~LinkControl() { ringStop_.stop(); }

// Order matters here: the old values are read before inputs_ is overwritten, syncRing settles the
// ring's timer before syncMotion asks whether it turns, and the texts come last because
// connectingTooLong depends on that timer.
void LinkControl::setInputs(LinkControlInputs inputs) {
  const bool first = !created_;
  created_ = true;
  const LinkCondition previous = inputs_.state.condition;
  const int previousQueued = inputs_.pendingOperations;
  inputs_ = std::move(inputs);
  // Only a rise bumps the pill: 2 to 3 starts it, or restarts one still running, while 3 to 2 does
  // not.
  if (!first && inputs_.pendingOperations > previousQueued) bumpStartedAt_ = link_control_detail::now();
  // Badges are compared rather than conditions, since ready and changing both have none and a move
  // between them has nothing to fade.
  if (!first && linkControlBadge(previous) != linkControlBadge(inputs_.state.condition)) {
    previousBadge_ = linkControlBadge(previous);
    previousCondition_ = previous;
    badgeChangedAt_ = link_control_detail::now();
  }
  syncRing(previous, first);
  syncMotion();
  setToolTip(tooltipText());
  setAccessibleName(semanticsLabel());
  // The size hint depends on the pill and the cloud, so the parent layout has to ask for it again.
  updateGeometry();
  update();
}

namespace {

// The link answers: a wait that follows is a new one.
bool linkAnswers(LinkCondition condition) {
  return condition == LinkCondition::ready || condition == LinkCondition::slow ||
         condition == LinkCondition::inputLimited;
}

}  // namespace

// Keeps the ring's budget of turning time. An unchanged condition leaves a running timer alone, so
// repeated inputs do not prolong the turning. The first call must pass even so, because it
// compares the default condition with itself.
void LinkControl::syncRing(LinkCondition previous, bool first) {
  if (!first && previous == inputs_.state.condition) return;
  if (ringStop_.isActive()) {
    // Charges the time just turned: a ring stopped after 3 s of its 8 s has 5 s left for the next
    // attempt. Only an answering link refills it, in the step below.
    ringTurnLeft_ -= link_control_detail::now() - ringStartedAt_;
    ringStop_.stop();
  }
  if (linkAnswers(inputs_.state.condition)) ringTurnLeft_ = kLinkRingStopAfter;
  if (inputs_.state.condition != LinkCondition::changing) {
    // A later ring that has no time left then stands at angle 0 instead of at an angle from an
    // earlier wait.
    frozenProgress_ = 0;
    return;
  }
  // Retries that swing between connecting and reconnecting share one 8 s of turning
  // until the link answers again: a machine that never comes back turns no ring.
  if (ringTurnLeft_ <= Millis(0)) return;
  ringStartedAt_ = link_control_detail::now();
  ringStop_.start(ringTurnLeft_, [this] {
    // Saves the angle at which the ring comes to rest, as a fraction of a turn: 8000 ms at 1400 ms
    // a turn is 5.71 turns, so 0.71 is kept.
    const double turns = static_cast<double>((link_control_detail::now() - ringStartedAt_).count()) / kLinkRingPeriod.count();
    frozenProgress_ = turns - std::floor(turns);
    ringTurnLeft_ = Millis(0);
    syncMotion();
    // Running out of time changes what the texts say without any new input, so they are refreshed
    // here as well.
    setToolTip(tooltipText());
    setAccessibleName(semanticsLabel());
    update();
  });
}

// ringTurnLeft_ is brought up to date only when the ring stops; while it turns, the value is still
// the one it started with.
bool LinkControl::connectingTooLong() const { return ringShown() && !ringTurning() && ringTurnLeft_ <= Millis(0); }

QString LinkControl::semanticsLabel() const {
  QString label = linkControlSemanticsLabel(shownState());
  if (connectingTooLong()) label += QLatin1Char(' ') + link_control_detail::connectingTooLongText() + QLatin1Char('.');
  return label;
}

void LinkControl::syncMotion() {
  // bumpValue is 0 both before any bump and at the start of one, so the start time is checked too;
  // otherwise a button that was never bumped would ask for motion forever.
  const bool bumping = bumpStartedAt_ && bumpValue() < 1.0;
  motion_->setWanted(ringTurning() || bumping || badgeFade() < 1.0);
}

// The position within the current turn, from 0 up to but not including 1: 2100 ms after the start
// is 1.5 turns, which gives 0.5.
double LinkControl::ringProgress() const {
  if (!ringShown()) return 0;
  if (!ringTurning()) return frozenProgress_;
  const double turns = static_cast<double>((link_control_detail::now() - ringStartedAt_).count()) / kLinkRingPeriod.count();
  return turns - std::floor(turns);
}

double LinkControl::bumpValue() const {
  if (!bumpStartedAt_) return 0;
  // The cast comes before the division because the counts are integers: 50 ms of 200 must give
  // 0.25, not 0.
  const double v = static_cast<double>((link_control_detail::now() - *bumpStartedAt_).count()) / kLinkQueueBump.count();
  return std::clamp(v, 0.0, 1.0);
}

double LinkControl::badgeFade() const {
  // With reduced motion the new badge counts as fully in at once, which also makes fadingBadge
  // return none.
  if (!badgeChangedAt_ || WindowMetrics::instance().reducedMotion()) return 1.0;
  const double v =
      static_cast<double>((link_control_detail::now() - *badgeChangedAt_).count()) / kLinkBadgeFade.count();
  return std::clamp(v, 0.0, 1.0);
}

double LinkControl::pillScale() const {
  return 1.0 + link_control_detail::kBumpOvershoot * link_control_detail::easeOutBack(bumpValue());
}

// Painting and the spoken label read this merged state, while the tooltip and the ring need only
// the condition and take it from inputs_.
LinkState LinkControl::shownState() const {
  return inputs_.state.withSegments(inputs_.pendingOperations, inputs_.viaCloudUnexpectedly);
}

QString LinkControl::tooltipText() const {
  QString condition = linkControlLabel(inputs_.state.condition);
  // What is wrong, and that the button is the way to its details and its retry.
  if (connectingTooLong()) condition += QStringLiteral(" · ") + link_control_detail::connectingTooLongText();
  return inputs_.label.isEmpty() ? condition : inputs_.label + QStringLiteral(" · ") + condition;
}

// Serves both drawing and hit testing. Without pending operations it is a null rectangle, which
// contains no point, so no press can land on the pill.
QRect LinkControl::pillRect() const {
  if (inputs_.pendingOperations <= 0) return {};
  const int s = inputs_.size;
  const QFontMetrics fm(link_control_detail::pillFont(font()));
  const int w = link_control_detail::kPillPadding * 2 + link_control_detail::kPillGlyph + 3 +
                fm.horizontalAdvance(linkQueueCountText(inputs_.pendingOperations));
  // Has to match the x that paintEvent advances: with an 18 px icon the pill starts at 6 + 18 + 4
  // = 28, or at 50 when the cloud stands before it.
  int x = 6 + s + link_control_detail::kPartGap;
  if (inputs_.viaCloudUnexpectedly) x += s + link_control_detail::kPartGap;
  return QRect(x, (height() - link_control_detail::kPillHeight) / 2, w, link_control_detail::kPillHeight);
}

// An 18 px icon alone needs 30 px and is raised to the minimum of 40; the cloud makes it 52. The
// pill adds the same parts as in pillRect plus a gap, so a change to one must be made in the
// other.
QSize LinkControl::sizeHint() const {
  const int s = inputs_.size;
  int w = 6 + s + 6;
  if (inputs_.viaCloudUnexpectedly) w += s + link_control_detail::kPartGap;
  if (inputs_.pendingOperations > 0) {
    const QFontMetrics fm(link_control_detail::pillFont(font()));
    w += link_control_detail::kPillPadding * 2 + link_control_detail::kPillGlyph + 3 +
         fm.horizontalAdvance(linkQueueCountText(inputs_.pendingOperations)) + link_control_detail::kPartGap;
  }
  return QSize(std::max(w, kLinkControlMinWidth), std::max(kLinkControlMinHeight, s + 10));
}

void LinkControl::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    if (onSecondary) onSecondary();
    event->accept();
    return;
  }
  // Without onSecondary the press goes on to the base class, so the pill then acts as part of the
  // button.
  pillPressed_ = event->button() == Qt::LeftButton && onSecondary && pillRect().contains(event->position().toPoint());
  // The base class never sees this press, so the button does not go down and clicked is not
  // emitted for it.
  if (pillPressed_) {
    event->accept();
    return;
  }
  QAbstractButton::mousePressEvent(event);
}

void LinkControl::mouseReleaseEvent(QMouseEvent* event) {
  if (pillPressed_) {
    // Cleared before the callback runs, so the press is over whatever that does. The pill is
    // measured again, since the count may have changed or dropped to zero while the button was
    // held.
    pillPressed_ = false;
    event->accept();
    if (pillRect().contains(event->position().toPoint()) && onSecondary) onSecondary();
    return;
  }
  QAbstractButton::mouseReleaseEvent(event);
}

void LinkControl::paintEvent(QPaintEvent*) {
  namespace d = link_control_detail;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const LinkState shown = shownState();
  const int s = inputs_.size;
  const QColor text = palette().color(QPalette::WindowText);
  const QColor ink = d::iconColor(shown.condition, text);
  const QRectF icon(6, (height() - s) / 2.0, s, s);
  if (ringShown()) {
    // Lies 4 px outside the icon, within its 6 px margin: the left edge is at 2, which leaves room
    // for the 2 px pen.
    const QRectF ring = icon.adjusted(-4, -4, 4, 4);
    p.setPen(QPen(palette().color(QPalette::Highlight), 2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Clockwise from the progress angle; Qt counts counter-clockwise in 1/16 degrees.
    p.drawArc(ring, static_cast<int>(-ringProgress() * 360 * 16), -270 * 16);
  }
  paintGlyph(p, Glyph::tune, ink, icon);
  // The badge leaving fades out in its own colour while the new one fades in.
  const double fade = badgeFade();
  const Glyph leaving = fadingBadge();
  const auto paintBadge = [&](Glyph glyph, const QColor& color, double opacity) {
    if (glyph == Glyph::none || opacity <= 0.0) return;
    const double b = d::kBadgeShare * s;
    // Overhangs the icon's lower right corner by a quarter of the badge, about 2.5 px for an 18 px
    // icon. The slightly larger disc in the window colour cuts the badge off from the icon behind
    // it.
    const QRectF disc(icon.right() - b * 0.75, icon.bottom() - b * 0.75, b, b);
    p.save();
    p.setOpacity(opacity);
    paintDisc(p, disc.adjusted(-1.5, -1.5, 1.5, 1.5), palette().color(QPalette::Window));
    paintGlyph(p, glyph, color, disc);
    p.restore();
  };
  // Uses the stored condition, as the current one already belongs to the new badge. At a fade of
  // 0.25 the old badge is drawn at 0.75 and the new one at 0.25.
  paintBadge(leaving, d::iconColor(previousCondition_, text), 1.0 - fade);
  paintBadge(badge(), ink, fade);
  double x = icon.right() + d::kPartGap;
  if (shown.viaCloudUnexpectedly) {
    paintGlyph(p, Glyph::cloud, ink, QRectF(x, icon.top(), s, s));
    x += s + d::kPartGap;
  }
  if (shown.queued > 0) {
    const QRect pill = pillRect();
    const double scale = pillScale();
    p.save();
    // Moving the origin to the pill's centre and back makes it grow evenly on all sides instead of
    // away from the widget's corner.
    p.translate(pill.center());
    p.scale(scale, scale);
    p.translate(-pill.center());
    const QColor amber = QColor::fromRgba(d::kAmber);
    paintRoundedFill(p, pill, amber, pill.height() / 2.0);
    const QColor on(0xFF1F1300);
    paintGlyph(p, Glyph::scheduleSend, on,
               QRectF(pill.left() + d::kPillPadding, pill.center().y() - d::kPillGlyph / 2.0, d::kPillGlyph, d::kPillGlyph));
    p.setFont(d::pillFont(font()));
    p.setPen(on);
    p.drawText(pill.adjusted(d::kPillPadding + d::kPillGlyph + 3, 0, -d::kPillPadding, 0), Qt::AlignVCenter | Qt::AlignLeft,
               linkQueueCountText(shown.queued));
    p.restore();
  }
  motion_->painted();
  // The bump and the fade end by time alone, with no setInputs to announce it, so the paint that
  // finds everything at rest withdraws the request for motion.
  if (motion_->wanted() && !ringTurning() && !(bumpStartedAt_ && bumpValue() < 1.0) && badgeFade() >= 1.0)
    motion_->setWanted(false);
}

ReconnectingStrip::ReconnectingStrip(QWidget* parent)
    : QWidget(parent), motion_(new MotionDriver(this)), text_(QStringLiteral("Reconnecting · showing last output")) {
  setObjectName(QStringLiteral("reconnecting-strip"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  motion_->setWanted(true);
}

QString ReconnectingStrip::text() const { return stalled_ ? stalledText_ : text_; }

// Switches between waiting and stalled. Equal arguments return early, so an owner may repeat the
// call without causing repaints; going back with the defaults also clears the stalled text and the
// action.
void ReconnectingStrip::setStalled(bool stalled, QString text, QString action) {
  if (stalled == stalled_ && text == stalledText_ && action == action_) return;
  stalled_ = stalled;
  stalledText_ = std::move(text);
  action_ = std::move(action);
  motion_->setWanted(!stalled_);
  // A stalled strip is the way out: it takes the click it used to let through.
  setAttribute(Qt::WA_TransparentForMouseEvents, !stalled_);
  setCursor(stalled_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
  setAccessibleName(stalled_ ? stalledText_ + QStringLiteral(" · ") + action_ : QString());
  update();
}

bool ReconnectingStrip::turning() const { return motion_->moving(); }

void ReconnectingStrip::mouseReleaseEvent(QMouseEvent* event) {
  // Any other release, such as one that ends outside the strip, goes to the base class and retries
  // nothing.
  if (stalled_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onRetry) {
    event->accept();
    onRetry();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

// Sets the waiting text only; during a stall text() keeps returning the stalled one, and this
// shows once the stall ends.
void ReconnectingStrip::setText(QString text) {
  if (text == text_) return;
  text_ = std::move(text);
  update();
}

QSize ReconnectingStrip::sizeHint() const { return QSize(240, link_control_detail::kStripHeight); }

void ReconnectingStrip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor amber = QColor::fromRgba(link_control_detail::kAmber);
  QColor band = amber;
  band.setAlphaF(0.92);
  paintRoundedFill(p, rect(), band, 6);
  const int s = 12;
  const QRect spin(8, (height() - s) / 2, s, s);
  const QColor ink(0xFF1F1300);
  // The phase comes from the shared clock, so the strip stores no start time; at rest it is 0,
  // which parks the arc at a fixed angle.
  const double phase = motion_->moving() ? MotionClock::instance().phase(link_control_detail::kStripSpinPeriod) : 0.0;
  p.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap));
  p.drawArc(spin, static_cast<int>(-phase * 360 * 16), 270 * 16);
  p.setPen(ink);
  // For a 240 px strip the spinner's last pixel is 19, so the text starts at 27 and is 205 px
  // wide, ending 8 px before the edge.
  QRect textRect(spin.right() + 8, 0, width() - spin.right() - 16, height());
  if (stalled_ && !action_.isEmpty()) {
    QFont bold = font();
    bold.setBold(true);
    // Measured in the bold font it is drawn with. The message then gives up that width plus an 8
    // px gap and is elided to what remains, so the action keeps its full width.
    const int actionWidth = QFontMetrics(bold).horizontalAdvance(action_);
    const QRect actionRect(textRect.right() - actionWidth, 0, actionWidth, height());
    textRect.setRight(actionRect.left() - 8);
    p.save();
    p.setFont(bold);
    p.drawText(actionRect, Qt::AlignVCenter | Qt::AlignRight, action_);
    p.restore();
  }
  p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
  motion_->painted();
}

}  // namespace wendrake
