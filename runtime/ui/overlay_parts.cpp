/*
 * Paints an overlay's panel, scrim and toasts, and turns raw mouse events into taps, drag offsets
 * and release velocities. A surface feeds its mouse events through a DragTracker and hands the
 * vertical part to whichever callbacks are set; it never moves or closes itself. Background
 * colours are read from the look at each paint, but the text colour is copied into the palette, so
 * applyLook has to run again after the look changes.
 */
#include "runtime/ui/overlay_parts.h"

#include <algorithm>

#include <QPen>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/overlay_look.h"

namespace wendrake::detail {
namespace {

constexpr quint64 kVelocityWindowMs = 100;

}  // namespace

void DragTracker::press(QPointF globalPos, quint64 timestamp) {
  samples_.clear();
  start_ = globalPos;
  samples_.push_back({globalPos, timestamp});
}

void DragTracker::move(QPointF globalPos, quint64 timestamp) {
  if (samples_.empty()) return;
  // Samples more than 100 ms older than this one go, but two always stay so a velocity can be
  // formed: with samples at 0, 50, 120 and 160 ms, those at 120 and 160 remain.
  samples_.push_back({globalPos, timestamp});
  while (samples_.size() > 2 && timestamp - samples_.front().time > kVelocityWindowMs) samples_.pop_front();
}

// Measured from start_, not from the oldest sample, because trimming discards the press position
// during a longer drag.
QPointF DragTracker::offset() const { return samples_.empty() ? QPointF() : samples_.back().pos - start_; }

QPointF DragTracker::velocity() const {
  if (samples_.size() < 2) return {};
  const auto& first = samples_.front();
  const auto& last = samples_.back();
  // Equal times would divide by zero, and a later first sample would wrap the unsigned difference.
  // Otherwise 30 px in 50 ms gives 600 px per second.
  if (last.time <= first.time) return {};
  return (last.pos - first.pos) * 1000.0 / static_cast<qreal>(last.time - first.time);
}

Scrim::Scrim(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("scrim")); }

void Scrim::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor::fromRgba(kScrimColor));
}

void Scrim::mousePressEvent(QMouseEvent* event) {
  event->accept();
  pressed_ = event->button() == Qt::LeftButton;
}

void Scrim::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  // Qt sends the release to the widget that took the press even when the pointer has left it, so
  // the position is checked too: sliding off the scrim cancels the tap.
  const bool tapped =
      pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressed_ = false;
  if (tapped && onTap) onTap();
}

OverlaySurface::OverlaySurface(QWidget* parent, QWidget* content, Shape shape, quint64 id)
    : QWidget(parent), shape_(shape), id_(id) {
  setObjectName(shape == Shape::dialog ? QStringLiteral("dialog") : QStringLiteral("modalBottomSheet"));
  // The panel must be able to hold focus itself, as focusNextPrevChild falls back on it when there
  // is no field to go to.
  setFocusPolicy(Qt::StrongFocus);
  auto* layout = edgeColumn(this, 0);
  if (content) layout->addWidget(content);
  applyLook();
}

void OverlaySurface::applyLook() {
  const OverlayLook& look = OverlayLook::current();
  // Text drawn straight on the panel (labels); fields and buttons keep their own.
  QPalette p = palette();
  p.setColor(QPalette::WindowText, shape_ == Shape::dialog ? look.dialogText : look.sheetText);
  setPalette(p);
  update();
}

void OverlaySurface::detachFromHost() {
  onDrag = nullptr;
  onDragEnd = nullptr;
  onLayoutRequest = nullptr;
  draggable_ = false;
  // Dropping the samples also ends a drag in progress: later moves and the release find the
  // tracker inactive and return.
  drag_.reset();
}

bool OverlaySurface::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  if (event->type() == QEvent::LayoutRequest && onLayoutRequest) onLayoutRequest();
  return handled;
}

