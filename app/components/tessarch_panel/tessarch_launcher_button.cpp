/*
 * Turns mouse and key input on a round button into tap, long press and drag callbacks, and paints
 * the state given by setView(). A press arms a timer; whichever comes first, the timeout, enough
 * movement or the release, decides the gesture, and the pressed, long-pressed and dragging flags
 * record it. Once a long press has begun, movement no longer starts a drag. Opacity is animated
 * separately, with the controller requesting repaints.
 */
#include "app/components/tessarch_panel/tessarch_launcher_button.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "app/components/glyph.h"
#include "app/components/paint_helpers.h"
#include "runtime/clock/timer.h"
#include "runtime/ui/animation_controller.h"

namespace wendrake {

TessarchLauncherButton::TessarchLauncherButton(TessarchLauncherCallbacks callbacks, QWidget* parent)
    : QWidget(parent),
      callbacks_(std::move(callbacks)),
      longPress_(std::make_unique<Timer>()),
      fade_(std::make_unique<AnimationController>(kTessarchLauncherFade)) {
  // Set before connecting, so the button starts at its resting opacity of 0.5 without a fade.
  fade_->setValue(shownOpacity());
  connect(fade_.get(), &AnimationController::valueChanged, this, [this] { update(); });
  setObjectName(QStringLiteral("tessarchLauncher"));
  setFixedSize(52, 52);
  setFocusPolicy(Qt::TabFocus);
  setAccessibleName(QStringLiteral("Wendrake tessarch"));
  setCursor(Qt::PointingHandCursor);
}

// Defined here because the unique_ptr members need the complete Timer and AnimationController
// types, which the header just forward declares.
TessarchLauncherButton::~TessarchLauncherButton() = default;

void TessarchLauncherButton::setView(bool panelOpen, bool sending, bool pressToTalkActive) {
  panelOpen_ = panelOpen;
  sending_ = sending;
  ptt_ = pressToTalkActive;
  // The isAnimating() test matters when the state flips back early: a fade from 0.5 to 1.0 may
  // still read 0.5, yet has to be turned round.
  if (fade_->rawValue() != shownOpacity() || fade_->isAnimating()) (void)fade_->animateTo(shownOpacity());
  update();
}

double TessarchLauncherButton::drawnOpacity() const { return fade_->rawValue(); }

void TessarchLauncherButton::setLook(const TessarchLook& look) {
  look_ = look;
  update();
}

QColor TessarchLauncherButton::fill() const {
  // Press-to-talk takes precedence over an open panel.
  if (ptt_) return QColor(kTessarchRed);
  if (panelOpen_) return look_.primary;
  return tessarchAlpha(look_.surface, 0.88);
}

QPoint TessarchLauncherButton::inWindow(const QPointF& local) const {
  // The result is in the parent's coordinates, which stay steady while the button itself moves.
  return parentWidget() ? mapTo(parentWidget(), local.toPoint()) : local.toPoint();
}

void TessarchLauncherButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(drawnOpacity());
  const QRectF circle = QRectF(rect()).adjusted(3, 3, -3, -3);
  paintDisc(p, circle.translated(0, 2), QColor(0, 0, 0, 60));
  p.setBrush(fill());
  p.setPen(QPen(ptt_ ? tessarchAlpha(QColor(kTessarchRed), 0.72) : tessarchAlpha(look_.primary, 0.32), 2));
  p.drawEllipse(circle);
  const QColor content = active() ? QColor(Qt::white) : look_.primary;
  if (sending_) {
    p.setPen(QPen(content, 2));
    p.setBrush(Qt::NoBrush);
    // Qt counts angles in sixteenths of a degree: from the top, 270 degrees counter-clockwise,
    // leaving the upper right quarter open.
    p.drawArc(QRectF(circle.center() - QPointF(9, 9), QSizeF(18, 18)), 90 * 16, 270 * 16);
  } else {
    paintGlyph(p, Glyph::autoAwesome, content, QRectF(circle.center() - QPointF(12, 12), QSizeF(24, 24)));
  }
}

void TessarchLauncherButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // Only the circle reacts.
  const QPointF c = QRectF(rect()).center();
  const QPointF d = event->position() - c;
  if (d.x() * d.x() + d.y() * d.y() > 26.0 * 26.0) {
    event->ignore();
    return;
  }
  pressed_ = true;
  longPressed_ = false;
  dragging_ = false;
  pressAt_ = event->position().toPoint();
  longPress_->start(kTessarchLongPress, [this] {
    if (!pressed_ || dragging_) return;
    longPressed_ = true;
    if (callbacks_.longPressStart) callbacks_.longPressStart();
  });
}

void TessarchLauncherButton::mouseMoveEvent(QMouseEvent* event) {
  if (!pressed_) return;
  const QPoint at = event->position().toPoint();
  // Movement of 5 across and 4 down gives 9, above the slop of 8, and starts a drag; exactly 8
  // does not.
  if (!dragging_ && !longPressed_ && !panelOpen_ && (at - pressAt_).manhattanLength() > kTessarchDragSlop) {
    longPress_->stop();
    dragging_ = true;
    if (callbacks_.dragStart) callbacks_.dragStart(inWindow(event->position()));
  }
  if (dragging_ && callbacks_.dragMove) callbacks_.dragMove(inWindow(event->position()));
}

void TessarchLauncherButton::mouseReleaseEvent(QMouseEvent* event) {
  // After Escape has cancelled a drag, pressed_ is false, so the later release sends no dragEnd or
  // tap.
  if (event->button() != Qt::LeftButton || !pressed_) return;
  pressed_ = false;
  longPress_->stop();
  if (dragging_) {
    dragging_ = false;
    if (callbacks_.dragEnd) callbacks_.dragEnd();
  } else if (longPressed_) {
    longPressed_ = false;
    if (callbacks_.longPressEnd) callbacks_.longPressEnd();
  } else if (callbacks_.tap) {
    callbacks_.tap();
  }
}

void TessarchLauncherButton::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && dragging_) {
    dragging_ = false;
    pressed_ = false;
    if (callbacks_.dragCancel) callbacks_.dragCancel();
    return;
  }
  if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Return) && callbacks_.tap) {
    callbacks_.tap();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace wendrake
