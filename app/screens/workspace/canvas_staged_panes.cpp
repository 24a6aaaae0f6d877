// The canvas host's live panes: the demands it declares to the canvas's tile
// registry on every build, the pane it builds for each staged slot (the front one an
// embedded terminal, the others observer tiles) and the pane set and covering pane it
// publishes after the frame.
//
// The daemon shared secret goes only into the registry's controllers (through the
// registry provider) and into tiles; never into a demand, the stage probe or a note.

#include <algorithm>
#include <cmath>

#include <QLabel>
#include <QVBoxLayout>

#include "app/components/terminal_tile/terminal_tile.h"
#include "app/models/connections_state.h"
#include "app/providers/canvas_workspace_provider.h"
#include "app/providers/closing_panes_provider.h"
#include "app/providers/connections_provider.h"
#include "app/providers/current_pane_set_provider.h"
#include "app/providers/fleet_view_providers.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/pane_connection_registry_provider.h"
#include "app/providers/pane_focus_provider.h"
#include "app/providers/pane_guest_rows_provider.h"
#include "app/providers/settings_provider.h"
#include "app/screens/terminal/pane_switch/host_owns_pane_geometry.h"
#include "app/screens/terminal/terminal_screen.h"
#include "app/screens/workspace/canvas_workspace_body.h"
#include "app/services/canvas/canvas_stage_notifier.h"
#include "app/providers/daemon_tile_connector_provider.h"
#include "app/services/daemon/daemon_tile_controller.h"
#include "app/services/daemon/pane_connection_registry.h"
#include "app/services/diagnostics/canvas_stage_probe.h"
#include "app/services/diagnostics/layout_jitter_log.h"
#include "app/services/session/current_pane_set.h"
#include "app/services/session/pane_focus.h"
#include "app/services/terminal/terminal_cell_metrics.h"
#include "runtime/json/json.h"
#include "runtime/providers/consumer.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/frame_scheduler.h"

namespace wendrake {

namespace {

constexpr double kPaneReservedHeight = 30;

const CanvasItem* itemById(const QList<CanvasItem>& items, const QString& id) {
  for (const CanvasItem& item : items) {
    if (item.id == id) return &item;
  }
  return nullptr;
}

// The embedded terminal of the front pane, under the host's pane geometry.
class CanvasFrontPane : public QWidget {
 public:
  CanvasFrontPane(TerminalScreenParams params, const HostPaneGeometry& geometry) {
    scope_ = new HostOwnsPaneGeometry(this, geometry);
    auto* column = edgeColumn(this);
    screen_ = new TerminalScreen(std::move(params), this);
    column->addWidget(screen_);
  }
  void setGeometryOf(const HostPaneGeometry& geometry) { scope_->update(geometry); }
  // A kept screen follows the front: only the front pane is presented and takes keys.
  void setHostFocused(bool focused) {
    if (screen_->params().hostFocused == focused) return;
    TerminalScreenParams next = screen_->params();
    next.hostFocused = focused;
    screen_->updateParams(std::move(next));
  }
  TerminalScreen* screen() const { return screen_; }

