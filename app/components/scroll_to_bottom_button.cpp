/*
 * Draws the round button and runs its cycle of showing, emphasis and fading.
 * ScrollToBottomButtonState keeps two flags and one timer; a real change of the flags calls back
 * into onStateChanged(), which shows, places or hides the widget and steers an animation between 0
 * and 1. The paint code takes its opacity and ring colour from that animation, so a tick just asks
 * for a repaint. Position is worked out apart from this, from the anchor, the margin and the lift.
 */
#include "app/components/scroll_to_bottom_button.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "app/components/glyph.h"
#include "app/services/haptics/haptic_feedback.h"
#include "app/theme/app_theme.h"
#include "app/theme/design_colors.h"
#include "app/theme/identity_skin.h"
#include "runtime/clock/timer.h"
#include "runtime/ui/animation_controller.h"

namespace wendrake {
namespace scroll_to_bottom_button_detail {

constexpr double kFaintOpacity = 0.45;
constexpr double kEmphasisedOpacity = 0.95;
constexpr double kRingWidth = 1.5;
constexpr double kSymbolSize = 20;

}  // namespace scroll_to_bottom_button_detail

namespace stbb = scroll_to_bottom_button_detail;

// ---------------------------------------------------------------- state

ScrollToBottomButtonState::ScrollToBottomButtonState(std::function<void()> onChanged)
    : onChanged_(std::move(onChanged)), timer_(std::make_unique<Timer>()) {}

ScrollToBottomButtonState::~ScrollToBottomButtonState() = default;

void ScrollToBottomButtonState::show() {
  // Stopping first makes a second show() start the 3 s afresh, even when both flags are already
  // true and set() reports nothing.
  timer_->stop();
  set(true, true);
  timer_->start(kScrollToBottomEmphasisFor, [this] {
    set(visible_, false);
    // Runs last, with the flags already updated, so the hook may call hide() itself.
    if (onEmphasisEnded) onEmphasisEnded();
  });
}

void ScrollToBottomButtonState::showPersistent() {
  timer_->stop();
  set(true, true);
}

void ScrollToBottomButtonState::hide() {
  timer_->stop();
  set(false, false);
}

bool ScrollToBottomButtonState::emphasisTimerActive() const { return timer_->isActive(); }

void ScrollToBottomButtonState::set(bool visible, bool emphasised) {
  // An unchanged pair is silent. Both fields are written before the callback, which reads them
  // through the getters.
  if (visible == visible_ && emphasised == emphasised_) return;
  visible_ = visible;
  emphasised_ = emphasised;
  if (onChanged_) onChanged_();
}

// ---------------------------------------------------------------- button

ScrollToBottomButton::ScrollToBottomButton(QWidget* parent)
    : QWidget(parent),
      state_(std::make_unique<ScrollToBottomButtonState>([this] { onStateChanged(); })),
      emphasis_(std::make_unique<AnimationController>(kScrollToBottomColourAnimation)) {
  setObjectName(QStringLiteral("terminal-scroll-to-bottom"));
  setAccessibleName(QStringLiteral("Scroll to bottom"));
  setFixedSize(kScrollToBottomButtonDiameter, kScrollToBottomButtonDiameter);
  setCursor(Qt::PointingHandCursor);
  // Tab reaches the button but a click does not focus it, so the keyboard stays with what the user
  // was typing in.
  setFocusPolicy(Qt::TabFocus);
  setAttribute(Qt::WA_TranslucentBackground);
  QObject::connect(emphasis_.get(), &AnimationController::valueChanged, this, [this] { update(); });
  // When not visible it takes no space and no clicks.
  QWidget::hide();
}

ScrollToBottomButton::~ScrollToBottomButton() = default;

void ScrollToBottomButton::onStateChanged() {
  const double target = state_->emphasised() ? 1.0 : 0.0;
  if (!state_->visible()) {
    emphasis_->setValue(0.0);
    setVisible(false);
    return;
  }
  if (isHidden()) {
    // Appearing: drawn at its new emphasis at once; only later changes animate.
    emphasis_->setValue(target);
    setVisible(true);
    place();
    raise();
  } else {
    emphasis_->animateTo(target);
  }
  update();
}

double ScrollToBottomButton::emphasis() const { return emphasis_->value(); }

void ScrollToBottomButton::applyTheme(const ThemeData& theme) {
  surface_ = theme.colors.surface;
  muted_ = theme.mutedText;
  update();
}

QColor ScrollToBottomButton::ringColour() const {
  // Until applyTheme() has run, muted_ is invalid and the palette stands in.
  const QColor faint = muted_.isValid() ? muted_ : palette().color(QPalette::WindowText);
  return lerpColor(faint, DesignColors::primary(), emphasis());
}

void ScrollToBottomButton::placeAtBottomRightOf(QWidget* anchor, int margin) {
  if (anchor_) anchor_->removeEventFilter(this);
  anchor_ = anchor;
  margin_ = margin;
  if (anchor_) anchor_->installEventFilter(this);
  place();
}

void ScrollToBottomButton::place() {
  QWidget* parent = parentWidget();
  if (!anchor_ || !parent) return;
  // mapTo() wants an ancestor of the anchor, so an anchor that is the parent itself is handled
  // apart.
  const QPoint corner = anchor_ == parent ? parent->rect().bottomRight()
                                          : anchor_->mapTo(parent, anchor_->rect().bottomRight());
  // QRect::bottomRight() lies on the last pixel inside, hence the + 1. With a 400 x 300 parent as
  // anchor, margin 12 and no lift, x is 399 + 1 - 12 - 36 = 352, which leaves 12 px to the right
  // edge.
  move(corner.x() + 1 - margin_ - width(), corner.y() + 1 - margin_ - height() - lift_);
}

void ScrollToBottomButton::setLift(int lift) {
  if (lift == lift_) return;
  lift_ = lift;
  place();
}

bool ScrollToBottomButton::eventFilter(QObject* watched, QEvent* event) {
  if (watched == anchor_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) place();
  return QWidget::eventFilter(watched, event);
}

void ScrollToBottomButton::paintEvent(QPaintEvent*) {
  const double t = emphasis();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Runs from 0.45 faint to 0.95 emphasised; halfway through the animation it is 0.70.
  p.setOpacity(stbb::kFaintOpacity + (stbb::kEmphasisedOpacity - stbb::kFaintOpacity) * t);
  const QColor ring = ringColour();
  const QColor fill = surface_.isValid() ? surface_ : palette().color(QPalette::Window);
  // Inset by the ring's width, since a pen straddles its path and would be cut off at the widget's
  // edge.
  const QRectF circle = QRectF(rect()).adjusted(stbb::kRingWidth, stbb::kRingWidth, -stbb::kRingWidth, -stbb::kRingWidth);
  p.setPen(QPen(pressed_ ? ring.lighter(130) : ring, stbb::kRingWidth));
  p.setBrush(pressed_ ? lerpColor(fill, ring, 0.2) : fill);
  p.drawEllipse(circle);
  const QRectF symbol((width() - stbb::kSymbolSize) / 2.0, (height() - stbb::kSymbolSize) / 2.0 + 1, stbb::kSymbolSize,
                      stbb::kSymbolSize);
  paintGlyph(p, Glyph::doubleArrowDown, ring, symbol);
}

void ScrollToBottomButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  pressed_ = true;
  update();
  event->accept();
}

void ScrollToBottomButton::mouseReleaseEvent(QMouseEvent* event) {
  // A release without a press that began here goes to the base class.
  if (event->button() != Qt::LeftButton || !pressed_) return QWidget::mouseReleaseEvent(event);
  pressed_ = false;
  update();
  event->accept();
  // A press dragged off the button is no click.
  if (!rect().contains(event->position().toPoint())) return;
  HapticFeedback::lightImpact();
  if (onPressed) onPressed();
}

void ScrollToBottomButton::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) && onPressed) {
    event->accept();
    HapticFeedback::lightImpact();
    onPressed();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace wendrake
