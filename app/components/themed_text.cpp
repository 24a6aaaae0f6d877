/*
 * Keeps a colour role beside a text or glyph and turns it into a colour when applyTheme runs. The
 * two text classes also keep their base style, so a new theme starts from the same style again.
 * GlyphView stores the theme too, because setGlyph may change the role between two theme changes.
 */
#include "app/components/themed_text.h"

#include <QPainter>

namespace wendrake {

// The base class is built before base_, so style is copied into the options first and moved only
// afterwards.
ThemedText::ThemedText(QString key, QString fallback, TextStyle style, ColorRole role, QWidget* parent,
                       std::optional<Qt::Alignment> alignment)
    : DLText(std::move(key), {.fallback = std::move(fallback), .style = style, .alignment = alignment}, parent),
      base_(std::move(style)),
      role_(role) {}

void ThemedText::applyTheme(const ThemeData& theme) { setStyle(base_.withColor(roleColor(theme, role_))); }

ThemedLabel::ThemedLabel(const QString& text, TextStyle style, ColorRole role, QWidget* parent)
    : QLabel(text, parent), base_(std::move(style)), role_(role) {
  setFont(base_.font(font()));
  setWordWrap(true);
  setTextFormat(Qt::PlainText);
}

void ThemedLabel::applyTheme(const ThemeData& theme) {
  color_ = roleColor(theme, role_);
  setTextColour(this, color_);
  update();
}

// Stores the role only; color_ and the palette follow at the next applyTheme.
void ThemedLabel::setRole(ColorRole role) { role_ = role; }

void ThemedLabel::setTextStyle(TextStyle style) {
  base_ = std::move(style);
  setFont(base_.font(font()));
}

void ThemedLabel::setElided(bool elided) {
  elided_ = elided;
  setWordWrap(!elided);
  updateGeometry();
}

QSize ThemedLabel::minimumSizeHint() const {
  if (!elided_) return QLabel::minimumSizeHint();
  // Room for two ellipses is enough, so a layout may shrink the label far below its text width.
  return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 2, fontMetrics().height()};
}

void ThemedLabel::paintEvent(QPaintEvent* event) {
  if (!elided_) {
    QLabel::paintEvent(event);
    return;
  }
  QPainter p(this);
  p.setPen(palette().color(QPalette::WindowText));
  p.setFont(font());
  p.drawText(rect(), static_cast<int>(alignment() | Qt::AlignVCenter),
             fontMetrics().elidedText(text(), Qt::ElideRight, width()));
}

GlyphView::GlyphView(Glyph glyph, ColorRole role, int size, QWidget* parent)
    : QWidget(parent), glyph_(glyph), role_(role) {
  setFixedSize(size, size);
}

void GlyphView::applyTheme(const ThemeData& theme) {
  theme_ = theme;
  color_ = roleColor(theme, role_);
  update();
}

void GlyphView::setGlyph(Glyph glyph, std::optional<ColorRole> role) {
  glyph_ = glyph;
  if (role) role_ = *role;
  if (theme_) color_ = roleColor(*theme_, role_);
  update();
}

void GlyphView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Before the first applyTheme color_ is invalid, and the palette's text colour stands in.
  paintGlyph(p, glyph_, color_.isValid() ? color_ : palette().color(QPalette::WindowText), QRectF(rect()));
}

}  // namespace wendrake
