/*
 * Draws a card with a phase label, a mark, a close cross and a scrolling transcript. setView() and
 * applyTheme() both store their values and end in _refresh(), which derives label, colours,
 * spinner and maximum height from the phase. New transcript text also starts an eased scroll to
 * its end, one microtask later. Showing the card runs a fade and slide; each step emits
 * appearStepped() so that the owner can move the card by appearShift(). Three animation
 * controllers, children of the card, drive the spinner, the scroll and the appearance.
 */
#include "app/components/narration_bubble.h"

#include <cmath>

#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/components/narration_status_icon.h"
#include "app/components/paint_helpers.h"
#include "runtime/async/microtask.h"
#include "runtime/ui/animation_controller.h"
#include "runtime/ui/animation_curves.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/window_metrics.h"

namespace wendrake {
namespace {

constexpr int kBubbleRadius = 14;
constexpr int kBubblePadding = 12;
constexpr int kBubbleSpinnerSize = 14;
constexpr int kSparkleSize = 16;
constexpr int kCloseSize = 18;
constexpr Millis kSpinPeriod{1'000};
constexpr Millis kTranscriptScrollDuration{180};
constexpr Millis kAppearDuration{220};
constexpr int kAppearSlide = 12;

// Fast at first, slow at the end: t = 0.5 gives 1 - 0.125 = 0.875.
double easeOutCubic(double t) {
  const double u = 1.0 - t;
  return 1.0 - u * u * u;
}

// The header's leading mark: a turning arc while waiting, else the sparkle.
class BubbleMark final : public QWidget {
 public:
  BubbleMark(AnimationController* spin, QWidget* parent) : QWidget(parent), spin_(spin) {
    setFixedSize(kSparkleSize, kSparkleSize);
    // Every tick repaints the mark; the controller is shared by pointer and belongs to the bubble.
    connect(spin_, &AnimationController::valueChanged, this, [this] { update(); });
  }
  void set(bool spinner, const QColor& color) {
    spinner_ = spinner;
    color_ = color;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!spinner_) {
      paintNarrationSparkle(p, rect().center(), kSparkleSize, color_);
      return;
    }
    // Half of 14 less 1 is 6; with the 2-pixel pen the stroke then reaches exactly 7 from the
    // centre and fills the spinner's size.
    const double r = kBubbleSpinnerSize / 2.0 - 1;
    const QPointF c = QRectF(rect()).center();
    p.setPen(QPen(color_, 2, Qt::SolidLine, Qt::RoundCap));
    // Qt counts in sixteenths of a degree, counter-clockwise, so the minus signs turn the arc
    // clockwise. A value of 0.25 starts it at -1440, a quarter turn on. The arc spans 250 degrees
    // and leaves a gap of 110.
    p.drawArc(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), int(-spin_->value() * 360 * 16), -250 * 16);
  }

 private:
  AnimationController* spin_;
  bool spinner_ = false;
  QColor color_;
};

class BubbleClose final : public QWidget {
 public:
  BubbleClose(std::function<void()> onTap, QWidget* parent) : QWidget(parent), onTap_(std::move(onTap)) {
    setObjectName(QStringLiteral("narration-bubble-close"));
    setFixedSize(kCloseSize, kCloseSize);
    setCursor(Qt::PointingHandCursor);
  }
  QColor color;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap));
    const double m = 5;
    p.drawLine(QPointF(m, m), QPointF(width() - m, height() - m));
    p.drawLine(QPointF(width() - m, m), QPointF(m, height() - m));
  }
  // Accepting the press makes this widget receive the release, and keeps the press from reaching
  // the bubble, so one tap runs the callback once.
  void mousePressEvent(QMouseEvent* e) override { e->accept(); }
  void mouseReleaseEvent(QMouseEvent* e) override {
    // Dragging off the cross before letting go cancels the tap.
    if (rect().contains(e->position().toPoint()) && onTap_) onTap_();
  }

 private:
  std::function<void()> onTap_;
};

}  // namespace

NarrationPhaseChrome narrationPhaseChrome(NarrationPhase phase, const std::optional<QString>& error) {
  switch (phase) {
    case NarrationPhase::idle: return {QStringLiteral("Summary"), NarrationChromeColor::onSurfaceVariant, false};
    case NarrationPhase::requesting: return {QStringLiteral("Thinking…"), NarrationChromeColor::primary, true};
    case NarrationPhase::synthesizing: return {QStringLiteral("Generating…"), NarrationChromeColor::primary, true};
    case NarrationPhase::speaking: return {QStringLiteral("Speaking"), NarrationChromeColor::primary, false};
    case NarrationPhase::error: {
      // Whitespace alone counts as no text: " timeout " shows as "timeout", while "  " shows the
      // general message.
      const QString text = error.value_or(QString()).trimmed();
      return {text.isEmpty() ? QStringLiteral("Couldn’t summarize") : text, NarrationChromeColor::error, false};
    }
  }
  return {};
}

