#include "app/components/app_card.h"

#include <QPainter>
#include <QVBoxLayout>

#include "app/components/paint_helpers.h"

namespace wendrake {

AppCard::AppCard(QWidget* parent) : QWidget(parent), body_(new QVBoxLayout(this)) {
  body_->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
  body_->setSpacing(8);
}

void AppCard::applyTheme(const ThemeData& theme) {
  fill_ = theme.card.color.isValid() ? theme.card.color : theme.colors.surface;
  border_ = theme.card.border.color.isValid() ? theme.card.border.color : theme.colors.outline;
  radius_ = theme.card.radius;
  update();
}

void AppCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintHairlineBox(p, rect(), border_.isValid() ? border_ : palette().color(QPalette::Mid),
                   fill_.isValid() ? fill_ : palette().color(QPalette::Base), radius_);
}

}  // namespace wendrake
