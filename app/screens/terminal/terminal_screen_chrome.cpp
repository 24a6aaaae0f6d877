/*
 * Draws and sizes the pieces around a terminal's stage. Setters return early when nothing changed;
 * otherwise they store the new state and then repaint, re-render or measure again. The size
 * reporter and the growing row both learn of layout changes through event filters: the reporter
 * waits for the end of the frame, while the row measures its child straight away and may animate
 * towards the result. The out-of-sync overlay takes its phase from a shared clock, and the shader
 * source is held once for the whole process.
 */
#include "app/screens/terminal/terminal_screen_chrome.h"

#include <cmath>
#include <numbers>

#include <QEvent>
#include <QFile>
#include <QLinearGradient>
#include <QPainter>
#include <QResizeEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/components/progress_spinner.h"
#include "app/theme/design_colors.h"

#include "app/components/terminal_chrome_chip.h"
#include "runtime/core/log.h"
#include "runtime/ui/animation_controller.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/frame_scheduler.h"
#include "runtime/ui/motion_clock.h"
#include "runtime/ui/window_metrics.h"

namespace wendrake {

// The reporter is a child of `target`, so it is deleted with it and needs no other owner. `target`
// must not be null, because the filter is installed on it at once.
MeasuredSize::MeasuredSize(QWidget* target, std::function<void(QSizeF)> onSizeChanged)
    : QObject(target), target_(target), onSizeChanged_(std::move(onSizeChanged)) {
  target->installEventFilter(this);
  schedule();
}

// Merges requests: however many resize and layout events arrive in one frame, one callback is
// pending and `onSizeChanged_` sees the final size only.
void MeasuredSize::schedule() {
  if (scheduled_) return;
  scheduled_ = true;
  // The callback can outlive this object, so it holds a guarded pointer and does nothing once the
  // reporter is gone.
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
  // `last_` is empty until the first report, so even a first size of 0 × 0 is passed on.
  if (last_ && *last_ == size) return;
  // Stored before the call, so a callback that comes back into this method finds no change and
  // does not recurse.
  last_ = size;
  if (onSizeChanged_) onSizeChanged_(QSizeF(size));
}

bool MeasuredSize::eventFilter(QObject* watched, QEvent* event) {
  // Observed, never consumed: the target and its ancestors still see the event.
  if (watched == target_ && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) schedule();
  return QObject::eventFilter(watched, event);
}

// One cycle rises from 0 at t = 0 through 0.5 at t = 0.25 to 1 at t = 0.5, then falls back to 0 at
// t = 1, so the wrap to the next cycle shows no step.
double outOfSyncBreath(double t, bool animate) {
  return animate ? 0.5 - 0.5 * std::cos(2 * std::numbers::pi * t) : 0.0;
}

// Ranges from 0.05 to 0.12 while animating; at t = 0.25 it is 0.05 + 0.07 × 0.5 = 0.085.
double outOfSyncTintOpacity(double t, bool animate) { return 0.05 + 0.07 * outOfSyncBreath(t, animate); }

TerminalOutOfSyncBorder::TerminalOutOfSyncBorder(QWidget* parent) : QWidget(parent), motion_(new MotionDriver(this)) {
  setObjectName(QStringLiteral("terminal-out-of-sync-border"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
}

void TerminalOutOfSyncBorder::setActive(bool active) {
  if (active == active_) return;
  active_ = active;
  // Motion is wanted only while the border is both active and allowed to move. Both setters pass
  // on the same combined condition, so they may be called in either order.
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
    // The gradient repeats every 150 px along each axis, and the shift also runs from 0 to 150. At
    // t = 1 the pattern has moved exactly one period and matches t = 0; changing one 150 without
    // the others would make the band jump at each wrap.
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
    // The band peaks 21 px into each period (0.14 × 150) and is gone by 51 px. Its peak opacity
    // breathes with the tint, from 0.05 to 0.10.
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
  // A failed attempt counts too, so a missing file is neither opened nor logged again for later
  // layers.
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
  // Each animation step resizes the row through its parent's layout: updateGeometry() makes the
  // layout ask for heightForWidth() again, which answers with the moving height.
  QObject::connect(resize_, &AnimationController::valueChanged, this, [this] {
    placeChild();
    updateGeometry();
  });
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  if (child) setChild(child);
}

// Returns null both when there was no previous child and when `child` is already the current one,
// so the caller never gets back a widget that is still in use.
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
    // The previous child is still parented here and may still be visible, so the new one must be
    // stacked above it.
    child->raise();
  }
  follow();
  return previous;
}

// A missing or hidden child counts as height 0, which is how hiding the bar makes the row shrink
// away. isHidden() looks at the child's own flag, so a hidden ancestor does not collapse it.
int GracefulContextRow::contentHeight(int width) const {
  if (!child_ || child_->isHidden()) return 0;
  return child_->hasHeightForWidth() ? child_->heightForWidth(width) : child_->sizeHint().height();
}

bool GracefulContextRow::animating() const { return resize_->isAnimating(); }

int GracefulContextRow::shownHeight() const {
  if (!animating()) return qRound(to_);
  // Going from 40 to 80, an animation value of 0.5 gives 40 + 40 × 0.5 = 60.
  return qRound(from_ + (to_ - from_) * resize_->value());
}

// Measures the content again and decides between a jump and an animation. A target equal to `to_`
// leaves a running animation alone, so repeated layout requests do not restart it.
void GracefulContextRow::follow() {
  if (width() <= 0) {
    // Not laid out yet: the first real width gives the first size, without motion.
    updateGeometry();
    return;
  }
  const double target = contentHeight(width());
  // A hidden row has nobody to show motion to, so it takes the new height directly, as on the
  // first measurement.
  if (!measured_ || isHidden()) {
    measured_ = true;
    from_ = to_ = target;
  } else if (target != to_) {
    // Read before `to_` changes, because shownHeight() depends on both ends. If a run from 40 to
    // 80 stands at 60 when the target becomes 30, the new run goes from 60 to 30 without a jump.
    from_ = shownHeight();
    to_ = target;
    resize_->forward(0.0);
  }
  placeChild();
  updateGeometry();
}

void GracefulContextRow::placeChild() {
  // The child gets its full content height even while the row is shorter; the row's edge clips it,
  // so its content is not squeezed during the animation.
  if (child_) child_->setGeometry(0, 0, width(), contentHeight(width()));
}

QSize GracefulContextRow::sizeHint() const {
  const QSize hint = child_ ? child_->sizeHint() : QSize(0, 0);
  // Before the first layout there is no width to measure with, so the child's preferred width
  // stands in.
  return {hint.width(), heightForWidth(width() > 0 ? width() : hint.width())};
}

// The minimum width is 0 so that the row never keeps its parent from becoming narrower.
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
    // The two ToParent events report the child's own show and hide even while the row itself is
    // not visible, so the height stays right for when it appears.
    if (type == QEvent::LayoutRequest || type == QEvent::ShowToParent || type == QEvent::HideToParent) follow();
  }
  return QWidget::eventFilter(watched, event);
}