NarrationBubble::NarrationBubble(QString target, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), target_(std::move(target)), onTap_(std::move(onTap)),
      spin_(new AnimationController(kSpinPeriod, this)),
      scrollAnim_(new AnimationController(kTranscriptScrollDuration, this)),
      appear_(new AnimationController(kAppearDuration, this)) {
  appear_->setCurve(easeOutCubic);
  // Set before the signal is connected, so no step is emitted. At 1 the shift is 0, which is where
  // the card rests when no appearance runs.
  appear_->setValue(1.0);
  connect(appear_, &AnimationController::valueChanged, this, [this] { _appearStep(); });
  scrollAnim_->setCurve(curves::easeOut);
  // Towards the end as it is now: text that arrives meanwhile moves the target along.
  connect(scrollAnim_, &AnimationController::valueChanged, this, [this] {
    QScrollBar* bar = scroll_->verticalScrollBar();
    // From 40 towards a maximum of 200, a value of 0.5 gives 120; if the maximum has grown to 300
    // by then, the same value gives 170.
    bar->setValue(scrollFrom_ + int(std::lround((bar->maximum() - scrollFrom_) * scrollAnim_->value())));
  });
  setObjectName(QStringLiteral("narration-bubble"));
  setAttribute(Qt::WA_TranslucentBackground);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kBubblePadding, kBubblePadding, kBubblePadding, kBubblePadding);
  column->setSpacing(8);
  auto* header = new QHBoxLayout;
  header->setSpacing(8);
  mark_ = new BubbleMark(spin_, this);
  label_ = new QLabel(this);
  label_->setObjectName(QStringLiteral("narration-bubble-label"));
  label_->setWordWrap(true);
  // Room for two lines of text plus 2 pixels; _refresh() shortens the text to match.
  label_->setMaximumHeight(label_->fontMetrics().lineSpacing() * 2 + 2);
  close_ = new BubbleClose([this] {
    if (onTap_) onTap_();
  }, this);
  header->addWidget(mark_, 0, Qt::AlignTop);
  header->addWidget(label_, 1);
  header->addWidget(close_, 0, Qt::AlignTop);
  column->addLayout(header);
  scroll_ = edgeScrollArea(this);
  scroll_->setObjectName(QStringLiteral("narration-bubble-scroll"));
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->viewport()->setAutoFillBackground(false);
  transcript_ = new QLabel;
  transcript_->setObjectName(QStringLiteral("narration-bubble-transcript"));
  transcript_->setWordWrap(true);
  transcript_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  scroll_->setWidget(transcript_);
  // The scroll area makes its widget fill its background; the transcript sits on the card.
  transcript_->setAutoFillBackground(false);
  // Hidden until setView() brings the first text that is not empty.
  scroll_->hide();
  column->addWidget(scroll_, 1);
  _restoreShadow();
  _refresh();
}

// Installing an effect deletes the one in place, so this also removes the fade. A new shadow is
// needed each time because the fade deleted the last one.
void NarrationBubble::_restoreShadow() {
  auto* shadow = new QGraphicsDropShadowEffect(this);
  shadow->setBlurRadius(18);
  shadow->setOffset(0, 4);
  shadow->setColor(QColor(0, 0, 0, 90));
  setGraphicsEffect(shadow);
}

int NarrationBubble::appearShift() const { return int(std::lround(kAppearSlide * (1.0 - appear_->value()))); }

// A widget takes one graphics effect: the fade borrows the shadow's place while it runs.
void NarrationBubble::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // With reduced motion the card keeps its shadow and its resting value of 1.
  if (WindowMetrics::instance().reducedMotion()) return;
  auto* fade = new QGraphicsOpacityEffect(this);
  // Opacity and value both start at 0, so the card is not painted in full before the first step.
  fade->setOpacity(0.0);
  setGraphicsEffect(fade);
  appear_->setValue(0.0);
  QPointer<NarrationBubble> self = this;
  appear_->forward(0.0).whenComplete([self] {
    // The card may be destroyed before the run completes. A completion that finds the value below
    // 1, as after a new showing has set it back to 0, leaves the fade in place.
    if (self && self->appear_->value() >= 1.0) self->_restoreShadow();
  });
  emit appearStepped();
}

