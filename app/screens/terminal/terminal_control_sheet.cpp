// The control sheet: how this client reaches the pane, the fleet's daemons, route
// diagnostics and the terminal options. Its sections are plain labelled rows drawn
// from a snapshot read when the sheet opens.
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/models/connection.h"
#include "app/models/hub_tree.h"
#include "app/navigation/wendrake_location.h"
#include "app/providers/connections_provider.h"
#include "app/providers/current_pane_set_provider.h"
#include "app/providers/daemon_topology_provider.h"
#include "app/providers/hub_provider.h"
#include "app/providers/navigation_history_provider.h"
#include "app/providers/session_capabilities_provider.h"
#include "app/providers/split_view_settings_provider.h"
#include "app/screens/terminal/terminal_chrome_sheets.h"
#include "app/screens/terminal/terminal_control_sheet_model.h"
#include "app/screens/terminal/terminal_screen_state.h"
#include "app/screens/terminal/terminal_scroll_sync.h"
#include "app/services/route/daemon_route_history.h"
#include "app/services/route/daemon_topology_state.h"
#include "app/services/session/current_pane_set.h"
#include "runtime/async/spawn.h"
#include "runtime/ui/fonts.h"
#include "runtime/ui/navigator.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {

namespace terminal_control_detail {

QString diagramStatusName(DiagramStatus s) {
  switch (s) {
    case DiagramStatus::ready: return QStringLiteral("ready");
    case DiagramStatus::pending: return QStringLiteral("pending");
    case DiagramStatus::warning: return QStringLiteral("warning");
    case DiagramStatus::offline: return QStringLiteral("offline");
    case DiagramStatus::unknown: return QStringLiteral("unknown");
  }
  return {};
}

QString diagramKindName(DiagramNodeKind k) {
  switch (k) {
    case DiagramNodeKind::phone: return QStringLiteral("This device");
    case DiagramNodeKind::route: return QStringLiteral("Route");
    case DiagramNodeKind::hub: return QStringLiteral("Hub");
    case DiagramNodeKind::daemon: return QStringLiteral("Daemon");
    case DiagramNodeKind::pane: return QStringLiteral("Pane");
  }
  return {};
}

QString diagramStatusColor(DiagramStatus s) {
  switch (s) {
    case DiagramStatus::ready: return QStringLiteral("#22C55E");
    case DiagramStatus::pending: return QStringLiteral("#F59E0B");
    case DiagramStatus::warning: return QStringLiteral("#F97316");
    case DiagramStatus::offline: return QStringLiteral("#EF4444");
    case DiagramStatus::unknown: return QStringLiteral("#9CA3AF");
  }
  return {};
}

QLabel* sectionTitle(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  QFont f = l->font();
  f.setBold(true);
  l->setFont(f);
  return l;
}

// "label   value" on one line.
QWidget* labelledRow(QWidget* parent, const QString& label, const QString& value, const QString& objectName = {}) {
  auto* row = new QWidget(parent);
  if (!objectName.isEmpty()) row->setObjectName(objectName);
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 1, 0, 1);
  auto* l = new QLabel(label, row);
  auto* v = new QLabel(value, row);
  v->setObjectName(QStringLiteral("value"));
  v->setTextFormat(Qt::PlainText);
  v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  h->addWidget(l);
  h->addStretch(1);
  h->addWidget(v);
  return row;
}

QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

QString routeNameOf(DaemonTopologyRoute r) { return daemonTopologyRouteName(r); }

}  // namespace terminal_control_detail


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
  auto* scroll = new QScrollArea(sheet);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // One surface and one text colour for the whole scrolled body, whatever the overlay's look.
  scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  scroll->viewport()->setAutoFillBackground(false);
  QWidget* content = _controlSheetContent(latency, sheet);
  content->setObjectName(QStringLiteral("control-sheet-content"));
  content->setStyleSheet(QStringLiteral("#control-sheet-content { background: palette(window); }"
                                        " QLabel { color: palette(window-text); }"));
  scroll->setWidget(content);
  column->addWidget(scroll, 1);
  const QSize window = s_.screen_.window() ? s_.screen_.window()->size() : QSize(0, 0);
  if (window.height() > 0) sheet->setMaximumHeight(static_cast<int>(window.height() * 0.85));
  Future<QVariant> closed = host->showModalBottomSheet(sheet, SheetOptions{});
  closed.whenComplete([this, alive = alive_.token()] {
    // The stage's scroll-to-bottom button shows once after the sheet, however it closed.
    if (!alive || !s_.mounted() || !s_.stage_) return;
    ++controlSheetClosings;
    s_.scrollSync().showScrollToBottomButton();
  });
}

