/*
 * Lists the panes a wall slot can be given and converts between the forms a choice takes.
 * wallPanePicks gathers the choices, buildPanePickSheet shows them and answers with an index, and
 * that index has meaning only against the same, unchanged vector. wallKeyForPick makes the chosen
 * pick a key, which wallOpenOptions turns into options for opening the pane.
 */
#include "app/screens/command_grid/wall_pane_picker.h"

#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/screens/command_grid/machine_entries.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {

std::vector<SlotPick> wallPanePicks(const MeshState& mesh, const QList<Connection>& saved,
                                    const AsyncValue<std::optional<AccountInfo>>& account) {
  std::vector<SlotPick> out;
  for (const Connection& connection : accountScopedConnections(saved, account)) {
    const MachineState* machine = mesh.machine(connection.id);
    // A saved machine without a state in the mesh has no panes to offer.
    if (!machine) continue;
    for (const MeshPane& pane : machine->allPanes()) {
      out.push_back({connection, pane.session.name, pane.window.index, pane.pane.id,
                     connection.name + QStringLiteral(" · ") + pane.session.name + QStringLiteral(" (") +
                         pane.pane.id + QLatin1Char(')')});
    }
  }
  return out;
}

WorkspacePaneKey wallKeyForPick(const SlotPick& pick) {
  return {pick.connection.id, pick.sessionName, pick.windowIndex, pick.paneId};
}

std::optional<PaneOpenOptions> wallOpenOptions(const WorkspacePaneKey& key) {
  // The window index is not checked, as 0 is an ordinary value for it. The connection id is
  // required but not carried in the options, so the caller takes it from the key.
  if (key.connectionId.isEmpty() || key.sessionName.isEmpty() || key.paneId.isEmpty()) return std::nullopt;
  PaneOpenOptions options;
  options.sessionName = key.sessionName;
  options.windowIndex = key.windowIndex;
  options.paneId = key.paneId;
  return options;
}

QWidget* buildPanePickSheet(const std::vector<SlotPick>& picks, const QString& emptyText) {
  // Made without a parent, so the caller has to take ownership.
  auto* sheet = new QWidget;
  sheet->setObjectName(QStringLiteral("wall-pane-pick-sheet"));
  auto* column = new QVBoxLayout(sheet);
  if (picks.empty()) {
    column->setContentsMargins(24, 24, 24, 24);
    auto* label = new QLabel(emptyText, sheet);
    label->setObjectName(QStringLiteral("wall-pane-pick-empty"));
    label->setWordWrap(true);
    column->addWidget(label);
    return sheet;
  }
  column->setContentsMargins(0, 8, 0, 8);
  auto* scroll = edgeScrollArea(sheet);
  auto* list = new QWidget;
  auto* rows = new QVBoxLayout(list);
  rows->setContentsMargins(8, 0, 8, 0);
  rows->setSpacing(0);
  for (std::size_t i = 0; i < picks.size(); ++i) {
    auto* row = new QToolButton(list);
    row->setObjectName(QStringLiteral("wall-pane-pick-") + QString::number(i));
    row->setText(picks[i].label);
    row->setAutoRaise(true);
    row->setToolButtonStyle(Qt::ToolButtonTextOnly);
    row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The row and its index are captured by value, so `picks` need not outlive this function.
    QObject::connect(row, &QToolButton::clicked, row, [row, i] { OverlayHost::close(row, QVariant(int(i))); });
    rows->addWidget(row);
  }
  // Takes up spare height, keeping a short list at the top.
  rows->addStretch(1);
  scroll->setWidget(list);
  column->addWidget(scroll);
  return sheet;
}

}  // namespace wendrake
