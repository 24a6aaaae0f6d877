// The wall's layout pass: capacity, grid, the visible slotViews through the sticky
// wall bridge, and the demands it declares to the wall's tile registry.
//
// Demands carry no secret: the registry's controllers get the deployment's shared
// secret themselves, behind the daemon identity check.
#include "app/providers/closing_panes_provider.h"
#include "app/screens/workspace/workspace_wall.h"

#include <QEvent>
#include <QResizeEvent>

#include "app/components/pane_surface/masonry_stream_view.h"
#include "app/components/pane_surface/pane_surface_profile_switcher.h"
#include "app/models/mesh_state.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/pane_connection_registry_provider.h"
#include "app/providers/pane_guest_rows_provider.h"
#include "app/providers/pane_surface_profile_provider.h"
#include "app/providers/settings_provider.h"
#include "app/providers/split_view_settings_provider.h"
#include "app/providers/theme_provider.h"
#include "app/providers/workspace_provider.h"
#include "app/screens/workspace/workspace_wall_parts.h"
#include "app/providers/daemon_tile_connector_provider.h"
#include "app/services/daemon/daemon_tile_controller.h"
#include "app/services/daemon/pane_connection_registry.h"
#include "app/services/pane_surface/builtin_profiles.h"
#include "app/services/pane_surface/workspace_bridges.h"
#include "app/services/terminal/terminal_cell_metrics.h"
#include "runtime/providers/consumer.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

namespace {

constexpr double kPanePadding = 3.5;
constexpr int kSwitcherInset = 12;

}  // namespace

namespace wall_parts {

// The result points into the caller's list, so it is valid only while that list lives unchanged.
// An unknown id gives null, and demandsFor then skips the pane.
const Connection* machineFor(const QList<Connection>& connections, const QString& connectionId) {
  for (const Connection& c : connections) {
    if (c.id == connectionId) return &c;
  }
  return nullptr;
}

// Demands, registry lookups and the focused pane key all use this one text form; a key spelled
// differently would not find its controller.
QString keyText(const WorkspacePaneKey& key) { return key.canonical(); }

}  // namespace wall_parts

namespace wall {

// Starts from the plain grid for the tile and changes only its row count, and only for the live
// pane on top of the focused slot.
PaneGrid focusedAwareGrid(ProviderContainer& c, const wall_parts::Pass& pass, const TileGeometry& geometry,
                          const WorkspacePaneKey& pane) {
  PaneGrid grid = paneGridFor(pass.cell, geometry, kPanePadding, pass.width, pass.height);
  const std::optional<QString>& focusedSlot = pass.workspace.focusedSlotId;
  const SlotState* slot = focusedSlot ? pass.workspace.slotById(*focusedSlot) : nullptr;
  // No focused slot, an empty pile, another pane or a tombstone all keep the plain grid. The order
  // matters, because the later checks dereference what the earlier ones test.
  if (!slot || !slot->top() || slot->top()->pane != pane || slot->top()->tombstoned) return grid;
  // The focused terminal shows fewer rows than the slot holds (its header and
  // context rows take the rest): the pane gets the rows it measured, never more
  // than the slot's.
  const auto& reported = c.state(paneGuestRowsProvider);
  const auto rows = reported.find(PaneGuestRows::paneKey(pane.connectionId, pane.paneId));
  // With 40 rows in the slot, a report of 33 gives 33, 60 gives 40 and 3 gives 5. No report, or
  // zero, leaves 40.
  if (rows != reported.end() && *rows > 0) grid.rows = std::clamp(*rows, 5, grid.rows);
  return grid;
}

}  // namespace wall