// The animation resizes the row too, but changes only its height. Those events must skip the width
// branch and just place the child, or the animation would stop itself at its first step.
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

// The chip is created without a parent, so the caller has to place it in a widget or delete it. An
// empty `onTap` leaves the chip without a handler.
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

// `selecting` is read once while the spec is built; the returned chip does not follow later
// changes of the flag.
TerminalChromeChip* makeTextSelectionToggle(bool selecting, std::function<void()> onTap) {
  TerminalChromeChipSpec spec;
  spec.icon = selecting ? Glyph::keyboard : Glyph::textFields;
  spec.tooltip = selecting ? QStringLiteral("Exit text selection") : QStringLiteral("Select terminal text");
  spec.selected = selecting;
  auto* chip = new TerminalChromeChip(spec);
  chip->setOnTap(std::move(onTap));
  return chip;
}

// ---------------------------------------------------------------- retry banner
namespace {

constexpr QRgb kRetryBannerRed = 0xFFEF4444;
constexpr int kRetryBannerAlpha = 217;  // black at 85 %
constexpr int kRetryBannerRadius = 8;
constexpr int kRetryBannerIcon = 18;
constexpr int kRetryBannerSpinner = 14;

}  // namespace

TerminalRetryBanner::TerminalRetryBanner(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("terminal-retry-banner"));
  setAttribute(Qt::WA_StyledBackground, false);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 8, 8, 8);
  row->setSpacing(10);
  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("terminal-retry-banner-icon"));
  icon->setPixmap(glyphPixmap(Glyph::error, QColor::fromRgba(kRetryBannerRed), kRetryBannerIcon, devicePixelRatioF()));
  row->addWidget(icon, 0, Qt::AlignVCenter);
  auto* column = new QVBoxLayout;
  column->setSpacing(2);
  message_ = new QLabel(this);
  message_->setObjectName(QStringLiteral("terminal-retry-banner-message"));
  // An explicit minimum replaces the label's own, which would otherwise follow its text and keep a
  // long message from being shortened to fit.
  message_->setMinimumWidth(1);
  QPalette white = message_->palette();
  white.setColor(QPalette::WindowText, Qt::white);
  message_->setPalette(white);
  queued_ = new QLabel(this);
  queued_->setObjectName(QStringLiteral("terminal-retry-banner-queued"));
  column->addWidget(message_);
  column->addWidget(queued_);
  row->addLayout(column, 1);
  spinner_ = new ProgressSpinner(kRetryBannerSpinner, 2.0, this);
  spinner_->setObjectName(QStringLiteral("terminal-retry-banner-spinner"));
  row->addWidget(spinner_, 0, Qt::AlignVCenter);
  clear_ = new QToolButton(this);
  clear_->setObjectName(QStringLiteral("terminal-retry-banner-clear"));
  clear_->setText(QStringLiteral("Clear"));
  clear_->setToolTip(QStringLiteral("Clear queued input"));
  clear_->setAccessibleName(QStringLiteral("Clear queued input"));
  clear_->setAutoRaise(true);
  clear_->setCursor(Qt::PointingHandCursor);
  clear_->setStyleSheet(QStringLiteral("QToolButton { color: white; padding: 2px 8px; }"));
  QObject::connect(clear_, &QToolButton::clicked, this, [this] {
    // Looked up at click time, so the host may set or replace the handler after construction.
    if (onClearQueue) onClearQueue();
  });
  row->addWidget(clear_, 0, Qt::AlignVCenter);
  // render() uses the colour, both labels, the spinner and the button, so all of them must exist
  // before it is called.
  primary_ = DesignColors::primary();
  render();
}