void NarrationBubble::_appearStep() {
  // While the shadow is installed the cast gives null, and the step only tells the owner to place
  // the card.
  if (auto* fade = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect())) fade->setOpacity(appear_->value());
  emit appearStepped();
}

NarrationBubble::~NarrationBubble() = default;

void NarrationBubble::setView(const NarrationBubbleView& view) {
  view_ = view;
  // An empty transcript leaves the last text on show, and a repeated one does not scroll again:
  // "a", "" and "a" in turn set the text and scroll once.
  if (!view.transcript.isEmpty() && view.transcript != shown_) {
    shown_ = view.transcript;
    transcript_->setText(shown_);
    scroll_->show();
    // After layout, so the new text's height is known.
    QPointer<NarrationBubble> self = this;
    // The card can be deleted before the microtask runs, hence the guarded pointer.
    scheduleMicrotask([self] {
      if (self) self->_scrollToEnd();
    });
  }
  _refresh();
}

void NarrationBubble::_scrollToEnd() {
  ++scrolls_;
  // Starting from the present position lets text that arrives during a scroll carry on from there
  // without a jump.
  QScrollBar* bar = scroll_->verticalScrollBar();
  // The end is read at each step: the new text's height may not be laid out yet.
  scrollFrom_ = bar->value();
  (void)scrollAnim_->forward(0.0);
}

// The full label, even when the one on screen is shortened.
QString NarrationBubble::label() const { return narrationPhaseChrome(view_.phase, view_.error).label; }
bool NarrationBubble::showsSpinner() const { return narrationPhaseChrome(view_.phase, view_.error).spinner; }

QColor NarrationBubble::phaseColor() const {
  switch (narrationPhaseChrome(view_.phase, view_.error).color) {
    case NarrationChromeColor::primary: return primary_;
    case NarrationChromeColor::error: return error_;
    case NarrationChromeColor::onSurfaceVariant: return variant_;
  }
  return variant_;
}

void NarrationBubble::_refresh() {
  const NarrationPhaseChrome chrome = narrationPhaseChrome(view_.phase, view_.error);
  const QColor color = phaseColor();
  // Two label widths approximate its two lines: 150 pixels wide allows 300 of text. The floor of
  // 80 keeps some text when the label is still narrow, as before its first layout.
  label_->setText(label_->fontMetrics().elidedText(chrome.label, Qt::ElideRight, std::max(80, label_->width() * 2)));
  label_->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;").arg(color.name(QColor::HexArgb)));
  transcript_->setStyleSheet(QStringLiteral("color: %1;").arg(text_.name(QColor::HexArgb)));
  static_cast<BubbleMark*>(mark_)->set(chrome.spinner, color);
  static_cast<BubbleClose*>(close_)->color = variant_;
  close_->update();
  // Started only when at rest, so repeated refreshes do not throw the arc back to its beginning.
  if (chrome.spinner && !spin_->isAnimating()) (void)spin_->repeat();
  if (!chrome.spinner && spin_->isAnimating()) spin_->stop();
  // At most a third of the window tall.
  if (const QWidget* w = window()) setMaximumHeight(std::max(80, int(w->height() * kNarrationBubbleMaxHeightShare)));
  update();
}

void NarrationBubble::applyTheme(const ThemeData& theme) {
  variant_ = theme.mutedText.isValid() ? theme.mutedText : theme.colors.onSurface;
  primary_ = theme.colors.primary;
  error_ = theme.colors.error;
  text_ = theme.colors.onSurface;
  // A step above the surface, towards the text colour.
  const QColor s = theme.colors.surface;
  const QColor o = theme.colors.onSurface;
  // Nine parts surface to one part text, per channel: 0.1 and 0.9 give 0.18, so a dark theme gets
  // a lighter card and a light theme a darker one.
  card_ = QColor::fromRgbF(s.redF() * 0.9f + o.redF() * 0.1f, s.greenF() * 0.9f + o.greenF() * 0.1f,
                           s.blueF() * 0.9f + o.blueF() * 0.1f);
  _refresh();
}

// The width is fixed at 360 as a preference; the height comes from the layout.
QSize NarrationBubble::sizeHint() const { return {360, QWidget::sizeHint().height()}; }

void NarrationBubble::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QColor border = phaseColor();
  border.setAlphaF(0.35f);
  paintHairlineBox(p, rect(), border, card_, kBubbleRadius);
}

// Accepted so that the release comes here and the press does not go on to the parent.
void NarrationBubble::mousePressEvent(QMouseEvent* e) { e->accept(); }

void NarrationBubble::mouseReleaseEvent(QMouseEvent* e) {
  if (rect().contains(e->position().toPoint()) && onTap_) onTap_();
}

}  // namespace wendrake