 private:
  HostOwnsPaneGeometry* scope_ = nullptr;
  TerminalScreen* screen_ = nullptr;
};

}  // namespace

void CanvasWorkspaceBody::declarePanes(const CanvasStageState& stage, QSizeF screen) {
  ProviderContainer& c = *container_;
  // Under a pushed page (the pane grid and its wall) the canvas holds no tile
  // connections: they would keep the panes at the canvas's sizes against the
  // surface in view.
  if (readRouteIsCurrent() == false) {
    c.read(canvasPaneRegistryProvider)->declare({}, canvasCapacityFor(screen));
    return;
  }
  const AppSettings& settings = c.state(settingsProvider);
  const TerminalCellMetrics metrics = TerminalCellMetrics::of(settings.fontFamily, settings.fontSize);
  const QList<Connection>& connections = c.state(connectionsProvider).connections;
  const auto& reported = c.state(paneGuestRowsProvider);
  const CanvasDemandPlan plan =
      planCanvasDemands(geometry_, stage, connections, slotSizes_, metrics.cellWidth, metrics.rowHeight,
                        [&reported](const QString& key) -> std::optional<int> {
                          const auto rows = reported.find(key);
                          return rows != reported.end() ? std::optional<int>(*rows) : std::nullopt;
                        });
  const QString& note = plan.note;
  std::vector<PaneDemand> demands;
  Json records = Json::array();
  for (const CanvasDemandPlanRow& row : plan.rows) {
    Json record = Json::object();
    record["id"] = json::toStd(row.id);
    if (!row.skipped.isEmpty()) {
      record["skipped"] = json::toStd(row.skipped);
      records.push_back(std::move(record));
      continue;
    }
    const Connection* connection = row.connection;
    PaneDemand d;
    d.key = row.key;
    d.connectionId = row.connectionId;
    d.sessionName = QString();
    d.windowIndex = 0;
    d.paneId = row.paneId;
    d.cols = row.cols;
    d.rows = row.rows;
    if (connection->directDaemonWsUrl && !connection->directDaemonWsUrl->isEmpty()) {
      if (auto host = urlHost(*connection->directDaemonWsUrl); host && !host->isEmpty()) d.directHost = host;
    }
    if (connection->daemonPort) d.directPort = static_cast<int>(*connection->daemonPort);
    d.routeConnector = buildDaemonTileConnector(c, *connection);
    record["pane"] = json::toStd(d.paneId);
    record["conn"] = json::toStd(d.connectionId);
    record["cols"] = d.cols;
    record["rows"] = d.rows;
    records.push_back(std::move(record));
    demands.push_back(std::move(d));
  }
  std::shared_ptr<PaneConnectionRegistry> registry = c.read(canvasPaneRegistryProvider);
  registry->declare(demands, canvasCapacityFor(screen));
  CanvasStageProbe::instance().record(records, registry->liveKeys(), note);
  QString value = note;
  for (const PaneDemand& d : demands) {
    value += u' ' + d.paneId + u':' + QString::number(d.cols) + u'x' + QString::number(d.rows);
  }
  LayoutJitterLog::instance().note(QStringLiteral("canvas.declare"), value);
}

namespace {

// What an observer tile shows of its pane beside the screen: the hub's projection
// and whether its work item is being closed.
void observedPaneState(ProviderContainer& c, const Connection& connection, const std::optional<QString>& paneId,
                       TerminalTileInputs& in) {
  const MachineState* machineState = c.state(meshStateProvider).machine(connection.id);
  const PaneStateProjection* projection =
      machineState && paneId ? machineState->hubData.briefings.find(*paneId) : nullptr;
  in.projection = projection ? std::optional<PaneStateProjection>(*projection) : std::nullopt;
  in.primaryLanguage = c.read(paneViewLanguagesProvider).primary;
  in.closing = c.read(paneClosingViewProvider)
                   .isClosing(paneId, {connection.id, connection.name,
                                       projection ? std::optional<QString>(projection->node) : std::nullopt});
}

}  // namespace

void CanvasWorkspaceBody::refreshObserverTiles() {
  if (!container_) return;
  ProviderContainer& c = *container_;
  const QList<Connection>& connections = c.state(connectionsProvider).connections;
  for (auto it = panes_.cbegin(); it != panes_.cend(); ++it) {
    auto* tile = qobject_cast<TerminalTile*>(it.value().data());
    if (!tile || !it.key().startsWith(QStringLiteral("canvas-observer-"))) continue;
    const auto connection = std::find_if(connections.begin(), connections.end(), [&](const Connection& each) {
      return each.id == tile->inputs().slot.connectionId;
    });
    if (connection == connections.end()) continue;
    TerminalTileInputs next = tile->inputs();
    observedPaneState(c, *connection, next.slot.paneId, next);
    if (next.closing != tile->inputs().closing || next.projection != tile->inputs().projection ||
        next.primaryLanguage != tile->inputs().primaryLanguage)
      tile->setInputs(std::move(next));
  }
}

QWidget* CanvasWorkspaceBody::pane(const CanvasItem& item, bool front, QSizeF slot) {
  if (!container_ || !item.machine) return nullptr;
  ProviderContainer& c = *container_;
  if (slot.width() > 0 && slot.height() > 0 && slotSizes_.value(item.id) != slot) {
    LayoutJitterLog::instance().note(QStringLiteral("canvas.slot.") + item.id,
                                     QString::number(slot.width(), 'f', 1) + u'x' +
                                         QString::number(slot.height(), 'f', 1));
    slotSizes_.insert(item.id, slot);
    QPointer<CanvasWorkspaceBody> self(this);
    FrameScheduler::instance().addPostFrameCallback([self] {
      if (self) self->rebuild();
    });
  }
  const Connection* connection = connectionForNode(c.state(connectionsProvider).connections, *item.machine);
  if (!connection) {
    const QString key = QStringLiteral("canvas-missing-") + item.id;
    if (QWidget* kept = panes_.value(key)) return kept;
    auto* label = new QLabel(*item.machine + QStringLiteral(" is not connected on this device"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setContentsMargins(16, 16, 16, 16);
    panes_.insert(key, label);
    return label;
  }
  const QString paneKey = item.paneId ? PaneGuestRows::paneKey(connection->id, *item.paneId) : QString();
  std::shared_ptr<PaneConnectionRegistry> registry = c.read(canvasPaneRegistryProvider);
  std::shared_ptr<DaemonTileController> controller = item.paneId ? registry->shared(paneKey) : nullptr;
  const AppSettings& settings = c.state(settingsProvider);
  const TerminalCellMetrics metrics = TerminalCellMetrics::of(settings.fontFamily, settings.fontSize);

  if (front || !controller) {
    HostPaneGeometry geometry;
    // A slot not laid out yet has no size to give the pane: the screen waits for one
    // rather than fitting the pane to none.
    geometry.phase = WallGeometryPhase::connecting;
    if (slot.width() > 0 && slot.height() > 0) {
      geometry.cols = canvasColumnsFor(slot.width(), metrics.cellWidth);
      const auto& reported = c.state(paneGuestRowsProvider);
      const auto rows = item.paneId ? reported.find(paneKey) : reported.end();
      geometry.rows =
          PaneGuestRows::paneRowsFor(rows != reported.end() ? std::optional<int>(*rows) : std::nullopt,
                                     kPaneReservedHeight, metrics.rowHeight, slot.height());
      geometry.phase = WallGeometryPhase::applied;
    }
    geometry.generation = 0;
    geometry.reportsGuestRows = true;
    // Every project keeps its front pane's screen; only the current project's takes
    // the keyboard, so keys never go to a screen of a project the user left.
    const CanvasStageState& stage = c.state(canvasStageProvider);
    const CanvasItem* current = stage.currentId ? itemById(geometry_, *stage.currentId) : nullptr;
    const bool keys = front && (!current || current->project == item.project);
    const QString key = QStringLiteral("canvas-pane-") + item.id;
    if (auto* kept = static_cast<CanvasFrontPane*>(panes_.value(key).data())) {
      kept->setGeometryOf(geometry);
      kept->setHostFocused(keys);
      return kept;
    }
    TerminalScreenParams params;
    params.connectionId = connection->id;
    params.lastPaneId = item.paneId;
    // The pane's own session and window: without them the screen would open the
    // machine's current session rather than this pane.
    if (auto address = memo_.addresses.constFind(item.id); address != memo_.addresses.cend()) {
      params.sessionName = address->session;
      params.lastWindowIndex = address->window;
    }
    params.embedded = true;
    params.hostManagedGeometry = true;
    params.hostFocused = keys;
    params.headerPlacement = PaneHeaderPlacement::inlineHeader;
    params.warmHandoff = false;
    auto* widget = new CanvasFrontPane(std::move(params), geometry);
    widget->setObjectName(key);
    panes_.insert(key, widget);
    return widget;
  }

  TerminalTileInputs in;
  in.sharedSecret = c.read(daemonSharedSecretProvider);
  in.slot.connectionId = connection->id;
  // The header names the pane's own session; the registry's controller, not the
  // slot, decides what the tile connects to.
  const auto address = memo_.addresses.constFind(item.id);
  in.slot.sessionName = address != memo_.addresses.cend() ? address->session : QString();
  in.slot.windowIndex = 0;
  in.slot.paneId = item.paneId;
  in.hot = false;
  in.focused = false;
  in.hostLabel = connection->name;
  observedPaneState(c, *connection, item.paneId, in);
  QPointer<CanvasWorkspaceBody> self(this);
  in.onTap = [self, project = item.project, id = item.id] {
    if (self && self->container_) self->container_->read(canvasStageProvider).focus(project, id);
  };
  in.pileDepth = 1;
  in.controller = controller;
  in.cellWidth = 8.4;
  in.cellHeight = 17;
  const QString key = QStringLiteral("canvas-observer-") + item.id;
  if (auto* kept = static_cast<TerminalTile*>(panes_.value(key).data())) {
    kept->setInputs(std::move(in));
    return kept;
  }
  auto* tile = new TerminalTile(std::move(in));
  tile->setObjectName(key);
  panes_.insert(key, tile);
  return tile;
}

void CanvasWorkspaceBody::publish(QList<CanvasItem> items, CanvasStageState stage) {
  if (!container_ || !stage.space) return;
  ProviderContainer& c = *container_;
  const QStringList staged = stage.stageOf(*stage.space);
  const std::optional<QString> covering = coveringPaneOf(staged, stage.currentId);
  const QList<Connection>& connections = c.state(connectionsProvider).connections;
  std::vector<PaneAddress> addresses;
  std::optional<PaneRef> cover;
  for (const QString& id : staged) {
    const CanvasItem* item = itemById(items, id);
    if (!item || !item->machine || !item->paneId) continue;
    const Connection* connection = connectionForNode(connections, *item->machine);
    if (!connection) continue;
    PaneAddress address{PaneRef{connection->id, *item->paneId}, QString(), 0};
    if (covering && *covering == id) cover = address.ref;
    addresses.push_back(std::move(address));
  }
  if (addresses.empty()) return;
  if (!cover) cover = addresses.back().ref;
  // Only while the canvas is in view: the wall publishes its own set over it.
  syncPresentation();
  if (!isPresentationActive()) return;
  c.read(currentPaneSetProvider).replace(addresses, CurrentPaneSetSource::tiles, cover);
  const bool fresh = !lastCover_ || *lastCover_ != *cover;
  lastCover_ = cover;
  if (fresh) c.read(paneFocusProvider).focus(QStringLiteral("canvas-cover"), cover->connection, cover->pane);
}

}  // namespace wendrake
