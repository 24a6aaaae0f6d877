// The wall's chrome and bookkeeping: the capacity it publishes and the 250 ms
// shrink, the focus briefing to the hub, the debug snapshot, the action buttons,
// the history sheet, the empty wall, undo on back, and mounting on the debug bridge.
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/components/glyph.h"
#include "app/models/mesh_state.h"
#include "app/providers/fleet_view_providers.h"
#include "app/providers/hub_provider.h"
#include "app/providers/launcher_keepout_provider.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/pane_focus_provider.h"
#include "app/providers/pane_key_resolver_provider.h"
#include "app/providers/theme_provider.h"
#include "app/providers/wall_debug_provider.h"
#include "app/providers/workspace_provider.h"
#include "app/screens/workspace/pile_fanout_sheet.h"
#include "app/screens/workspace/workspace_wall_parts.h"
#include "app/services/daemon/daemon_tile_controller.h"
#include "app/services/daemon/pane_connection_registry.h"
#include "app/services/hub/pane_key_resolver.h"
#include "app/services/session/pane_focus.h"
#include "app/providers/l10n_source.h"
#include "app/theme/app_theme.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/provider_container.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/frame_scheduler.h"
#include "runtime/ui/navigator.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {

namespace {

constexpr int kActionInset = 12;
constexpr int kActionGap = 8;
constexpr int kActionSize = 36;
constexpr int kHistoryLimit = 50;
constexpr double kHistoryHeightFraction = 0.6;

// The parent widget is also the connection's context, so the action cannot run after the button
// column is gone. The radius is half of the 36 pixel size, 18, which makes the button round.
QToolButton* roundButton(QWidget* parent, const QString& name, const QString& tip, Glyph glyph, const ThemeData& theme,
                         std::function<void()> run) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setToolTip(tip);
  button->setAccessibleName(tip);
  button->setFixedSize(kActionSize, kActionSize);
  button->setIcon(QIcon(glyphPixmap(glyph, theme.colors.onPrimary, 18, parent->devicePixelRatioF())));
  button->setIconSize(QSize(18, 18));
  button->setCursor(Qt::PointingHandCursor);
  button->setStyleSheet(QStringLiteral("QToolButton { border-radius: %1px; background: %2; }")
                            .arg(kActionSize / 2)
                            .arg(theme.colors.primary.name(QColor::HexArgb)));
  QObject::connect(button, &QToolButton::clicked, parent, [run = std::move(run)] { run(); });
  return button;
}

}  // namespace