namespace wall_parts {

// Without host routing the answer is the first n slots in store order, or fewer if the workspace
// has fewer. With it, the sticky bridge reconciles the workspace with the pane surface registry
// and chooses the ids instead.
QList<QString> visibleSlots(ProviderContainer& c, WorkspaceWall::Impl&, const WorkspaceState& workspace, int n,
                            int capacity) {
  QList<QString> direct;
  for (int i = 0; i < n && i < workspace.slotList.size(); ++i) direct.push_back(workspace.slotList[i].slotId);
  if (!c.read(wallRouteThroughHostProvider)) return direct;
  const ReconciledSurface surface =
      StickyWallBridge::reconcile(workspace, capacity, *c.read(paneSurfaceRegistryProvider));
  return StickyWallBridge::visibleSlotIds(workspace, n, surface);
}

std::vector<PaneDemand> demandsFor(ProviderContainer& c, const WorkspaceWall::Impl& impl, const Pass& pass) {
  // Geometries are keyed by slot while wallDeclaredPanes returns panes, so this maps a top pane
  // back to its slot. If two slots have the same pane on top, the later slot wins.
  QHash<QString, QString> slotByKey;
  for (const SlotState& slot : pass.workspace.slotList) {
    if (const PileEntry* top = slot.top()) slotByKey.insert(keyText(top->pane), slot.slotId);
  }
  QSet<QString> withTile;
  for (auto it = pass.geometries.cbegin(); it != pass.geometries.cend(); ++it) withTile.insert(it.key());
  std::vector<PaneDemand> demands;
  for (const WorkspacePaneKey& pane : wallDeclaredPanes(pass.n, withTile, pass.workspace.slotList)) {
    const QString key = keyText(pane);
    const auto geometry = pass.geometries.constFind(slotByKey.value(key));
    const Connection* machine = machineFor(impl.args.connections, pane.connectionId);
    // Both are dereferenced below, so a pane with no tile, or whose machine is not among the
    // wall's connections, declares no demand.
    if (geometry == pass.geometries.cend() || !machine) continue;
    const wall::PaneGrid grid = wall::focusedAwareGrid(c, pass, *geometry, pane);
    PaneDemand d;
    d.key = key;
    d.connectionId = pane.connectionId;
    d.sessionName = pane.sessionName;
    d.windowIndex = pane.windowIndex;
    d.paneId = pane.paneId;
    d.cols = grid.cols;
    d.rows = grid.rows;
    // The direct host is set only if the URL is present and yields a non-empty host. The port
    // below does not depend on it and can be set alone.
    if (machine->directDaemonWsUrl && !machine->directDaemonWsUrl->isEmpty()) {
      if (auto host = urlHost(*machine->directDaemonWsUrl); host && !host->isEmpty()) d.directHost = host;
    }
    if (machine->daemonPort) d.directPort = static_cast<int>(*machine->daemonPort);
    d.routeConnector = buildDaemonTileConnector(c, *machine);
    demands.push_back(std::move(d));
  }
  return demands;
}

}  // namespace wall_parts

using namespace wall_parts;

WorkspaceWall::WorkspaceWall(WorkspaceWallArgs args, QWidget* parent) : ScopedView(parent), impl_(std::make_unique<Impl>()) {
  keepOwnLook();
  setObjectName(QStringLiteral("workspace-wall"));
  impl_->args = std::move(args);
  impl_->tiles = new QWidget(this);
  impl_->tiles->setObjectName(QStringLiteral("workspace-wall-tiles"));
  impl_->switcher = new PaneSurfaceProfileSwitcher(this);
}

// The unmount has to run here, while impl_ still exists: handlers registered outside the wall hold
// a raw pointer to it.
WorkspaceWall::~WorkspaceWall() { unmount(this, *impl_); }

int WorkspaceWall::appliedCapacity() const { return impl_->appliedCapacity.value_or(-1); }

int WorkspaceWall::tileCount() const {
  int count = 0;
  for (const auto& slot : impl_->slotViews) count += slot ? 1 : 0;
  return count;
}

int WorkspaceWall::layoutPasses() const { return impl_->layoutPasses; }

// The scope is bound on show, and consumer() can still be null after that, so the keepout is
// reported only with a consumer. Hiding releases the keepout so that an unseen wall reserves no
// space.
bool WorkspaceWall::event(QEvent* e) {
  if (e->type() == QEvent::Show) {
    bindScope();
    if (consumer()) reportLauncherKeepout(this, consumer()->container(), *impl_);
  } else if (e->type() == QEvent::Hide) {
    releaseLauncherKeepout(*impl_);
  }
  return ScopedView::event(e);
}

