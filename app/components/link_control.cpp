#include "app/components/link_control.h"

#include <QMouseEvent>
#include <QPainter>

namespace wendrake {

namespace link_control_detail {

constexpr int kLinkDotSize = 8;
constexpr int kLinkGap = 6;
constexpr int kStripHeight = 24;

QColor conditionColour(LinkCondition condition) {
  switch (condition) {
    case LinkCondition::ready:
      return QColor(0xFF22C55E);
    case LinkCondition::changing:
      return QColor(0xFF60A5FA);
    case LinkCondition::inputLimited:
    case LinkCondition::slow:
      return QColor(0xFFF59E0B);
    case LinkCondition::reconnecting:
      return QColor(0xFFF97316);
    case LinkCondition::unavailable:
      return QColor(0xFFEF4444);
  }
  return QColor(0xFF9CA3AF);
}

}  // namespace link_control_detail

QString linkControlLabel(LinkCondition condition) {
  switch (condition) {
    case LinkCondition::ready:
      return QStringLiteral("Live");
    case LinkCondition::changing:
      return QStringLiteral("Connecting");
    case LinkCondition::inputLimited:
      return QStringLiteral("Live, input limited");
    case LinkCondition::slow:
      return QStringLiteral("Live, slow");
    case LinkCondition::reconnecting:
      return QStringLiteral("Reconnecting");
    case LinkCondition::unavailable:
      return QStringLiteral("Unavailable");
  }
  return QString();
}

LinkControl::LinkControl(QWidget* parent) : QAbstractButton(parent) {
  setObjectName(QStringLiteral("link-control"));
  setCursor(Qt::PointingHandCursor);
  // A click must leave the keyboard with the terminal; Tab still reaches the button.
  setFocusPolicy(Qt::TabFocus);
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (onPrimary) onPrimary();
  });
  setInputs({});
}

void LinkControl::setInputs(LinkControlInputs inputs) {
  inputs_ = std::move(inputs);
  setToolTip(tooltipText());
  setAccessibleName(inputs_.label);
  updateGeometry();
  update();
}

LinkState LinkControl::shownState() const {
  return inputs_.state.withSegments(inputs_.pendingOperations, inputs_.viaCloudUnexpectedly);
}

QString LinkControl::tooltipText() const {
  const QString condition = linkControlLabel(inputs_.state.condition);
  return inputs_.label.isEmpty() ? condition : inputs_.label + QStringLiteral(" · ") + condition;
}

QSize LinkControl::sizeHint() const {
  const QFontMetrics fm(font());
  QString text = linkControlLabel(inputs_.state.condition);
  if (inputs_.pendingOperations > 0) text += QStringLiteral(" ") + QString::number(inputs_.pendingOperations);
  const int w = link_control_detail::kLinkDotSize + link_control_detail::kLinkGap + fm.horizontalAdvance(text) + 8;
  return QSize(std::min(w, 96), std::max(inputs_.size + 10, fm.height() + 6));
}

void LinkControl::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    if (onSecondary) onSecondary();
    event->accept();
    return;
  }
  QAbstractButton::mousePressEvent(event);
}

void LinkControl::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const LinkState shown = shownState();
  const QColor dot = link_control_detail::conditionColour(shown.condition);
  const int d = link_control_detail::kLinkDotSize;
  const QRect dotRect(4, (height() - d) / 2, d, d);
  p.setPen(Qt::NoPen);
  p.setBrush(dot);
  p.drawEllipse(dotRect);
  if (shown.viaCloudUnexpectedly) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(dot, 1));
    p.drawEllipse(dotRect.adjusted(-2, -2, 2, 2));
  }
  QString text = linkControlLabel(shown.condition);
  if (shown.queued > 0) text += QStringLiteral(" ") + QString::number(shown.queued);
  p.setPen(palette().color(QPalette::WindowText));
  const QRect textRect(dotRect.right() + link_control_detail::kLinkGap, 0, width() - dotRect.right() - 8, height());
  p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, fontMetrics().elidedText(text, Qt::ElideRight, textRect.width()));
}

ReconnectingStrip::ReconnectingStrip(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("reconnecting-strip"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

QString ReconnectingStrip::text() const { return QStringLiteral("Reconnecting · showing last output"); }

QSize ReconnectingStrip::sizeHint() const { return QSize(240, link_control_detail::kStripHeight); }

void ReconnectingStrip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(rect(), QColor(0, 0, 0, 190));
  const int s = 12;
  const QRect spin(8, (height() - s) / 2, s, s);
  p.setPen(QPen(QColor(0xFFF97316), 2));
  p.drawArc(spin, 90 * 16, 270 * 16);
  p.setPen(Qt::white);
  p.drawText(QRect(spin.right() + 8, 0, width() - spin.right() - 16, height()), Qt::AlignVCenter | Qt::AlignLeft,
             text());
}

}  // namespace wendrake
