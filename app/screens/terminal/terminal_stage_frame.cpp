/*
 * Overlays a child widget on the stage that draws a coloured border and lets mouse events through.
 * A new target colour restarts a fade from the colour on screen; each value change repaints, and
 * the event filter keeps the overlay as large as its parent.
 */
#include "app/screens/terminal/terminal_stage_frame.h"

#include <QEvent>
#include <QPainter>

#include "runtime/ui/animation_controller.h"

namespace wendrake {

namespace terminal_stage_frame_detail {

constexpr Millis kStageFrameFade{200};

// Alpha is mixed along with the channels, so fading in from transparent to 60 % opacity passes 30
// % at t = 0.5.
QColor mixStageFrameColors(const QColor& a, const QColor& b, double t) {
  auto mix = [t](double x, double y) { return x + (y - x) * t; };
  return QColor::fromRgbF(static_cast<float>(mix(a.redF(), b.redF())), static_cast<float>(mix(a.greenF(), b.greenF())),
                          static_cast<float>(mix(a.blueF(), b.blueF())),
                          static_cast<float>(mix(a.alphaF(), b.alphaF())));
}

}  // namespace terminal_stage_frame_detail

namespace tsf = terminal_stage_frame_detail;

TerminalStageFrame::TerminalStageFrame(QWidget* stage)
    : QWidget(stage), fade_(std::make_unique<AnimationController>(tsf::kStageFrameFade)) {
  setObjectName(QStringLiteral("terminal-stage-frame"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  fade_->setValue(1.0);
  QObject::connect(fade_.get(), &AnimationController::valueChanged, this, [this](double) { update(); });
  if (stage) {
    setGeometry(stage->rect());
    stage->installEventFilter(this);
  }
  raise();
}

TerminalStageFrame::~TerminalStageFrame() = default;

QColor TerminalStageFrame::shownColor() const { return tsf::mixStageFrameColors(from_, to_, fade_->value()); }

void TerminalStageFrame::setTargetColor(const QColor& color) {
  if (color == to_) return;
  // Must come before to_ and the fade value change, since it reads both: a change arriving
  // mid-fade then continues from the painted colour without a jump.
  from_ = shownColor();
  to_ = color;
  fade_->setValue(0.0);
  (void)fade_->forward();
  raise();
  update();
}

bool TerminalStageFrame::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
  return QWidget::eventFilter(watched, event);
}

void TerminalStageFrame::paintEvent(QPaintEvent*) {
  const QColor color = shownColor();
  if (color.alpha() == 0) return;
  QPainter p(this);
  const int w = kTerminalStageFrameWidth;
  const QRect r = rect();
  p.fillRect(QRect(r.left(), r.top(), r.width(), w), color);
  p.fillRect(QRect(r.left(), r.bottom() - w + 1, r.width(), w), color);
  // The sides leave out the corners, or a translucent colour would be painted twice there. For a
  // 50 px high stage they cover rows 3 to 46.
  p.fillRect(QRect(r.left(), r.top() + w, w, r.height() - 2 * w), color);
  p.fillRect(QRect(r.right() - w + 1, r.top() + w, w, r.height() - 2 * w), color);
}

}  // namespace wendrake