bool OverlaySurface::focusNextPrevChild(bool next) {
  // Every Tab inside the panel ends up here (the default passes it up the parents),
  // so focus goes round the panel's own fields instead of reaching the page below.
  QList<QWidget*> ring;
  // The focus chain is a circle through the whole window, so the walk ends when it comes back to
  // this panel and skips widgets outside it. A widget with a focus proxy is left out because the
  // proxy is what takes the focus.
  for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
    if (!isAncestorOf(w) || !w->isVisibleTo(this) || !w->isEnabled() || w->focusProxy()) continue;
    if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus) ring.push_back(w);
  }
  if (ring.isEmpty()) {
    setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
  }
  // Follows proxies to the widget that really has focus, since only such widgets are in the ring.
  // If it isn't there, as when the panel itself has focus, Tab starts at the first field and
  // Backtab at the last.
  QWidget* focused = window()->focusWidget();
  while (focused && focused->focusProxy()) focused = focused->focusProxy();
  const qsizetype at = ring.indexOf(focused);
  const qsizetype n = ring.size();
  qsizetype target = 0;
  if (at < 0) {
    target = next ? 0 : n - 1;
  } else {
    // Adding n keeps the backward step from going negative: from field 0 of 3, (0 + 3 - 1) % 3 is
    // 2, the last.
    target = next ? (at + 1) % n : (at + n - 1) % n;
  }
  ring[target]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

void OverlaySurface::paintEvent(QPaintEvent*) {
  if (!paintsBackground_) return;
  const OverlayLook& look = OverlayLook::current();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = rect();
  if (shape_ == Shape::dialog) {
    // The 1 px border lies inside the panel's edge.
    const QRectF edge = box.adjusted(0.5, 0.5, -0.5, -0.5);
    // A pen is centred on its path: on a panel 200 px wide the edge runs from 0.5 to 199.5, so the
    // stroke covers exactly 0 to 200.
    painter.setPen(QPen(look.dialogBorder, 1));
    painter.setBrush(look.dialogBackground);
    painter.drawRoundedRect(edge, look.dialogRadius, look.dialogRadius);
    return;
  }
  // Only the top corners are round: the sheet meets the window's bottom edge.
  const qreal radius = look.sheetTopRadius;
  QPainterPath path;
  path.addRoundedRect(box, radius, radius);
  // Squares off the bottom corners. Qt caps the corner radius at half the height, and the
  // rectangle's top follows: a sheet 8 px high with radius 6 is filled from 4 down.
  path.addRect(box.adjusted(0, std::min(radius, box.height() / 2), 0, 0));
  // The two shapes overlap; the default odd-even rule would leave the overlap unpainted.
  path.setFillRule(Qt::WindingFill);
  painter.setPen(Qt::NoPen);
  painter.setBrush(look.sheetBackground);
  painter.drawPath(path.simplified());
}

void OverlaySurface::mousePressEvent(QMouseEvent* event) {
  // Accepted always: a press on the panel must not reach the window behind.
  event->accept();
  if (draggable_ && event->button() == Qt::LeftButton)
    drag_.press(event->globalPosition(), event->timestamp());
}

void OverlaySurface::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
  if (!drag_.active()) return;
  drag_.move(event->globalPosition(), event->timestamp());
  if (onDrag) onDrag(drag_.offset().y());
}

void OverlaySurface::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  if (!drag_.active() || event->button() != Qt::LeftButton) return;
  // The release counts as a sample, so a pointer held still for a while before letting go reports
  // little or no velocity.
  drag_.move(event->globalPosition(), event->timestamp());
  const qreal dy = drag_.offset().y();
  const qreal velocity = drag_.velocity().y();
  drag_.reset();
  if (onDragEnd) onDragEnd(dy, velocity);
}

ToastView::ToastView(QWidget* parent, const QString& text) : QLabel(text, parent) {
  setObjectName(QStringLiteral("toast"));
  // Toasts carry outside text (names, commands): never read as markup.
  setTextFormat(Qt::PlainText);
  setAlignment(Qt::AlignCenter);
  setWordWrap(true);
  setContentsMargins(16, 10, 16, 10);
  QPalette p = palette();
  p.setColor(QPalette::WindowText, QColor::fromRgb(kToastTextColor));
  setPalette(p);
}

void ToastView::paintEvent(QPaintEvent* event) {
  {
    // The inner scope ends this painter before QLabel opens its own; a widget can have only one
    // active painter at a time.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(kToastColor));
    painter.drawRoundedRect(QRectF(rect()), kToastRadius, kToastRadius);
  }
  QLabel::paintEvent(event);
}

}  // namespace wendrake::detail
