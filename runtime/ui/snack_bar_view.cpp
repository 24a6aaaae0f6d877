#include "runtime/ui/snack_bar_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <cmath>

namespace wendrake::detail {

SnackBarView::SnackBarView(QWidget* parent, const QString& text, const QString& actionLabel)
    : QWidget(parent), text_(new QLabel(text, this)) {
  setObjectName(QStringLiteral("snackBar"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(16, 6, 8, 6);
  layout->setSpacing(8);
  text_->setObjectName(QStringLiteral("snackBarText"));
  text_->setWordWrap(true);
  text_->setMinimumHeight(36);
  QPalette textPalette = text_->palette();
  textPalette.setColor(QPalette::WindowText, QColor::fromRgb(kSnackBarTextColor));
  text_->setPalette(textPalette);
  layout->addWidget(text_, 1);
  if (!actionLabel.isEmpty()) {
    action_ = new QPushButton(actionLabel, this);
    action_->setObjectName(QStringLiteral("snackBarAction"));
    action_->setFlat(true);
    action_->setCursor(Qt::PointingHandCursor);
    QPalette actionPalette = action_->palette();
    actionPalette.setColor(QPalette::ButtonText, QColor::fromRgb(kSnackBarActionColor));
    action_->setPalette(actionPalette);
    layout->addWidget(action_, 0, Qt::AlignVCenter);
    QObject::connect(action_, &QPushButton::clicked, this, [this] {
      if (onAction) onAction();
    });
  }
}

void SnackBarView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor::fromRgb(kSnackBarColor));
  painter.drawRoundedRect(QRectF(rect()), kSnackBarRadius, kSnackBarRadius);
}

void SnackBarView::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() == Qt::LeftButton) drag_.press(event->globalPosition(), event->timestamp());
}

void SnackBarView::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
  if (!drag_.active()) return;
  drag_.move(event->globalPosition(), event->timestamp());
  setDragOffset(qRound(drag_.offset().x()));
}

void SnackBarView::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  if (!drag_.active() || event->button() != Qt::LeftButton) return;
  drag_.move(event->globalPosition(), event->timestamp());
  const qreal dx = drag_.offset().x();
  const qreal velocity = drag_.velocity().x();
  drag_.reset();
  const bool flung = std::abs(velocity) > kFlingVelocity && (velocity > 0) == (dx > 0);
  if (std::abs(dx) > width() / 3.0 || flung) {
    if (onDismiss) onDismiss();
    return;
  }
  setDragOffset(0);
}

void SnackBarView::setDragOffset(int offset) {
  if (offset == dragOffset_) return;
  dragOffset_ = offset;
  if (onDragChanged) onDragChanged();
}

}  // namespace wendrake::detail