QWidget* TerminalChromeSheets::_controlSheetContent(qint64 latency, QWidget* sheet) {
  ProviderContainer& container = c();
  const SessionState session = container.read(terminalPollingSessionPortProvider)->sessionState();
  const ConnectionsNotifier& connections = container.read(connectionsProvider);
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
  QString focusedConnectionId;
  if (const std::optional<PaneAddress> focused = paneSet.focusedAddress()) focusedConnectionId = focused->connectionId();
  std::set<QString> shown;
  for (const PaneAddress& a : paneSet.panes) shown.insert(a.connectionId());

  const std::vector<ConnectionDiagramNode> diagram = connectionDiagramNodes(caps, session, topology);
  const std::vector<MeshDaemonNode> daemons =
      meshDaemonNodes(sessionConnection ? &*sessionConnection : nullptr, saved, focusedConnectionId, topology,
                      hub.treeSnapshot ? &*hub.treeSnapshot : nullptr, shown);
  const MeshDaemonNode* focusedDaemon = nullptr;
  for (const MeshDaemonNode& n : daemons) {
    if (n.focused) {
      focusedDaemon = &n;
      break;
    }
  }
  const std::optional<QString> hubLabel = controlSheetHubLabel(hubUrl);
  const bool hubHealthy = hub.phase == HubPhase::protocolHealthy;

  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("control-sheet-content"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);

  // Topology overview.
  auto* overview = new QWidget(content);
  overview->setObjectName(QStringLiteral("control-topology-overview"));
  auto* ov = new QVBoxLayout(overview);
  ov->setContentsMargins(0, 0, 0, 4);
  ov->addWidget(terminal_control_detail::sectionTitle(QStringLiteral("Connection"), overview));
  QStringList path;
  for (const ConnectionDiagramNode& n : diagram)
    path << QStringLiteral("<span style='color:%1'>●</span> %2").arg(terminal_control_detail::diagramStatusColor(n.status), terminal_control_detail::diagramKindName(n.kind));
  auto* diagramLabel = new QLabel(path.join(QStringLiteral("  →  ")), overview);
  diagramLabel->setObjectName(QStringLiteral("control-diagram"));
  diagramLabel->setTextFormat(Qt::RichText);
  ov->addWidget(diagramLabel);
  QStringList statuses;
  for (const ConnectionDiagramNode& n : diagram) statuses << terminal_control_detail::diagramKindName(n.kind) + QLatin1Char(' ') + terminal_control_detail::diagramStatusName(n.status);
  diagramLabel->setToolTip(statuses.join(QStringLiteral(", ")));
  if (hubLabel) ov->addWidget(terminal_control_detail::labelledRow(overview, QStringLiteral("Hub"), *hubLabel, QStringLiteral("control-hub-label")));
  ov->addWidget(terminal_control_detail::labelledRow(overview, QStringLiteral("Route"), topology.activeRouteLabel()));
  if (sessionConnection) ov->addWidget(terminal_control_detail::labelledRow(overview, QStringLiteral("Machine"), sessionConnection->name));
  if (focusedDaemon) ov->addWidget(terminal_control_detail::labelledRow(overview, QStringLiteral("Focused daemon"), focusedDaemon->nodeName));
  ov->addWidget(terminal_control_detail::labelledRow(overview, QStringLiteral("Latency"),
                                                     QString::number(latency) + QStringLiteral(" ms"),
                                                     QStringLiteral("control-latency")));
  column->addWidget(overview);

  // Daemon list.
  if (!daemons.empty()) {
    auto* list = new QWidget(content);
    list->setObjectName(QStringLiteral("control-daemon-list"));
    auto* lv = new QVBoxLayout(list);
    lv->setContentsMargins(0, 4, 0, 4);
    lv->addWidget(terminal_control_detail::sectionTitle(QStringLiteral("Daemons"), list));
    for (const MeshDaemonNode& n : daemons) {
      QStringList flags;
      if (n.focused) flags << QStringLiteral("focused");
      if (n.onScreen && !n.focused) flags << QStringLiteral("on screen");
      flags << (n.daemonUp ? QStringLiteral("daemon up") : QStringLiteral("daemon down"));
      flags << (n.reachable ? QStringLiteral("reachable") : QStringLiteral("unreachable"));
      flags << QStringLiteral("%1 sessions · %2 panes").arg(n.sessionCount).arg(n.paneCount);
      lv->addWidget(terminal_control_detail::labelledRow(list, n.nodeName, flags.join(QStringLiteral(" · ")), QStringLiteral("control-daemon-row")));
    }
    column->addWidget(list);
  }

  // Route diagnostics, collapsed until asked for.
  auto* toggle = new QToolButton(content);
  toggle->setObjectName(QStringLiteral("control-route-diagnostics"));
  toggle->setText(QStringLiteral("🛠 Route diagnostics"));
  toggle->setCheckable(true);
  toggle->setAutoRaise(true);
  column->addWidget(toggle);
  auto* diagnostics = new QWidget(content);
  diagnostics->setObjectName(QStringLiteral("control-route-diagnostics-body"));
  auto* dv = new QVBoxLayout(diagnostics);
  dv->setContentsMargins(8, 0, 0, 0);
  if (!daemons.empty()) {
    for (const MeshDaemonNode& n : daemons) {
      QString route = n.directAddress.isEmpty() ? QStringLiteral("hub proxy") : n.directAddress;
      if (!hubHealthy && n.directAddress.isEmpty()) route += QStringLiteral(" (hub unhealthy)");
      dv->addWidget(terminal_control_detail::labelledRow(diagnostics, n.nodeName, route));
    }
  }
  for (const DaemonRouteCandidate& candidate : topology.candidates)
    dv->addWidget(terminal_control_detail::labelledRow(diagnostics, candidate.label(), candidate.stateLabel()));
  for (const DaemonRouteHistoryEntry& e : history)
    dv->addWidget(terminal_control_detail::labelledRow(diagnostics, e.selectedAt.toString(QStringLiteral("HH:mm:ss")),
                              terminal_control_detail::routeNameOf(e.route) + (e.target ? QStringLiteral(" · ") + *e.target : QString())));
  if (hubHealthy && hub.appVersion) {
    QWidget* version = terminal_control_detail::labelledRow(diagnostics, QStringLiteral("ⓘ Hub Version"),
                                   hub.appVersion->version + QStringLiteral(" · build ") +
                                       QString::number(hub.appVersion->buildNumber),
                                   QStringLiteral("control-hub-version"));
    if (auto* v = version->findChild<QLabel*>(QStringLiteral("value"))) v->setFont(Fonts::terminal(v->font().pointSizeF()));
    dv->addWidget(version);
  }
  diagnostics->setVisible(false);
  QObject::connect(toggle, &QToolButton::toggled, diagnostics, &QWidget::setVisible);
  column->addWidget(diagnostics);

  column->addWidget(terminal_control_detail::divider(content));
  column->addWidget(_terminalOptionsContent(sheet));
  column->addStretch(1);
  return content;
}

