// The control sheet: how this client reaches the pane, the fleet's daemons, route
// diagnostics and the terminal options, drawn from a snapshot read when the sheet
// opens.
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/components/layout_emptying.h"
#include "app/models/connection.h"
#include "app/models/hub_tree.h"
#include "app/navigation/wendrake_location.h"
#include "app/providers/connections_provider.h"
#include "app/providers/current_pane_set_provider.h"
#include "app/providers/daemon_topology_provider.h"
#include "app/providers/hub_provider.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/navigation_history_provider.h"
#include "app/providers/session_capabilities_provider.h"
#include "app/providers/split_view_settings_provider.h"
#include "app/providers/theme_provider.h"
#include "app/screens/terminal/terminal_chrome_sheets.h"
#include "app/screens/terminal/terminal_control_sheet_model.h"
#include "app/screens/terminal/terminal_topology_panel.h"
#include "app/screens/terminal/terminal_screen_state.h"
#include "app/screens/terminal/terminal_scroll_sync.h"
#include "app/services/route/daemon_route_history.h"
#include "app/services/route/daemon_topology_state.h"
#include "app/providers/l10n_source.h"
#include "app/services/session/current_pane_set.h"
#include "runtime/async/spawn.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/fonts.h"
#include "runtime/ui/navigator.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {

namespace terminal_control_detail {

// The bold flag goes onto a copy of the label's own font, so family and size stay as the label had
// them.
QLabel* sectionTitle(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  QFont f = l->font();
  f.setBold(true);
  l->setFont(f);
  return l;
}

QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

}  // namespace terminal_control_detail


// Builds the whole sheet before showing it, so the panel and option rows hold the values of this
// moment and do not follow later changes. Without a usable screen or an overlay host it returns
// with nothing shown. The latency is only passed through to the route panel.
void TerminalChromeSheets::_showControlSheet(qint64 latency) {
  if (!s_._refUsable()) return;
  OverlayHost* host = OverlayHost::of(&s_.screen_);
  if (!host) return;
  auto* sheet = new QWidget;
  sheet->setObjectName(QStringLiteral("terminal-control-sheet"));
  auto* column = new QVBoxLayout(sheet);
  column->setContentsMargins(12, 6, 12, 12);
  auto* handle = new QFrame(sheet);
  handle->setFixedSize(36, 4);
  handle->setStyleSheet(QStringLiteral("background: palette(mid); border-radius: 2px;"));
  column->addWidget(handle, 0, Qt::AlignHCenter);
  auto* scroll = edgeScrollArea(sheet);
  // One surface and one text colour for the whole scrolled body, whatever the overlay's look.
  scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  scroll->viewport()->setAutoFillBackground(false);
  // The sheet is handed along so that option rows can close it. The content itself comes back
  // without a parent.
  QWidget* content = _controlSheetContent(latency, sheet);
  content->setObjectName(QStringLiteral("control-sheet-content"));
  // The background is tied to the object name, so it paints this one widget and does not cascade
  // to its children, while the QLabel rule reaches every label below it.
  content->setStyleSheet(QStringLiteral("#control-sheet-content { background: palette(window); }"
                                        " QLabel { color: palette(window-text); }"));
  // The scroll area takes ownership of the content here, which ties its lifetime to the sheet.
  scroll->setWidget(content);
  column->addWidget(scroll, 1);
  // The cap leaves part of the screen visible above the sheet: a window 800 pixels high allows at
  // most 680. A height of zero sets no cap, since a maximum of zero would collapse the sheet.
  const QSize window = s_.screen_.window() ? s_.screen_.window()->size() : QSize(0, 0);
  if (window.height() > 0) sheet->setMaximumHeight(static_cast<int>(window.height() * 0.85));
  Future<QVariant> closed = host->showModalBottomSheet(sheet, SheetOptions{});
  // This can run long after the call that opened the sheet, so the token, captured by value, is
  // tested before anything is reached through this object. The closing is counted only when the
  // screen is still mounted and has a stage.
  closed.whenComplete([this, alive = alive_.token()] {
    // The stage's scroll-to-bottom button shows once after the sheet, however it closed.
    if (!alive || !s_.mounted() || !s_.stage_) return;
    ++controlSheetClosings;
    s_.scrollSync().showScrollToBottomButton();
  });
}