namespace wall_parts {

// A capacity with room for every slot is applied immediately, while a smaller one has to last for
// the shrink delay, so a resize that passes through a small size does not rearrange the slots. The
// capacity provider gets the measured value without that delay.
void publishCapacity(QWidget* wall, ProviderContainer& c, WorkspaceWall::Impl& impl, const WorkspaceState& workspace,
                     int capacity) {
  QPointer<QWidget> self(wall);
  ProviderContainer* container = &c;
  if (c.state(workspaceWallCapacityProvider) != capacity) {
    // This runs inside render, so the provider is written after the frame and not in the middle of
    // a pass. The wall pointer is checked first, as the wall may be gone by then.
    FrameScheduler::instance().addPostFrameCallback([self, container, capacity] {
      if (self) container->read(workspaceWallCapacityProvider).set(capacity);
    });
  }
  const int slotCount = static_cast<int>(workspace.slotList.size());
  // Example with four slots and an applied capacity of 4: a measured 2 starts the timer, a
  // measured 3 within 250 ms restarts it with 3, and a measured 4 cancels it below. A capacity
  // that is already applied also goes on to the cancel, which drops a shrink pending from another
  // size.
  if (slotCount > 0 && capacity < slotCount && impl.appliedCapacity != capacity) {
    // Only a new measurement restarts the wait; a rebuild at the same size does not.
    if (impl.shrinkTimer.isActive() && impl.pendingShrink == capacity) return;
    impl.pendingShrink = capacity;
    WorkspaceWall::Impl* state = &impl;
    impl.shrinkTimer.start(Millis(WorkspaceWall::kShrinkDelayMs), [self, container, state, capacity] {
      if (!self) return;
      // Recorded before the store is told, so a pass caused by the store change does not start the
      // same wait again.
      state->appliedCapacity = capacity;
      state->pendingShrink.reset();
      spawn(container->read(workspaceProvider).capacityChanged(capacity), "wall.capacity_changed");
    });
    return;
  }
  if (slotCount > 0) {
    // Room for every slot again: a pending shrink is dropped even when the applied
    // capacity never changed in between.
    impl.shrinkTimer.stop();
    impl.pendingShrink.reset();
    impl.appliedCapacity = capacity;
    return;
  }
  if (!impl.appliedCapacity) impl.appliedCapacity = capacity;
}

// More than a read: it also sets impl.focusedPaneKey, the target of the debug bridge's send-text
// handler, so a wall pass that skipped it would leave an old target in place.
WallDebugSnapshot wallDebugSnapshot(ProviderContainer& c, WorkspaceWall::Impl& impl, const Pass& pass) {
  WallDebugSnapshot snapshot;
  snapshot.deviceClass = QStringLiteral("desktop");
  snapshot.wallWidth = pass.width;
  snapshot.wallHeight = pass.height;
  snapshot.capacity = pass.capacity;
  snapshot.n = pass.n;
  snapshot.slotCount = static_cast<int>(pass.workspace.slotList.size());
  snapshot.archiveCount = static_cast<int>(pass.workspace.archive.size());
  snapshot.focusedSlotId = pass.workspace.focusedSlotId;
  snapshot.canUndo = c.read(workspaceProvider).canUndo();
  snapshot.workspaceId = pass.workspace.workspaceId;
  snapshot.workspaceName = pass.workspace.displayName;
  std::optional<QString> focusedKey;
  for (int i = 0; i < pass.workspace.slotList.size(); ++i) {
    const SlotState& slot = pass.workspace.slotList[i];
    const PileEntry* top = slot.top();
    // A slot with an empty pile is left out, but index stays the position in slotList, so the tile
    // indexes can have gaps.
    if (!top) continue;
    const QString key = keyText(top->pane);
    DaemonTileController* controller = (*impl.registry)[key];
    WallDebugTile tile;
    tile.slotId = slot.slotId;
    tile.index = i;
    tile.pinned = slot.pinned;
    tile.depth = slot.depth();
    tile.hot = controller && !top->tombstoned;
    tile.tombstoned = top->tombstoned;
    tile.paneCanonical = key;
    tile.connectionId = top->pane.connectionId;
    tile.sessionName = top->pane.sessionName;
    tile.windowIndex = top->pane.windowIndex;
    tile.paneId = top->pane.paneId;
    const auto geometry = pass.geometries.constFind(slot.slotId);
    if (geometry != pass.geometries.cend()) {
      tile.left = geometry->rect.left;
      tile.top = geometry->rect.top;
      tile.width = geometry->rect.width;
      tile.height = geometry->rect.height;
    }
    // A controller reports the grid it has now; without one the layout's planned grid stands in,
    // if the slot has a tile.
    if (controller) {
      tile.cols = controller->cols();
      tile.rows = controller->rows();
      tile.viewportId = controller->viewportId();
      tile.following = controller->following();
      tile.followingOwner = controller->followingOwner();
      tile.tileState = daemonTileStateText(controller->state());
    } else if (geometry != pass.geometries.cend()) {
      tile.cols = geometry->cols;
      tile.rows = geometry->rows;
    }
    // Text can go only to a focused pane that is live and has a tile. In any other case the key
    // ends up empty and replaces the one from the previous pass.
    if (pass.workspace.focusedSlotId == slot.slotId && !top->tombstoned && geometry != pass.geometries.cend())
      focusedKey = key;
    snapshot.tiles.push_back(std::move(tile));
  }
  impl.focusedPaneKey = focusedKey;
  return snapshot;
}

void publishWallDebug(QWidget* wall, ProviderContainer& c, WorkspaceWall::Impl& impl, const Pass& pass) {
  // The snapshot is built now, which updates the focused pane key at once; only its publishing
  // waits until after the frame.
  WallDebugSnapshot snapshot = wallDebugSnapshot(c, impl, pass);
  QPointer<QWidget> self(wall);
  ProviderContainer* container = &c;
  FrameScheduler::instance().addPostFrameCallback([self, container, snapshot = std::move(snapshot)] {
    if (self) container->read(wallDebugProvider).publish(snapshot);
  });
}

// Tells the hub which pane has the focus, once per change: repeated calls for the same pane stop
// at the first check.
void focusBriefing(ProviderContainer& c, WorkspaceWall::Impl& impl, const WorkspacePaneKey& key) {
  const QString text = key.connectionId + QLatin1Char(':') + key.paneId;
  if (impl.lastFocusBriefing == text) return;
  const std::optional<QString> node = c.read(paneKeyResolverProvider).nodeForConnection(key.connectionId);
  if (!node) return;
  // Recorded only after the node is known, so a call made too early is not remembered as sent and
  // the next one tries again.
  impl.lastFocusBriefing = text;
  c.read(hubProvider).focusPane(*node, key.paneId);
}

void claimPaneFocus(ProviderContainer& c, WorkspaceWall::Impl& impl, const WorkspacePaneKey& key) {
  const QString text = key.canonical();
  if (impl.lastFocusClaim == text) return;
  impl.lastFocusClaim = text;
  // The machine's session attaches its focused pane, and the focused slot's terminal
  // shows and types into the session's pane: without the claim another pane of the
  // same machine, focused elsewhere, would be drawn and typed into here.
  c.read(paneFocusProvider).focus(QStringLiteral("wall-focus"), key.connectionId, key.paneId);
}

void pickAndPush(QWidget* wall, ProviderContainer& c, WorkspaceWall::Impl& impl, int capacity) {
  if (!impl.args.pickPane) return;
  Future<std::optional<WorkspacePaneKey>> picked = impl.args.pickPane();
  // The coroutine takes its values as parameters, not captures: parameters are copied or moved
  // into the coroutine frame, while captures would belong to this temporary lambda and be gone
  // when the coroutine resumes.
  spawn([](QPointer<QWidget> self, ProviderContainer* container, Future<std::optional<WorkspacePaneKey>> picked,
           int capacity) -> QCoro::Task<void> {
    const std::optional<WorkspacePaneKey> key = co_await picked;
    // The wall may have been destroyed while the picker was open, and an empty answer means there
    // is no pane to push.
    if (!self || !key) co_return;
    auto push = container->read(workspaceProvider)
                    .pushPane(DeviceClass::desktop, *key, capacity, [container](const WorkspacePaneKey& k) {
                      return paneNeedsAttention(*container, k);
                    });
    co_await std::move(push);
  }(QPointer<QWidget>(wall), &c, std::move(picked), capacity), "wall.pick_and_push");
}

// Builds the sheet from the history as it is at this moment; an open sheet does not follow later
// changes.
void showHistory(QWidget* wall, ProviderContainer& c, WorkspaceWall::Impl&, int capacity) {
  OverlayHost* overlay = OverlayHost::of(wall);
  if (!overlay) return;
  const QList<PileEntry> history = c.read(workspaceProvider).activeFor().deriveHistory();
  const MeshState fleet = c.state(meshStateProvider);
  const QString language = c.read(paneViewLanguagesProvider).primary;
  const ThemeData& theme = c.read(appThemeProvider);
  auto* sheet = new QWidget;
  sheet->setObjectName(QStringLiteral("workspace-wall-history-sheet"));
  auto* outer = new QVBoxLayout(sheet);
  outer->setContentsMargins(0, 8, 0, 8);
  if (history.isEmpty()) {
    auto* none = new QLabel(dlString(c, QStringLiteral("workspaceWallNoHistoryYet"), QStringLiteral("No history yet.")),
                            sheet);
    none->setObjectName(QStringLiteral("workspace-wall-history-empty"));
    none->setContentsMargins(24, 24, 24, 24);
    outer->addWidget(none);
  } else {
    auto* scroll = edgeScrollArea(sheet);
    auto* inner = new QWidget(scroll);
    auto* list = edgeColumn(inner, 0);
    const LocalMicros now = LocalMicros::now();
    ProviderContainer* container = &c;
    QPointer<QWidget> self(wall);
    for (int i = 0; i < history.size() && i < kHistoryLimit; ++i) {
      const PileEntry& entry = history[i];
      auto* row = new WallTapRow(inner);
      row->setObjectName(QStringLiteral("workspace-wall-history-row-") + QString::number(i));
      auto* line = new QHBoxLayout(row);
      line->setContentsMargins(16, 6, 16, 6);
      line->setSpacing(12);
      auto* icon = new QLabel(row);
      icon->setPixmap(glyphPixmap(entry.tombstoned ? Glyph::cloudOff : Glyph::history, theme.iconColor, 18,
                                  row->devicePixelRatioF()));
      line->addWidget(icon);
      auto* texts = new QVBoxLayout;
      texts->setSpacing(0);
      auto* title = new QLabel(row);
      // The label is created before its text because its own font metrics decide where a title
      // wider than 480 pixels is cut.
      title->setText(title->fontMetrics().elidedText(wallPaneTitle(fleet, entry.pane, language), Qt::ElideRight, 480));
      texts->addWidget(title);
      auto* subtitle = new QLabel(wallMachineText(c, entry.pane.connectionId) + QStringLiteral(" · ") +
                                      relativeTimeLabel(entry.lastFocusedAt, now),
                                  row);
      subtitle->setObjectName(QStringLiteral("workspace-wall-history-subtitle"));
      QPalette muted = subtitle->palette();
      muted.setColor(QPalette::WindowText, theme.mutedText);
      subtitle->setPalette(muted);
      texts->addWidget(subtitle);
      line->addLayout(texts, 1);
      // An ended pane is still listed, with a different icon, but cannot be tapped to reopen it.
      if (!entry.tombstoned) {
        row->setCursor(Qt::PointingHandCursor);
        // Copied, because entry refers into the history list, which is gone once this function
        // returns.
        const WorkspacePaneKey key = entry.pane;
        row->onTap = [sheet, self, container, key, capacity] {
          OverlayHost::close(sheet);
          if (!self) return;
          spawn(container->read(workspaceProvider)
                    .pushPane(DeviceClass::desktop, key, capacity,
                              [container](const WorkspacePaneKey& k) { return paneNeedsAttention(*container, k); }),
                "wall.history_reopen");
        };
      }
      list->addWidget(row);
    }
    list->addStretch(1);
    scroll->setWidget(inner);
    outer->addWidget(scroll);
    const int cap = static_cast<int>(overlay->height() * kHistoryHeightFraction);
    // The height is the content plus 24, limited to 60% of the overlay, and that limit is at least
    // 120. In an overlay 1000 high, content of 300 gives 324 and content of 900 gives 600; an
    // overlay 150 high has a limit of 120, not 90.
    sheet->setFixedHeight(std::min(inner->sizeHint().height() + 24, std::max(cap, 120)));
  }
  applyThemeToTree(sheet, theme);
  (void)overlay->showModalBottomSheet(sheet);
}

// The buttons are rebuilt only when something they were built from changes. Their position is set
// on each call with slots, so a resize at the same capacity just moves them.
void layoutActions(QWidget* wall, ProviderContainer& c, WorkspaceWall::Impl& impl, int capacity, bool hasSlots) {
  const bool canUndo = c.read(workspaceProvider).canUndo();
  const ThemeData& theme = c.read(appThemeProvider);
  // Covers what the buttons bake in: whether undo is offered, the capacity their handlers capture,
  // and the primary color. Any further value built into a button has to be added here, or the old
  // buttons stay.
  const QString signature =
      QStringLiteral("%1|%2|%3|%4").arg(canUndo).arg(hasSlots).arg(capacity).arg(theme.colors.primary.name());
  if (!hasSlots) {
    if (impl.actions) impl.actions->hide();
    return;
  }
  if (signature != impl.actionsSignature || !impl.actions) {
    impl.actionsSignature = signature;
    delete impl.actions;
    impl.actions = new QWidget(wall);
    impl.actions->setObjectName(QStringLiteral("workspace-wall-actions"));
    auto* column = edgeColumn(impl.actions, kActionGap);
    QPointer<QWidget> self(wall);
    ProviderContainer* container = &c;
    WorkspaceWall::Impl* state = &impl;
    if (canUndo) {
      column->addWidget(roundButton(
          impl.actions, QStringLiteral("workspace-wall-undo"),
          dlString(c, QStringLiteral("workspaceWallUndoLastChange"), QStringLiteral("Undo last change")), Glyph::undo,
          theme, [container] { spawn(container->read(workspaceProvider).undo(DeviceClass::desktop), "wall.undo"); }));
    }
    column->addWidget(roundButton(impl.actions, QStringLiteral("workspace-wall-history"),
                                  dlString(c, QStringLiteral("workspaceWallHistory"), QStringLiteral("History")),
                                  Glyph::history, theme, [self, container, state, capacity] {
                                    if (self) showHistory(self, *container, *state, capacity);
                                  }));
    column->addWidget(roundButton(
        impl.actions, QStringLiteral("workspace-wall-add"),
        dlString(c, QStringLiteral("workspaceWallOpenAWorkItem"), QStringLiteral("Open a work item here")), Glyph::add,
        theme, [self, container, state, capacity] {
          if (self) pickAndPush(self, *container, *state, capacity);
        }));
  }
  impl.actions->adjustSize();
  const QSize size = impl.actions->sizeHint();
  // Bottom right: in a wall of 1000 by 700, a hint of 36 by 124 puts the top left corner at 952,
  // 564.
  impl.actions->setGeometry(wall->width() - kActionInset - size.width(), wall->height() - kActionInset - size.height(),
                            size.width(), size.height());
  impl.actions->show();
  impl.actions->raise();
}

// The box is returned without being placed or shown, which is left to render. Render keeps it and
// reuses it on later empty passes.
QWidget* emptyWall(QWidget* wall, ProviderContainer& c, WorkspaceWall::Impl& impl, int capacity) {
  const ThemeData& theme = c.read(appThemeProvider);
  auto* box = new QWidget(wall);
  box->setObjectName(QStringLiteral("workspace-wall-empty"));
  auto* column = new QVBoxLayout(box);
  column->addStretch(1);
  auto* icon = new QLabel(box);
  icon->setPixmap(glyphPixmap(Glyph::mosaic, theme.mutedText, 40, box->devicePixelRatioF()));
  icon->setAlignment(Qt::AlignCenter);
  column->addWidget(icon);
  column->addSpacing(12);
  auto* text = new QLabel(QStringLiteral("No work items in this workspace yet"), box);
  text->setAlignment(Qt::AlignCenter);
  QPalette muted = text->palette();
  muted.setColor(QPalette::WindowText, theme.mutedText);
  text->setPalette(muted);
  column->addWidget(text);
  column->addSpacing(12);
  auto* open = new QPushButton(
      QIcon(glyphPixmap(Glyph::add, theme.colors.onPrimary, 18, box->devicePixelRatioF())),
      dlString(c, QStringLiteral("workspaceWallOpenAWorkItem2"), QStringLiteral("Open a work item")), box);
  open->setObjectName(QStringLiteral("workspace-wall-open"));
  open->setCursor(Qt::PointingHandCursor);
  open->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 18px; padding: 8px 18px; }")
                          .arg(theme.colors.primary.name(QColor::HexArgb), theme.colors.onPrimary.name(QColor::HexArgb)));
  QPointer<QWidget> self(wall);
  ProviderContainer* container = &c;
  WorkspaceWall::Impl* state = &impl;
  QObject::connect(open, &QPushButton::clicked, box, [self, container, state, capacity] {
    // The box outlives resizes, so the capacity it was built with can be out of date. If it was
    // built with 4 and the provider now says 2, the push uses 2; if the provider holds 0, it uses
    // the 4.
    if (self) pickAndPush(self, *container, *state, container->state(workspaceWallCapacityProvider) > 0
                                                        ? container->state(workspaceWallCapacityProvider)
                                                        : capacity);
  });
  column->addWidget(open, 0, Qt::AlignHCenter);
  column->addStretch(1);
  return box;
}

