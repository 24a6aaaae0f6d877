#include "app/screens/terminal/terminal_screen_chrome.h"

#include <cmath>
#include <numbers>

#include <QEvent>
#include <QFile>
#include <QLinearGradient>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "app/components/terminal_chrome_chip.h"
#include "runtime/core/log.h"
#include "runtime/ui/animation_controller.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/frame_scheduler.h"
#include "runtime/ui/motion_clock.h"
#include "runtime/ui/window_metrics.h"

namespace wendrake {

MeasuredSize::MeasuredSize(QWidget* target, std::function<void(QSizeF)> onSizeChanged)
    : QObject(target), target_(target), onSizeChanged_(std::move(onSizeChanged)) {
  target->installEventFilter(this);
  schedule();
}

void MeasuredSize::schedule() {
  if (scheduled_) return;
  scheduled_ = true;
  QPointer<MeasuredSize> self(this);
  FrameScheduler::instance().addPostFrameCallback([self] {
    if (!self) return;
    self->scheduled_ = false;
    self->notifyIfChanged();
  });
}

void MeasuredSize::notifyIfChanged() {
  if (!target_) return;
  const QSize size = target_->size();
  if (last_ && *last_ == size) return;
  last_ = size;
  if (onSizeChanged_) onSizeChanged_(QSizeF(size));
}

bool MeasuredSize::eventFilter(QObject* watched, QEvent* event) {
  // Observed, never consumed: the target and its ancestors still see the event.
  if (watched == target_ && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) schedule();
  return QObject::eventFilter(watched, event);
}

double outOfSyncBreath(double t, bool animate) {
  return animate ? 0.5 - 0.5 * std::cos(2 * std::numbers::pi * t) : 0.0;
}

double outOfSyncTintOpacity(double t, bool animate) { return 0.05 + 0.07 * outOfSyncBreath(t, animate); }

TerminalOutOfSyncBorder::TerminalOutOfSyncBorder(QWidget* parent) : QWidget(parent), motion_(new MotionDriver(this)) {
  setObjectName(QStringLiteral("terminal-out-of-sync-border"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
}

void TerminalOutOfSyncBorder::setActive(bool active) {
  if (active == active_) return;
  active_ = active;
  motion_->setWanted(active_ && moving_);
  update();
}

void TerminalOutOfSyncBorder::setMoving(bool moving) {
  if (moving == moving_) return;
  moving_ = moving;
  motion_->setWanted(active_ && moving_);
  update();
}

bool TerminalOutOfSyncBorder::animating() const { return motion_->asking(); }

double TerminalOutOfSyncBorder::value() const {
  return motion_->moving() ? MotionClock::instance().phase(kOutOfSyncCycle) : 0.0;
}

void TerminalOutOfSyncBorder::paintEvent(QPaintEvent*) {
  if (!active_ || width() <= 0 || height() <= 0) return;
  QPainter p(this);
  const bool animate = motion_->moving();
  const double t = value();
  QColor tint = QColor::fromRgba(kOutOfSyncTint);
  tint.setAlphaF(outOfSyncTintOpacity(t, animate));
  p.fillRect(rect(), tint);
  if (animate) {
    // A faint diagonal band, repeated beyond its ends, sweeps across once per cycle.
    const double b = outOfSyncBreath(t, true);
    const double shift = 150 * t;
    QLinearGradient sheen(QPointF(shift, shift), QPointF(150 + shift, 150 + shift));
    sheen.setSpread(QGradient::RepeatSpread);
    QColor c = QColor::fromRgba(kOutOfSyncSheen);
    auto at = [&c](double a) {
      QColor out = c;
      out.setAlphaF(a);
      return out;
    };
    sheen.setColorAt(0.0, at(0));
    sheen.setColorAt(0.14, at(0.05 + 0.05 * b));
    sheen.setColorAt(0.34, at(0));
    sheen.setColorAt(1.0, at(0));
    p.fillRect(rect(), sheen);
  }
  motion_->painted();
}

namespace {

struct WaveWarpProgram {
  QByteArray source;
  bool loaded = false;
  int attempts = 0;
};

WaveWarpProgram& waveWarp() {
  static WaveWarpProgram program;
  return program;
}

void ensureWaveWarpLoaded() {
  WaveWarpProgram& program = waveWarp();
  if (program.loaded || program.attempts > 0) return;
  ++program.attempts;
  QFile file(QString::fromLatin1(WaveWarpLayer::kShaderPath));
  if (!file.open(QIODevice::ReadOnly)) {
    consoleLog(u"terminal", QStringLiteral("wave warp shader unavailable; the stage is drawn as is"));
    return;
  }
  program.source = file.readAll();
  program.loaded = true;
}

}  // namespace

WaveWarpLayer::WaveWarpLayer(QWidget* child, bool enabled, QWidget* parent)
    : QWidget(parent), child_(child), enabled_(enabled) {
  ensureWaveWarpLoaded();
  auto* layout = edgeColumn(this, 0);
  if (child_) layout->addWidget(child_);
}

const QByteArray& WaveWarpLayer::program() { return waveWarp().source; }
int WaveWarpLayer::loadAttempts() { return waveWarp().attempts; }

GracefulContextRow::GracefulContextRow(QWidget* child, QWidget* parent)
    : QWidget(parent), resize_(new AnimationController(kGracefulContextRowResize, this)) {
  setObjectName(QStringLiteral("terminal-context-row"));
  resize_->setCurve([](double t) { return 1.0 - (1.0 - t) * (1.0 - t) * (1.0 - t); });  // ease-out cubic
  QObject::connect(resize_, &AnimationController::valueChanged, this, [this] {
    placeChild();
    updateGeometry();
  });
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  if (child) setChild(child);
}

QWidget* GracefulContextRow::setChild(QWidget* child) {
  QWidget* previous = child_;
  if (child == previous) return nullptr;
  if (previous) previous->removeEventFilter(this);
  child_ = child;
  if (child) {
    // A new parent hides a widget; a bar hidden on purpose (empty) stays hidden.
    const bool hidden = child->isHidden() && child->testAttribute(Qt::WA_WState_ExplicitShowHide);
    child->setParent(this);
    child->setVisible(!hidden);
    child->installEventFilter(this);
    child->raise();
  }
  follow();
  return previous;
}

int GracefulContextRow::contentHeight(int width) const {
  if (!child_ || child_->isHidden()) return 0;
  return child_->hasHeightForWidth() ? child_->heightForWidth(width) : child_->sizeHint().height();
}

bool GracefulContextRow::animating() const { return resize_->isAnimating(); }

int GracefulContextRow::shownHeight() const {
  if (!animating()) return qRound(to_);
  return qRound(from_ + (to_ - from_) * resize_->value());
}

void GracefulContextRow::follow() {
  if (width() <= 0) {
    // Not laid out yet: the first real width gives the first size, without motion.
    updateGeometry();
    return;
  }
  const double target = contentHeight(width());
  if (!measured_ || isHidden()) {
    measured_ = true;
    from_ = to_ = target;
  } else if (target != to_) {
    from_ = shownHeight();
    to_ = target;
    resize_->forward(0.0);
  }
  placeChild();
  updateGeometry();
}

void GracefulContextRow::placeChild() {
  if (child_) child_->setGeometry(0, 0, width(), contentHeight(width()));
}

QSize GracefulContextRow::sizeHint() const {
  const QSize hint = child_ ? child_->sizeHint() : QSize(0, 0);
  return {hint.width(), heightForWidth(width() > 0 ? width() : hint.width())};
}

QSize GracefulContextRow::minimumSizeHint() const { return {0, sizeHint().height()}; }

int GracefulContextRow::heightForWidth(int width) const {
  // While the height moves, the layout follows the moving height; otherwise the
  // content's own height at that width.
  return animating() ? shownHeight() : contentHeight(width);
}

bool GracefulContextRow::event(QEvent* event) {
  // The child asked for another size (its updateGeometry lands here).
  if (event->type() == QEvent::LayoutRequest) follow();
  return QWidget::event(event);
}

bool GracefulContextRow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == child_) {
    const QEvent::Type type = event->type();
    if (type == QEvent::LayoutRequest || type == QEvent::ShowToParent || type == QEvent::HideToParent) follow();
  }
  return QWidget::eventFilter(watched, event);
}

void GracefulContextRow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (!measured_) {
    follow();
    return;
  }
  // A new width is taken at once, even mid-way: the chips re-flow with the window,
  // not behind it, and a height eased towards at the old width would be stale.
  if (event->oldSize().width() != width()) {
    const double target = contentHeight(width());
    if (animating() || target != to_) {
      resize_->stop();
      from_ = to_ = target;
      updateGeometry();
    }
  }
  placeChild();
}

TerminalChromeChip* makeContextChip(Glyph icon, const QString& label, std::optional<QColor> color,
                                    std::function<void()> onTap, const QString& tooltip) {
  TerminalChromeChipSpec spec;
  spec.icon = icon;
  spec.label = label;
  spec.mode = QStringLiteral("fixed");
  spec.tone = ChipTone::neutral;
  spec.color = color;
  spec.tooltip = tooltip;
  auto* chip = new TerminalChromeChip(spec);
  if (onTap) chip->setOnTap(std::move(onTap));
  return chip;
}

TerminalChromeChip* makeTextSelectionToggle(bool selecting, std::function<void()> onTap) {
  TerminalChromeChipSpec spec;
  spec.icon = selecting ? Glyph::keyboard : Glyph::textFields;
  spec.tooltip = selecting ? QStringLiteral("Exit text selection") : QStringLiteral("Select terminal text");
  spec.selected = selecting;
  auto* chip = new TerminalChromeChip(spec);
  chip->setOnTap(std::move(onTap));
  return chip;
}

}  // namespace wendrake