QWidget* TerminalChromeSheets::_controlSheetOptionRow(QWidget* parent, const QString& objectName, const QString& title,
                                                      const QString& subtitle, bool enabled, bool checked,
                                                      std::function<void()> onTap) {
  auto* button = new QPushButton(parent);
  button->setObjectName(objectName);
  button->setFlat(true);
  button->setEnabled(enabled);
  button->setText(title + QStringLiteral("\n") + subtitle + (checked ? QStringLiteral("   ✓") : QString()));
  button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 4px; }"));
  button->setProperty("checkedChoice", checked);
  if (onTap) QObject::connect(button, &QPushButton::clicked, button, [onTap] { onTap(); });
  return button;
}

void TerminalChromeSheets::_fillSplitViewGroup(QWidget* group) {
  QLayout* old = group->layout();
  if (old) {
    while (QLayoutItem* item = old->takeAt(0)) {
      if (QWidget* w = item->widget()) w->deleteLater();
      delete item;
    }
    delete old;
  }
  auto* v = new QVBoxLayout(group);
  v->setContentsMargins(0, 0, 0, 0);
  v->addWidget(terminal_control_detail::sectionTitle(QStringLiteral("Split view"), group));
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
    QPointer<QWidget> target = group;
    v->addWidget(_controlSheetOptionRow(group, QStringLiteral("split-view-%1").arg(panes),
                                        QString::fromUtf8(choice.title), QString::fromUtf8(choice.subtitle), true,
                                        panes == current, [this, panes, target] {
                                          spawn(_setSplitView(panes, target), "terminal.split_view");
                                        }));
  }
  v->addWidget(terminal_control_detail::divider(group));
}

