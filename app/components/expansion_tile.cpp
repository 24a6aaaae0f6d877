/*
 * Builds a collapsible section: a flat button holds the symbol, title and chevron, and a click on
 * it flips expanded_ through setExpanded(). The body is optional and shares one column with the
 * header, so hiding it leaves just the header row.
 */
#include "app/components/expansion_tile.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/components/themed_text.h"
#include "runtime/ui/edge_to_edge.h"

namespace wendrake {

ExpansionTile::ExpansionTile(Glyph glyph, const QString& title, QWidget* parent) : QWidget(parent) {
  column_ = edgeColumn(this, 6);
  auto* header = new QPushButton(this);
  header->setFlat(true);
  header->setCursor(Qt::PointingHandCursor);
  header->setAccessibleName(title);
  header->setObjectName(QStringLiteral("expansionTileHeader"));
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(4, 4, 4, 4);
  row->addWidget(new GlyphView(glyph, ColorRole::muted, 18, header));
  auto* label = new ThemedLabel(title, sizedRole(AppTheme::dark().text.labelLarge, kBodyTextSize), ColorRole::muted, header);
  // The label covers most of the button, so it lets mouse events through for the click to reach
  // the header.
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(label, 1);
  chevron_ = new GlyphView(Glyph::expandMore, ColorRole::muted, 18, header);
  row->addWidget(chevron_);
  header->setMinimumHeight(32);
  header_ = header;
  column_->addWidget(header);
  connect(header, &QPushButton::clicked, this, [this] { setExpanded(!expanded_); });
}

void ExpansionTile::setBody(QWidget* body) {
  // The tile owns its body: the old one is destroyed here, and null just removes it.
  delete body_;
  body_ = body;
  if (!body_) return;
  body_->setParent(this);
  column_->addWidget(body_);
  // A body set while the tile is open shows at once.
  body_->setVisible(expanded_);
}

void ExpansionTile::setExpanded(bool expanded) {
  expanded_ = expanded;
  if (body_) body_->setVisible(expanded);
}

void ExpansionTile::applyTheme(const ThemeData&) {}

}  // namespace wendrake
