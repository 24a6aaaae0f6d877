/*
 * Shows one fixed-text row in the layout the constructor prepares, replacing it on each render,
 * which the watched update state triggers.
 */
#include "app/screens/settings/update_tile.h"

#include <QVBoxLayout>

#include "app/providers/update_provider.h"
#include "app/screens/settings/settings_rows.h"
#include "app/providers/l10n_source.h"
#include "runtime/providers/consumer.h"
#include "runtime/ui/edge_to_edge.h"

namespace wendrake {

UpdateTile::UpdateTile(QWidget* parent) : ScopedView(parent) {
  setObjectName(QStringLiteral("settingsUpdateTile"));
  layout_ = edgeColumn(this);
  bindScope();
}

void UpdateTile::render(Consumer& c) {
  (void)c.watch(updateProvider);
  auto* row = new SettingsBaseRow(
      {.icon = Glyph::checkCircle,
       .title = dlString(c, QStringLiteral("settingsUpdateTitle"), QStringLiteral("Update")),
       .subtitle = dlString(c, QStringLiteral("settingsUpdateUpToDate"), QStringLiteral("Up to date (via hub)"))});
  // Caps the subtitle at three lines plus 2 pixels: a line spacing of 16 gives 50.
  row->subtitleLabel()->setMaximumHeight(row->subtitleLabel()->fontMetrics().lineSpacing() * 3 + 2);
  // Null on the first render, where the delete does nothing.
  delete row_;
  row_ = row;
  layout_->addWidget(row);
}

}  // namespace wendrake
