/*
 * Draws one snack bar and turns mouse input into callbacks that its owner sets. A left press
 * starts the drag tracker, moves turn its sideways distance into dragOffset_ and raise
 * onDragChanged, and the release either raises onDismiss or returns the offset to zero. Nothing
 * here moves the widget: placing it by the offset is left to the owner.
 */
#include "runtime/ui/snack_bar_view.h"

#include "runtime/ui/snack_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <cmath>

#include "runtime/ui/overlay_look.h"

namespace wendrake::detail {

SnackBarView::SnackBarView(QWidget* parent, const QString& text, const QString& actionLabel)
    : QWidget(parent), text_(new QLabel(text, this)) {
  setObjectName(QStringLiteral("snackBar"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(16, 6, 8, 6);
  layout->setSpacing(8);
  text_->setObjectName(QStringLiteral("snackBarText"));
  text_->setWordWrap(true);
  // Messages carry outside text (names, commands): never read as markup.
  text_->setTextFormat(Qt::PlainText);
  text_->setMinimumHeight(36);
  layout->addWidget(text_, 1);
  if (!actionLabel.isEmpty()) {
    action_ = new QPushButton(actionLabel, this);
    action_->setObjectName(QStringLiteral("snackBarAction"));
    action_->setFlat(true);
    action_->setCursor(Qt::PointingHandCursor);
    layout->addWidget(action_, 0, Qt::AlignVCenter);
    QObject::connect(action_, &QPushButton::clicked, this, [this] {
      if (onAction) onAction();
    });
  }
  // Runs last so that the button, when there is one, gets its colour too.
  applyLook();
}

void SnackBarView::applyLook() {
  const OverlayLook& look = OverlayLook::current();
  QPalette textPalette = text_->palette();
  textPalette.setColor(QPalette::WindowText, error_ ? QColor(Qt::white) : look.snackBarText);
  text_->setPalette(textPalette);
  if (action_) {
    QPalette actionPalette = action_->palette();
    actionPalette.setColor(QPalette::ButtonText, look.snackBarAction);
    action_->setPalette(actionPalette);
  }
  // paintEvent reads error_ and the look for itself, so new palettes alone would not refresh the
  // background and border.
  update();
}

void SnackBarView::paintEvent(QPaintEvent*) {
  const OverlayLook& look = OverlayLook::current();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor background = error_ ? QColor::fromRgba(kSnackBarErrorColor) : look.snackBarBackground;
  painter.setPen(QPen(error_ ? background : look.snackBarBorder, 1));
  painter.setBrush(background);
  // The 1 px border lies inside the bar's edge.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), look.snackBarRadius, look.snackBarRadius);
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
  // Takes in the release point as the last sample, before distance and velocity are read and the
  // drag is reset.
  drag_.move(event->globalPosition(), event->timestamp());
  const qreal dx = drag_.offset().x();
  const qreal velocity = drag_.velocity().x();
  drag_.reset();
  // A fling must go the way the bar was dragged: with dx at 40 and a fast negative velocity, the
  // user is pushing it back, so it stays.
  const bool flung = std::abs(velocity) > kFlingVelocity && (velocity > 0) == (dx > 0);
  // At a width of 300 a slow swipe must pass 100 pixels either way; exactly 100 returns to zero.
  if (std::abs(dx) > width() / 3.0 || flung) {
    if (onDismiss) onDismiss();
    return;
  }
  setDragOffset(0);
}

void SnackBarView::setDragOffset(int offset) {
  // Purely vertical movement leaves the rounded offset unchanged and raises no callback.
  if (offset == dragOffset_) return;
  dragOffset_ = offset;
  if (onDragChanged) onDragChanged();
}

}  // namespace wendrake::detail
