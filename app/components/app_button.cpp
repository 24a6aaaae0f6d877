#include "app/components/app_button.h"

#include <QIcon>
#include <QPainter>
#include <QToolButton>

#include "app/components/paint_helpers.h"

namespace wendrake {
namespace {

constexpr int kAppButtonHeight = 40;
constexpr int kAppButtonGlyph = 18;
constexpr int kAppButtonPadding = 16;
constexpr int kAppButtonGap = 8;
constexpr double kAppButtonDisabledOpacity = 0.45;

}  // namespace

AppButton::AppButton(ButtonVariant variant, Glyph glyph, const QString& label, QWidget* parent)
    : QAbstractButton(parent), variant_(variant), glyph_(glyph) {
  setText(label);
  setAccessibleName(label);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  QFont f = font();
  f.setWeight(QFont::DemiBold);
  setFont(f);
}

void AppButton::setGlyph(Glyph glyph) {
  glyph_ = glyph;
  update();
}

void AppButton::setLabel(const QString& label) {
  setText(label);
  setAccessibleName(label);
  updateGeometry();
}

void AppButton::setBusy(bool busy) {
  busy_ = busy;
  setEnabled(!busy);
  update();
}

void AppButton::setForegroundRole(ColorRole role) { foregroundRole_ = role; }

void AppButton::applyTheme(const ThemeData& theme) {
  switch (variant_) {
    case ButtonVariant::filled:
      background_ = theme.colors.primary;
      foreground_ = theme.colors.onPrimary;
      border_ = QColor();
      break;
    case ButtonVariant::outlined:
      background_ = QColor();
      foreground_ = theme.colors.primary;
      border_ = theme.colors.outline;
      break;
    case ButtonVariant::text:
      background_ = QColor();
      foreground_ = theme.colors.primary;
      border_ = QColor();
      break;
  }
  if (foregroundRole_) foreground_ = roleColor(theme, *foregroundRole_);
  update();
}

QSize AppButton::sizeHint() const {
  const int textWidth = fontMetrics().horizontalAdvance(text());
  const int glyphWidth = glyph_ == Glyph::none && !busy_ ? 0 : kAppButtonGlyph + kAppButtonGap;
  return {kAppButtonPadding * 2 + glyphWidth + textWidth, kAppButtonHeight};
}

void AppButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) p.setOpacity(kAppButtonDisabledOpacity);
  const QColor fg = foreground_.isValid() ? foreground_ : palette().color(QPalette::ButtonText);
  paintHairlineBox(p, rect(), border_, background_.isValid() ? QBrush(background_) : QBrush(Qt::NoBrush), 4);
  if (hasFocus()) {
    p.setPen(QPen(fg, 1, Qt::DotLine));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5), 3, 3);
  }

  const int textWidth = fontMetrics().horizontalAdvance(text());
  const bool hasGlyph = glyph_ != Glyph::none || busy_;
  const int contentWidth = textWidth + (hasGlyph ? kAppButtonGlyph + kAppButtonGap : 0);
  int x = (width() - contentWidth) / 2;
  const QRectF glyphRect(x, (height() - kAppButtonGlyph) / 2.0, kAppButtonGlyph, kAppButtonGlyph);
  if (busy_) {
    p.setOpacity(1.0);
    paintBusyRing(p, glyphRect.adjusted(2, 2, -2, -2), fg, 2);
  } else if (glyph_ != Glyph::none) {
    paintGlyph(p, glyph_, fg, glyphRect);
  }
  if (hasGlyph) x += kAppButtonGlyph + kAppButtonGap;
  p.setPen(fg);
  p.setFont(font());
  p.drawText(QRect(x, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

QToolButton* flatToolButton(QWidget* parent, const QString& name, const QString& tip) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setToolTip(tip);
  b->setAutoRaise(true);
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

QToolButton* glyphToolButton(QWidget* parent, const QString& name, const QString& tip, Glyph glyph, const QColor& color,
                             int size) {
  QToolButton* b = flatToolButton(parent, name, tip);
  b->setIcon(QIcon(glyphPixmap(glyph, color, size, b->devicePixelRatioF())));
  return b;
}

}  // namespace wendrake
