/*
 * Wraps a text into a limited number of lines and paints them in one colour. Measuring and
 * painting both go through wrapTextLines with the widget's own font, so the height reported for a
 * width matches the lines painted at that width.
 */
#include "app/components/clamped_text.h"

#include <QFontMetricsF>
#include <QPainter>

#include "app/components/text_lines.h"

namespace wendrake {

ClampedText::ClampedText(const QString& text, TextStyle style, ColorRole role, int maxLines, QWidget* parent)
    : QWidget(parent), text_(text), style_(std::move(style)), role_(role), maxLines_(maxLines) {
  // The styled font is set on the widget itself, since measuring, wrapping and painting all read
  // font().
  setFont(style_.font(font()));
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void ClampedText::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  updateGeometry();
  update();
}

void ClampedText::setFixedColor(std::optional<QColor> color) {
  fixed_ = color;
  if (fixed_) color_ = *fixed_;
  update();
}

QStringList ClampedText::lines() const { return wrapTextLines(text_, font(), width(), maxLines_); }

void ClampedText::applyTheme(const ThemeData& theme) {
  setFont(style_.font(font()));
  color_ = fixed_ ? *fixed_ : roleColor(theme, role_);
  // The style may give another font, so the size is announced again along with the repaint.
  updateGeometry();
  update();
}

int ClampedText::heightForWidth(int width) const {
  const int count = static_cast<int>(wrapTextLines(text_, font(), width, maxLines_).size());
  return qCeil(QFontMetricsF(font()).height() * count);
}

QSize ClampedText::sizeHint() const {
  const QFontMetricsF metrics(font());
  const int oneLine = qCeil(metrics.horizontalAdvance(text_)) + 1;
  // Without a width yet there is nothing to wrap against, so the height is taken for the text on
  // one line.
  return {oneLine, heightForWidth(width() > 0 ? width() : oneLine)};
}

QSize ClampedText::minimumSizeHint() const { return {0, heightForWidth(width() > 0 ? width() : 200)}; }

void ClampedText::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setFont(font());
  p.setPen(color_);
  paintTextLines(p, lines(), QRectF(rect()), Qt::AlignLeft);
}

}  // namespace wendrake