// Reads each provider once, copies the results into the panel inputs, and returns a widget without
// a parent that the caller must place. The option rows follow the panel, split off by a divider.
QWidget* TerminalChromeSheets::_controlSheetContent(qint64 latency, QWidget* sheet) {
  ProviderContainer& container = c();
  const SessionState session = container.read(terminalPollingSessionPortProvider)->sessionState();
  const ConnectionsNotifier& connections = container.read(connectionsProvider);
  // Stays empty when the session has no connection id. The panel then gets no saved name, and the
  // daemon list gets a null session connection.
  const std::optional<Connection> sessionConnection =
      session.connectionId ? connections.getById(*session.connectionId) : std::nullopt;
  const HubState& hub = container.state(hubProvider);
  const QString hubUrl = container.read(hubUrlProvider);
  const DaemonTopologyState& topology = container.read(daemonTopologyProvider);
  const QList<Connection> saved = connections.state().connections;
  const DaemonRouteHistoryState::Entries history =
      container.state(daemonRouteHistoryProvider).entriesFor(session.connectionId);
  const SessionCapabilities caps = container.read(sessionCapabilitiesProvider);
  const CurrentPaneSet& paneSet = container.state(currentPaneSetProvider);
  // Stays empty when no pane has focus, which the daemon list reads as no focused connection.
  QString focusedConnectionId;
  if (const std::optional<PaneAddress> focused = paneSet.focusedAddress()) focusedConnectionId = focused->connectionId();
  // A set, because several panes may share a connection: three panes on two connections give two
  // ids.
  std::set<QString> shown;
  for (const PaneAddress& a : paneSet.panes) shown.insert(a.connectionId());
  // Connections whose daemon is marked as not answering. They override a hub report that still
  // calls the machine up or reachable.
  std::set<QString> silent;
  for (const auto& [id, machine] : container.state(meshStateProvider).machines)
    if (machine.daemonNotAnswering) silent.insert(id);

  TopologyPanelInputs panel;
  panel.diagram = connectionDiagramNodes(caps, session, topology);
  panel.topology = topology;
  if (sessionConnection) panel.savedConnectionName = sessionConnection->name;
  // The pointers refer to locals and provider state and are needed only during this call, as the
  // returned nodes hold their own values. A hub without a tree snapshot gives an empty daemon
  // list.
  panel.daemons = meshDaemonNodes(sessionConnection ? &*sessionConnection : nullptr, saved, focusedConnectionId,
                                  topology, hub.treeSnapshot ? &*hub.treeSnapshot : nullptr, shown, silent);
  panel.hubLabel = controlSheetHubLabel(hubUrl);
  panel.hubHealthy = hub.phase == HubPhase::protocolHealthy;
  panel.latencyMs = static_cast<int>(latency);
  panel.history = history;
  // The version is shown only for a healthy hub, so an older value does not appear beside a hub
  // that is down. Version 1.4.0 with build number 27 reads "1.4.0 · build 27".
  if (panel.hubHealthy && hub.appVersion)
    panel.hubVersion = hub.appVersion->version + QStringLiteral(" · build ") + QString::number(hub.appVersion->buildNumber);
  const ThemeData theme = container.read(appThemeProvider);
  panel.text = theme.textColor;
  panel.muted = theme.mutedText;
  panel.isDark = theme.isDark();
  // Holds the container by reference, so the container must outlive whatever keeps this function.
  panel.lookup = [&container](const QString& key, const QString& fallback) { return dlString(container, key, fallback); };
  // The retry button can be pressed at any time while the sheet is open, so both the token and the
  // mounted state are tested at the press and not at build time.
  panel.onRetry = [this, alive = alive_.token()] {
    if (alive && s_.mounted()) spawn(s_._retryDaemonTerminal(QStringLiteral("control-sheet-retry")), "terminal.retry");
  };

  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("control-sheet-content"));
  auto* column = edgeColumn(content);
  column->addWidget(buildTopologyPanel(panel, content));

  column->addWidget(terminal_control_detail::divider(content));
  column->addWidget(_terminalOptionsContent(sheet));
  // Takes up spare height, so the rows stay together at the top when the sheet is taller than they
  // are.
  column->addStretch(1);
  return content;
}