void WorkspaceWall::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  rerender();
}

void WorkspaceWall::bound(Consumer& c) {
  // Must be set before mount, which copies the registry pointer into the send-text handler.
  impl_->registry = c.container().read(paneConnectionRegistryProvider);
  impl_->consumer = &c;
  mount(this, c.container(), *impl_);
}

void WorkspaceWall::render(Consumer& watch) {
  Impl& impl = *impl_;
  ProviderContainer& c = watch.container();
  const WorkspaceStores& stores = watch.watch(workspaceProvider);
  const AppSettings& settings = watch.watch(settingsProvider);
  const MeshState& fleet = watch.watch(meshStateProvider);
  const QString profile = watch.watch(paneSurfaceProfileProvider);
  const SplitViewSettings& split = watch.watch(splitViewSettingsProvider);
  (void)watch.watch(appThemeProvider);
  (void)watch.watch(paneGuestRowsProvider);
  (void)watch.watch(paneClosingViewProvider);
  const auto found = stores.find(DeviceClass::desktop);
  const WorkspaceState workspace = (found != stores.end() ? found->second : WorkspaceStore::defaultStore()).active();

  installBackUndo(this, c, impl);
  const QRect box = rect();
  if (profile == QLatin1String(kMasonryStreamProfileId)) {
    // The stream replaces the wall: its slots go (the focused terminal with them) and
    // come back new with the wall.
    impl.tiles->hide();
    for (auto& slot : impl.slotViews) {
      if (slot) slot->deleteLater();
    }
    impl.slotViews.clear();
    if (impl.empty) {
      impl.empty->deleteLater();
      impl.empty = nullptr;
    }
    if (impl.actions) impl.actions->hide();
    if (!impl.masonry) {
      impl.masonry = new MasonryStreamView(this);
      impl.masonry->show();
    }
    impl.masonry->setGeometry(box);
    impl.masonry->raise();
    reportLauncherKeepout(this, c, impl);
    return;
  }
  if (impl.masonry) {
    impl.masonry->hide();
    impl.masonry->deleteLater();
    // reportLauncherKeepout reads a null masonry as wall mode, so the pointer is cleared at once
    // and not when the widget is finally destroyed.
    impl.masonry = nullptr;
  }
  impl.tiles->show();
  ++impl.layoutPasses;

  const TerminalCellMetrics metrics = TerminalCellMetrics::of(settings.fontFamily, settings.fontSize);
  Pass pass;
  pass.workspace = workspace;
  pass.cell = {metrics.cellWidth, metrics.rowHeight};
  pass.width = box.width();
  pass.height = box.height();
  // Capacity and grid layout must get the same floors, or the grid could be asked for more tiles
  // than the capacity was worked out for.
  const wall::LayoutFloors floors{.minCols = 80, .minRows = 20, .singleColumn = false};
  const int maxTiles = split.effectiveMaxPanes(DeviceClass::desktop);
  pass.capacity = wall::computeCapacity(pass.cell, floors, maxTiles, pass.width, pass.height);
  publishCapacity(this, c, impl, workspace, pass.capacity);
  impl.tiles->setGeometry(box);

  if (workspace.slotList.isEmpty()) {
    impl.registry->declare({}, pass.capacity);
    for (auto& slot : impl.slotViews) {
      if (slot) slot->deleteLater();
    }
    impl.slotViews.clear();
    if (!impl.empty) impl.empty = emptyWall(this, c, impl, pass.capacity);
    impl.empty->setGeometry(box);
    impl.empty->show();
    impl.empty->raise();
    // Needed with no slots too: building the snapshot clears the focused pane key that the
    // send-text handler uses.
    publishWallDebug(this, c, impl, pass);
    layoutActions(this, c, impl, pass.capacity, false);
  } else {
    if (impl.empty) {
      impl.empty->hide();
      impl.empty->deleteLater();
      impl.empty = nullptr;
    }
    // Five slots with a capacity of 3 give 3 tiles; two slots with a capacity of 6 give 2.
    pass.n = std::clamp(static_cast<int>(workspace.slotList.size()), 1, pass.capacity);
    // The tile ids are later looked up by slot id, so a slot whose id matches no tile id gets
    // neither a view nor a demand.
    for (const wall::TileGeometry& g :
         wall::computeGridLayout(pass.cell, split.fillOrder, floors, pass.n, pass.width, pass.height))
      pass.geometries.insert(g.id, g);
    followMovedPanes(c, fleet, workspace);
    const QList<QString> visible = visibleSlots(c, impl, workspace, pass.n, pass.capacity);
    const std::vector<PaneDemand> demands = demandsFor(c, impl, pass);
    // Comes before watchControllers, which asks the registry for the controllers of these same
    // demands.
    impl.registry->declare(demands, pass.capacity, settings.wallDrivesPaneSize);
    watchControllers(demands);
    QSet<QString> kept;
    for (const QString& slotId : visible) {
      const SlotState* slot = workspace.slotById(slotId);
      const auto geometry = pass.geometries.constFind(slotId);
      if (!slot || !slot->top() || geometry == pass.geometries.cend()) continue;
      maybeCheckTombstone(this, c, impl, fleet, *slot->top());
      // Only the keys of views placed in this pass are kept, and a null result keeps nothing. The
      // sweep below drops all other entries, null ones included.
      if (WallSlot* view = positionedTile(this, c, impl, pass, *slot, *geometry)) kept.insert(view->key());
    }
    for (auto it = impl.slotViews.begin(); it != impl.slotViews.end();) {
      if (!it.value() || !kept.contains(it.key())) {
        if (it.value()) it.value()->deleteLater();
        it = impl.slotViews.erase(it);
      } else {
        ++it;
      }
    }
    publishWallDebug(this, c, impl, pass);
    layoutActions(this, c, impl, pass.capacity, true);
  }
  if (impl.switcher->isVisible() || availableProfiles().size() >= 2) {
    impl.switcher->adjustSize();
    const QSize hint = impl.switcher->sizeHint();
    impl.switcher->setGeometry(kSwitcherInset, height() - kSwitcherInset - hint.height(), hint.width(), hint.height());
    impl.switcher->raise();
  }
  // Comes last because it measures where the actions and the switcher have just been placed.
  reportLauncherKeepout(this, c, impl);
}

