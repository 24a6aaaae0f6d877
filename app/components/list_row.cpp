/*
 * Builds a list row from nested box layouts and a small filled badge. Children are given colour
 * roles rather than colours; the badge paints its own background, so it stores the theme's fill
 * and repaints when the theme changes.
 */
#include "app/components/list_row.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "app/components/paint_helpers.h"
#include "app/components/themed_text.h"

namespace wendrake {

ListRow::ListRow(Glyph glyph, ColorRole glyphRole, const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(4, 4, 4, 4);
  row->setSpacing(12);
  leading_ = new GlyphView(glyph, glyphRole, 22, this);
  row->addWidget(leading_, 0, Qt::AlignVCenter);
  auto* column = new QVBoxLayout;
  column->setSpacing(2);
  titleRow_ = new QHBoxLayout;
  titleRow_->setSpacing(8);
  const TextTheme& roles = AppTheme::dark().text;
  title_ = new ThemedLabel(title, sizedRole(roles.titleSmall, kBodyTextSize), ColorRole::text, this);
  title_->setObjectName(QStringLiteral("listRowTitle"));
  titleRow_->addWidget(title_);
  // The stretch takes the spare width and keeps the title at the left. A badge inserted at index 1
  // sits beside the title; one appended lands at the far end.
  titleRow_->addStretch(1);
  column->addLayout(titleRow_);
  subtitle_ = new ThemedLabel(subtitle, sizedRole(roles.bodySmall, kSmallTextSize), ColorRole::muted, this);
  subtitle_->setObjectName(QStringLiteral("listRowSubtitle"));
  // A hidden widget takes no room in the layout, so a row without a subtitle is one line high.
  subtitle_->setVisible(!subtitle.isEmpty());
  column->addWidget(subtitle_);
  // The stretch factor of 1 gives the column the spare width, pushing the trailing area to the
  // right edge.
  row->addLayout(column, 1);
  trailing_ = new QHBoxLayout;
  trailing_->setSpacing(4);
  row->addLayout(trailing_);
}

TinyBadge::TinyBadge(const QString& text, QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(6, 1, 6, 1);
  label_ = new ThemedLabel(text, sizedRole(AppTheme::dark().text.labelSmall, kLabelSmallSize), ColorRole::onPrimaryContainer,
                           this);
  label_->setWordWrap(false);
  row->addWidget(label_);
  // Keeps the badge at its text plus margins when the surrounding layout has room to spare.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString TinyBadge::text() const { return label_->text(); }

void TinyBadge::applyTheme(const ThemeData& theme) {
  fill_ = theme.colors.primaryContainer;
  update();
}

void TinyBadge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paintRoundedFill(p, rect(), fill_, 4);
}

}  // namespace wendrake