void TerminalRetryBanner::setInputs(TerminalRetryBannerInputs inputs) {
  if (inputs == inputs_) return;
  inputs_ = std::move(inputs);
  render();
}

void TerminalRetryBanner::setPrimaryColor(const QColor& primary) {
  if (!primary.isValid() || primary == primary_) return;
  primary_ = primary;
  render();
}

// Brings every part in line with `inputs_`. The label may hold a shortened text, so the full
// message is kept in `inputs_` and in the tooltip, and a wider banner can show more of it again.
void TerminalRetryBanner::render() {
  message_->setToolTip(inputs_.message);
  // A width of 1 or less gives nothing useful to shorten against; 10000 px then stands in, which
  // leaves ordinary messages whole.
  const int room = message_->width() > 1 ? message_->width() : 10000;
  message_->setText(message_->fontMetrics().elidedText(inputs_.message, Qt::ElideRight, room));
  const bool queued = inputs_.queuedChars > 0;
  queued_->setVisible(queued);
  clear_->setVisible(queued);
  if (queued) {
    queued_->setText(QString::number(inputs_.queuedChars) + QStringLiteral(" chars queued"));
    QPalette p = queued_->palette();
    p.setColor(QPalette::WindowText, primary_);
    queued_->setPalette(p);
  }
  spinner_->setVisible(inputs_.busy);
}

void TerminalRetryBanner::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // How much of the message fits depends on the width, so the shortening is done again after each
  // resize.
  render();
}

void TerminalRetryBanner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor::fromRgba(kRetryBannerRed), 1));
  p.setBrush(QColor(0, 0, 0, kRetryBannerAlpha));
  // The 1 px pen is centred on its path; moving the path in by half a pixel keeps the whole stroke
  // inside the widget.
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRetryBannerRadius, kRetryBannerRadius);
}

TerminalSetupShield::TerminalSetupShield(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("terminal-setup-shield"));
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_TranslucentBackground);
  setFocusPolicy(Qt::NoFocus);
}

bool TerminalSetupShield::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
      // Counts the start of a press, not each event. A double click arrives as press, release,
      // double click, release and adds 1.
      if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::TouchBegin) ++swallowed_;
      event->accept();
      // Accepting the event and returning true ends its delivery here, so it does not go on to the
      // parent widget.
      return true;
    default:
      return QWidget::event(event);
  }
}

}  // namespace wendrake