void WorkspaceWall::watchControllers(const std::vector<PaneDemand>& demands) {
  Impl& impl = *impl_;
  QSet<QString> wanted;
  QPointer<WorkspaceWall> self(this);
  for (const PaneDemand& d : demands) {
    wanted.insert(d.key);
    std::shared_ptr<DaemonTileController> controller = impl.registry->shared(d.key);
    if (!controller) continue;
    auto& watched = impl.controllerWatch[d.key];
    // The same controller keeps its listener. A new controller under the same key needs its own,
    // as the old listener was added to the old object. The stored reference is weak, so watching
    // does not keep a controller alive.
    if (watched.first.lock() == controller) continue;
    watched.first = controller;
    watched.second = controller->addListener([self] {
      if (!self || self->impl_->relayoutQueued) return;
      self->impl_->relayoutQueued = true;
      // Queued, because a pass run inside the notification could change the listeners of the
      // controller that is still calling them. The flag is cleared before rerender so that a
      // change arriving during the pass can queue another.
      QMetaObject::invokeMethod(self.data(), [self] {
        if (!self) return;
        self->impl_->relayoutQueued = false;
        self->rerender();
      }, Qt::QueuedConnection);
    });
  }
  // Entries for panes no longer demanded go; a demanded pane whose controller is missing for now
  // keeps its entry.
  for (auto it = impl.controllerWatch.begin(); it != impl.controllerWatch.end();) {
    it = wanted.contains(it->first) ? std::next(it) : impl.controllerWatch.erase(it);
  }
}

// The wall comes back without a parent, so the caller must give it one or delete it.
QWidget* makeWorkspaceWall(WorkspaceWallArgs args) { return new WorkspaceWall(std::move(args)); }

}  // namespace wendrake