QCoro::Task<void> TerminalChromeSheets::_setSplitView(int maxPanes, QPointer<QWidget> group) {
  const AliveToken alive = alive_.token();
  std::optional<int> value = maxPanes;
  auto writing = c().read(splitViewSettingsProvider).setMaxPanes(value);
  co_await std::move(writing);
  if (!alive) co_return;
  if (seams().workspaceCapacityChanged) {
    auto changing = seams().workspaceCapacityChanged(maxPanes);
    co_await std::move(changing);
    if (!alive) co_return;
  }
  if (group) _fillSplitViewGroup(group);
}

QWidget* TerminalChromeSheets::_terminalOptionsContent(QWidget* sheet) {
  auto* options = new QWidget;
  options->setObjectName(QStringLiteral("terminal-options"));
  auto* v = new QVBoxLayout(options);
  v->setContentsMargins(0, 0, 0, 0);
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
                                        s_._zoomScale = 1.0;
                                        s_._rebuild();
                                        scheduleContextRows();
                                        if (sheetRef) OverlayHost::close(sheetRef);
                                      }));
  const bool leased = s_._viewportLeasePaneId.has_value();
  v->addWidget(_controlSheetOptionRow(
      options, QStringLiteral("option-release-layout"), QStringLiteral("⟲ Release Desktop Layout"),
      leased ? QStringLiteral("Restore the work item layout you had before mobile")
             : QStringLiteral("No layout changes to restore yet"),
      leased, false, [this, alive, sheetRef] {
        if (!alive || !s_._viewportLeasePaneId) return;
        OverlayHost* host = OverlayHost::of(&s_.screen_);
        if (sheetRef) OverlayHost::close(sheetRef);
        spawn(s_._releaseViewportLease(QStringLiteral("manual-release")), "terminal.manual_release");
        if (host) {
          SnackBar bar;
          bar.text = QStringLiteral("Desktop layout restored");
          bar.duration = Millis(2000);
          (void)host->snackBars().show(bar);
        }
      }));
  v->addWidget(terminal_control_detail::divider(options));
  v->addWidget(_controlSheetOptionRow(options, QStringLiteral("option-settings"), QStringLiteral("⚙ Settings"),
                                      QStringLiteral("Font, theme, and other options"), true, false,
                                      [this, alive, sheetRef] {
                                        if (!alive) return;
                                        if (sheetRef) OverlayHost::close(sheetRef);
                                        c().read(navigationHistoryProvider)
                                            .recordVisit(SettingsLocation{}, QStringLiteral("Settings"),
                                                         QStringLiteral("Font, theme, and app options"));
                                        Navigator* nav = Navigator::of(&s_.screen_);
                                        QWidget* page = seams().settingsScreen ? seams().settingsScreen() : nullptr;
                                        if (nav && page) (void)nav->push(page, QStringLiteral("settings"));
                                      }));
  return options;
}

}  // namespace wendrake