// Called on each render. It walks up from the wall to the widget that is the navigator's current
// page; when there is none yet, nothing is stored and the next pass tries again.
void installBackUndo(QWidget* wall, ProviderContainer& c, WorkspaceWall::Impl& impl) {
  Navigator* navigator = Navigator::of(wall);
  if (!navigator) return;
  QWidget* page = nullptr;
  for (QWidget* w = wall; w; w = w->parentWidget()) {
    if (navigator->isCurrent(w)) {
      page = w;
      break;
    }
  }
  // One guard per page is enough, since the guard asks the notifier for its undo state anew at
  // each back.
  if (!page || page == impl.guardedPage) return;
  impl.guardedPage = page;
  ProviderContainer* container = &c;
  QPointer<QWidget> self(wall);
  // Back with something to undo undoes the last wall change and stays.
  navigator->setPopGuard(page, [self, container]() -> QCoro::Task<bool> {
    if (!self) co_return true;
    WorkspaceNotifier& notifier = container->read(workspaceProvider);
    if (!notifier.canUndo()) co_return true;
    auto undo = notifier.undo(DeviceClass::desktop);
    (void)co_await std::move(undo);
    co_return false;
  });
}

// Reports how far up from the window's bottom edge the wall's visible chrome reaches, or releases
// the keepout when nothing is visible.
void reportLauncherKeepout(QWidget* wall, ProviderContainer& c, WorkspaceWall::Impl& impl) {
  QWidget* window = wall->window();
  if (!wall->isVisible() || !window) {
    releaseLauncherKeepout(impl);
    return;
  }
  double bottom = 0;
  // The masonry stream puts its switcher at the top: only the wall's own count.
  QWidget* switcher = impl.masonry ? nullptr : static_cast<QWidget*>(impl.switcher);
  for (QWidget* chrome : {impl.actions, switcher}) {
    if (!chrome || !chrome->isVisible()) continue;
    const int top = chrome->mapTo(window, QPoint(0, 0)).y();
    // In a window 800 high, actions starting at 664 give 136 and a switcher starting at 752 gives
    // 48; the larger, 136, is reported.
    bottom = std::max(bottom, double(window->height() - top));
  }
  // Kept because releaseLauncherKeepout gets no container and has to reach the same object.
  if (!impl.keepout) impl.keepout = &c.read(launcherKeepoutProvider);
  if (bottom <= 0) {
    releaseLauncherKeepout(impl);
    return;
  }
  // The ownership check matters: if another owner has reported since, the same height must be
  // reported again.
  if (std::abs(bottom - impl.reportedBottom) < 0.5 && impl.keepout->bottomOwner() == &impl) return;
  impl.reportedBottom = bottom;
  impl.keepout->reportBottom(&impl, bottom);
}