// Makes one flat button of two text lines, with a tick after the subtitle when checked. A disabled
// button emits no click, so passing false for enabled also keeps onTap from running.
QWidget* TerminalChromeSheets::_controlSheetOptionRow(QWidget* parent, const QString& objectName, const QString& title,
                                                      const QString& subtitle, bool enabled, bool checked,
                                                      std::function<void()> onTap) {
  auto* button = new QPushButton(parent);
  button->setObjectName(objectName);
  button->setFlat(true);
  button->setEnabled(enabled);
  button->setText(title + QStringLiteral("\n") + subtitle + (checked ? QStringLiteral("   ✓") : QString()));
  button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 4px; }"));
  // Keeps the choice readable as a property, without searching the button text for the tick.
  button->setProperty("checkedChoice", checked);
  // The button is sender and context at once, so the connection and the copied callback go when it
  // does. An empty callback makes no connection.
  if (onTap) QObject::connect(button, &QPushButton::clicked, button, [onTap] { onTap(); });
  return button;
}

// Serves both the first build and the redraw after a choice. It reads the setting afresh each
// time, which is how the tick moves to the new row.
void TerminalChromeSheets::_fillSplitViewGroup(QWidget* group) {
  // A widget holds only one layout, so the old one must be gone before the new column is
  // installed. Its widgets are deleted later and not at once, because the button whose click led
  // here may still be handling its signal.
  QLayout* old = group->layout();
  if (old) {
    emptyLayout(old, LeavingWidgets::deletedLater);
    delete old;
  }
  auto* v = edgeColumn(group);
  v->addWidget(terminal_control_detail::sectionTitle(QStringLiteral("Split view"), group));
  // The tick needs an exact match with 1, 2 or 4; an effective limit of 3 would leave all three
  // rows unticked.
  const int current = c().state(splitViewSettingsProvider).effectiveMaxPanes(DeviceClass::desktop);
  struct Choice {
    int panes;
    const char* title;
    const char* subtitle;
  };
  static const Choice kChoices[] = {{1, "▢ Single", "One work item fills the view"},
                                    {2, "◫ Split", "Two work items share the view"},
                                    {4, "▦ Grid", "Up to a 2×2 grid of work items"}};
  for (const Choice& choice : kChoices) {
    const int panes = choice.panes;
    // Turns null if the group is destroyed while the choice is still being saved.
    QPointer<QWidget> target = group;
    v->addWidget(_controlSheetOptionRow(group, QStringLiteral("split-view-%1").arg(panes),
                                        QString::fromUtf8(choice.title), QString::fromUtf8(choice.subtitle), true,
                                        panes == current, [this, panes, target] {
                                          spawn(_setSplitView(panes, target), "terminal.split_view");
                                        }));
  }
  v->addWidget(terminal_control_detail::divider(group));
}

// Works in a fixed order: store the limit, let the workspace adjust to it, then redraw the rows
// from the stored value. The token is taken before the first wait and tested after each one, since
// this object may be destroyed while the task is suspended.
QCoro::Task<void> TerminalChromeSheets::_setSplitView(int maxPanes, QPointer<QWidget> group) {
  const AliveToken alive = alive_.token();
  std::optional<int> value = maxPanes;
  auto writing = c().read(splitViewSettingsProvider).setMaxPanes(value);
  co_await std::move(writing);
  if (!alive) co_return;
  // The hook is optional; without it the limit is stored and the rows are redrawn all the same.
  if (seams().workspaceCapacityChanged) {
    auto changing = seams().workspaceCapacityChanged(maxPanes);
    co_await std::move(changing);
    if (!alive) co_return;
  }
  // A sheet closed during the waits leaves no group to redraw, but the new limit is already stored
  // by then.
  if (group) _fillSplitViewGroup(group);
}