// The address of impl is the owner token, the same one reportBottom gets. Clearing reportedBottom
// makes the next report count as a change. Before the first report there is no keepout object and
// nothing to release.
void releaseLauncherKeepout(WorkspaceWall::Impl& impl) {
  impl.reportedBottom = 0;
  if (impl.keepout) impl.keepout->release(&impl);
}

void mount(QWidget* wall, ProviderContainer&, WorkspaceWall::Impl& impl) {
  appWallDebugBridge.mounted = true;
  // Another surface may have moved the focus while the wall was away.
  impl.lastFocusClaim.reset();
  // The handler shares ownership of the registry but has only a raw pointer to the state, so
  // unmount must clear the handler before the state goes.
  std::shared_ptr<PaneConnectionRegistry> registry = impl.registry;
  WorkspaceWall::Impl* state = &impl;
  // The text is terminal input: it is handed on, never logged or kept.
  appWallDebugBridge.installSendText(wall, [registry, state](const QString& text) {
    // The focused pane key is read when text arrives, so the target is the one set by the latest
    // wall pass.
    return sendTextToFocusedTile(*registry, state->focusedPaneKey, text);
  });
}

void unmount(QWidget* wall, WorkspaceWall::Impl& impl) {
  // A wall that was never bound has mounted nothing, so it stops here and leaves the shared debug
  // bridge alone.
  if (!impl.consumer) return;
  appWallDebugBridge.clearSendText(wall);
  appWallDebugBridge.mounted = false;
  impl.shrinkTimer.stop();
  if (impl.guardedPage) {
    // The empty guard takes the place of the wall's own, so a page that outlives the wall does not
    // keep its back handler.
    if (Navigator* navigator = Navigator::of(impl.guardedPage)) navigator->setPopGuard(impl.guardedPage, {});
  }
  // The registry is shared and can outlive the wall, so the wall's demands are withdrawn here.
  if (impl.registry) impl.registry->declare({}, 0);
  releaseLauncherKeepout(impl);
}

}  // namespace wall_parts

}  // namespace wendrake