// Builds the rows below the panel and returns them without a parent. Each action tests the token
// first and reaches the sheet through a guarded pointer, because either may be gone by the time of
// the tap.
QWidget* TerminalChromeSheets::_terminalOptionsContent(QWidget* sheet) {
  auto* options = new QWidget;
  options->setObjectName(QStringLiteral("terminal-options"));
  auto* v = edgeColumn(options);
  auto* split = new QWidget(options);
  split->setObjectName(QStringLiteral("split-view-options"));
  _fillSplitViewGroup(split);
  v->addWidget(split);
  QPointer<QWidget> sheetRef = sheet;
  AliveToken alive = alive_.token();
  v->addWidget(_controlSheetOptionRow(options, QStringLiteral("option-reset-zoom"), QStringLiteral("⊖ Reset Zoom"),
                                      QStringLiteral("Snap work item back to 80 columns"), true, false,
                                      [this, alive, sheetRef] {
                                        if (!alive) return;
                                        if (seams().resetTextViewZoom) seams().resetTextViewZoom(s_);
                                        // The scale must be back at 1.0 before the rebuild, which
                                        // would otherwise draw with the old zoom.
                                        s_._zoomScale = 1.0;
                                        s_._rebuild();
                                        scheduleContextRows();
                                        if (sheetRef) OverlayHost::close(sheetRef);
                                      }));
  // Fixes the row's subtitle and whether it can be pressed at build time.
  const bool leased = s_._viewportLeasePaneId.has_value();
  v->addWidget(_controlSheetOptionRow(
      options, QStringLiteral("option-release-layout"), QStringLiteral("⟲ Release Desktop Layout"),
      leased ? QStringLiteral("Restore the work item layout you had before mobile")
             : QStringLiteral("No layout changes to restore yet"),
      leased, false, [this, alive, sheetRef] {
        // The lease is tested again at the tap, as it may have ended while the sheet was open.
        if (!alive || !s_._viewportLeasePaneId) return;
        OverlayHost* host = OverlayHost::of(&s_.screen_);
        if (sheetRef) OverlayHost::close(sheetRef);
        spawn(s_._releaseViewportLease(QStringLiteral("manual-release")), "terminal.manual_release");
        // Without an overlay host only the message is dropped; the release has already been
        // started.
        if (host) {
          SnackBar bar;
          bar.text = dlString(c(), QStringLiteral("desktopLayoutRestored"), QStringLiteral("Desktop layout restored"));
          bar.duration = Millis(2000);
          (void)host->snackBars().show(bar);
        }
      }));
  v->addWidget(terminal_control_detail::divider(options));
  v->addWidget(_controlSheetOptionRow(options, QStringLiteral("option-settings"), QStringLiteral("⚙ Settings"),
                                      QStringLiteral("Font, theme, and other options"), true, false,
                                      [this, alive, sheetRef] {
                                        if (!alive) return;
                                        // The sheet closes before the page is pushed, so it does
                                        // not stay open over the settings.
                                        if (sheetRef) OverlayHost::close(sheetRef);
                                        c().read(navigationHistoryProvider)
                                            .recordVisit(SettingsLocation{}, QStringLiteral("Settings"),
                                                         QStringLiteral("Font, theme, and app options"));
                                        Navigator* nav = Navigator::of(&s_.screen_);
                                        // Without the hook there is no page and nothing is pushed,
                                        // though the visit is already in the history.
                                        QWidget* page = seams().settingsScreen ? seams().settingsScreen() : nullptr;
                                        if (nav && page) (void)nav->push(page, QStringLiteral("settings"));
                                      }));
  return options;
}

}  // namespace wendrake
