/*
 * Draws a toolbar and search field that stay for the life of the screen, above a body that shows
 * search results, the wall, the table, the machine list or a status page. Each render reads the
 * providers, has CommandGridState turn them into machine entries, picks a body kind through
 * gridBodyFor and compares a signature string with that of the body on screen. An equal signature
 * keeps the body; a different one replaces it once folds and scroll position are saved. View
 * toggles and sorting change CommandGridState, then queue another render. What must outlast a
 * render lives in Impl, created before the first one.
 */
#include "app/screens/command_grid/command_grid_screen.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/components/pane_command_style.h"
#include "app/components/pane_search_field.h"
#include "app/components/pane_tile.h"
#include "app/components/resume_result_tile.h"
#include "app/components/terminal_pane_row.h"
#include "app/components/terminal_session_tile.h"
#include "app/config/daemon_shared_secret.h"
#include "app/models/agent_registry.h"
#include "app/providers/account_info_provider.h"
#include "app/providers/auth_provider.h"
#include "app/providers/closing_panes_provider.h"
#include "app/providers/connection_preloader_provider.h"
#include "app/providers/connections_provider.h"
#include "app/providers/current_pane_set_provider.h"
#include "app/providers/fleet_view_providers.h"
#include "app/providers/hub_provider.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/pane_key_resolver_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/project_colour_provider.h"
#include "app/providers/queue_ranker_provider.h"
#include "app/providers/split_view_settings_provider.h"
#include "app/providers/theme_provider.h"
#include "app/providers/work_hub_access.h"
#include "app/screens/command_grid/command_grid_seams.h"
#include "app/screens/command_grid/command_grid_state.h"
#include "app/screens/command_grid/grid_action_dialogs.h"
#include "app/screens/command_grid/grid_machine_list.h"
#include "app/screens/command_grid/grid_navigation.h"
#include "app/screens/command_grid/grid_search.h"
#include "app/screens/command_grid/grid_status_screens.h"
#include "app/screens/command_grid/grid_table_body.h"
#include "app/screens/command_grid/grid_toolbar.h"
#include "app/screens/command_grid/quiet_panes_fold.h"
#include "app/screens/command_grid/wall_pane_picker.h"
#include "app/screens/pairing/add_machine_sheet.h"
#include "app/screens/settings/account_screen.h"
#include "app/screens/terminal/pane_switch/pane_open_router.h"
#include "app/screens/terminal/terminal_screen.h"
#include "app/screens/work_launch/start_new_work_sheet.h"
#include "app/screens/workspace/workspace_wall.h"
#include "app/services/hub/hub_url.h"
#include "app/services/images/authorized_image_loader.h"
#include "app/services/attention/queue_ranker.h"
#include "app/providers/l10n_source.h"
#include "app/services/ssh/connection_preloader.h"
#include "app/providers/search_history_provider.h"
#include "app/services/work_resume/work_resume_api.h"
#include "app/utils/user_facing_error.h"
#include "app/services/auth/account_machine_scope.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/async_notifier.h"
#include "runtime/clock/clock.h"
#include "runtime/providers/consumer.h"
#include "runtime/providers/provider_container.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/frame_scheduler.h"
#include "runtime/ui/navigator.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {

// Builds the live terminal that takes over a focused wall tile. The screen is returned without a
// parent, so whoever receives it must place it in a widget tree or delete it.
QWidget* embeddedWallTerminal(const WorkspacePaneKey& key, std::shared_ptr<const TerminalContent> initialContent) {
  TerminalScreenParams params;
  params.connectionId = key.connectionId;
  params.sessionName = key.sessionName;
  params.lastWindowIndex = key.windowIndex;
  params.lastPaneId = key.paneId;
  params.embedded = true;
  params.hostManagedGeometry = true;
  params.hostFocused = true;
  params.headerPlacement = PaneHeaderPlacement::inlineHeader;
  // The tile's last frame stays on screen while the terminal attaches.
  params.warmHandoff = initialContent != nullptr;
  // With no last frame to hand over, initialContent stays at its default and warmHandoff is false.
  // The content is copied out of the shared pointer, so the tile may go on using its own.
  if (initialContent) params.initialContent = *initialContent;
  auto* screen = new TerminalScreen(std::move(params));
  screen->setObjectName(QStringLiteral("wall-focused-terminal"));
  // Another pane is another screen: the slot keys its view by this.
  screen->setProperty("identityKey", QStringLiteral("tiled-focus-") + key.canonical());
  return screen;
}

// The wall comes from a provider as a factory function, so it can be replaced. render tests the
// factory before using it: an empty one turns tile support off.
Provider<WorkspaceWallFactory> workspaceWallProvider("workspaceWall",
                                                     [](Ref&) { return WorkspaceWallFactory{makeWorkspaceWall}; },
                                                     Lifetime::keepAlive);
// Holds a function rather than a widget, and an empty function is a legal value: render passes
// bool(addMachine) to the toolbar and the status pages as canAddMachine.
Provider<AddMachineSheetShow> addMachineSheetProvider("addMachineSheet",
                                                      [](Ref&) {
                                                        return AddMachineSheetShow{[](QWidget* context) {
                                                          (void)AddMachineSheet::show(context);
                                                        }};
                                                      },
                                                      Lifetime::keepAlive);

namespace {

// What the machine grid, the table and the machine status list show beyond the
// entries themselves: the ages as they read now, the machines' tmux cursors, the
// project thumbnails and the panes being closed.
QString gridShownExtras(const QList<MachineEntry>& entries, const MeshState& mesh, const PaneClosingView& closing,
                        qint64 nowMs) {
  // Worked out once, so that the closing lookup for each pane is skipped in the usual case of
  // nothing being closed.
  const bool anyClosing = !closing.nothingClosing();
  QString key;
  // Each kind of part has its own lead character, so a value cannot move from one place to another
  // and give the same key. A machine reading 5m with its cursor on session api adds "|5m@api"; a
  // project reading 2m with two panes, the second closing, adds "/2m,2m,1m!". Ages go in as the
  // text on show, not as timestamps, so the key changes when a reader would see a difference and
  // not at every millisecond.
  for (const MachineEntry& entry : entries) {
    key += QLatin1Char('|');
    if (entry.lastActivity) key += gridShortAge(*entry.lastActivity, nowMs);
    if (const MachineState* machine = mesh.machine(entry.connection.id); machine && machine->cursor)
      key += QLatin1Char('@') + machine->cursor->session;
    for (const SessionGroup& group : entry.sessions) {
      key += QLatin1Char('/') + gridShortAge(group.lastActivity, nowMs);
      if (const auto thumbnail = gridThumbnailForSession(entry.connection.id, mesh, group.name))
        key += QLatin1Char('^') + thumbnail->url;
      for (const MeshPane& pane : group.panes) {
        key += QLatin1Char(',') + gridShortAge(pane.lastSeenAt(), nowMs);
        if (anyClosing && closing.isClosing(pane.pane.id, {entry.connection.id, entry.connection.name}))
          key += QLatin1Char('!');
      }
    }
  }
  return key;
}


// The neutral tap on a resume result until the work item pages take it: a result
// whose pane is live on a known machine opens it, any other shows its text.
void gridResumeTap(QWidget* grid, ProviderContainer& container, const QList<Connection>& connections,
                   const ResumeItem& item,
                   const std::function<void(const QString&, const QString&, int, const QString&)>& open) {
  for (const Connection& c : connections) {
    // A result matches by the machine's node key, while everything after this works with the
    // connection id. Without a pane id there is nothing to open, so each connection is passed over
    // and the text fallback below runs.
    if (c.nodeKey() != item.machine || !item.paneId) continue;
    if (const MachineState* machine = container.state(meshStateProvider).machine(c.id)) {
      for (const PresentedSession& session : machine->presentedSessions()) {
        for (const MeshPane& p : session.panes) {
          if (p.pane.id == *item.paneId) {
            // The session name and window index come from the fleet as it is at the tap, not from
            // the result, so a pane that has moved since the search opens where it is now.
            open(c.id, session.name, p.window.index, p.pane.id);
            return;
          }
        }
      }
    }
  }
  // A title that is blank after trimming gives way to the conversation id. A summary is added
  // after a dash when it has text: title "Fix login" and summary "tests pass" show as "Fix login —
  // tests pass".
  QString text = item.title.trimmed().isEmpty() ? item.conversationId : item.title.trimmed();
  if (item.summary && !item.summary->trimmed().isEmpty()) text += QStringLiteral(" — ") + item.summary->trimmed();
  if (OverlayHost* overlay = OverlayHost::of(grid)) overlay->showToast(text);
}

QLabel* gridSearchMessage(const QString& text) {
  auto* label = new QLabel(text);
  label->setObjectName(QStringLiteral("grid-search-message"));
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  label->setContentsMargins(16, 32, 16, 32);
  // Being disabled makes the label draw with the palette's disabled colours, which sets it apart
  // from the results.
  label->setEnabled(false);
  return label;
}

// The search results in place of the machine list: the hub's answer once it has
// answered the current query, else the local rank.
QWidget* gridSearchBody(GridSearch& search, ProviderContainer& container, const QList<Connection>& connections,
                        const MeshState& mesh, const PaneViewLanguages& languages, qint64 nowMs, bool dark,
                        const GridTextLookup& text, std::function<void(const MeshPane&)> openPane,
                        std::function<void(const ResumeItem&)> tapResume) {
  QHash<QString, QString> machineNames;
  QSet<QString> busy;
  QList<MeshPane> panes;
  // isAgentBusy is given seconds as a fraction, while the rest of the screen counts in
  // milliseconds: 1500 ms becomes 1.5.
  const double nowSeconds = static_cast<double>(nowMs) / 1000.0;
  for (const Connection& c : connections) {
    const MachineState* machine = mesh.machine(c.id);
    // A machine with no fleet state has no panes to offer, so it adds neither a name nor panes to
    // the local search.
    if (!machine) continue;
    machineNames.insert(c.id, c.name);
    // Busy panes are gathered under paneSearchKey and looked up in paneCard under paneSearchId, so
    // the two must yield the same key for the same pane. The connection id is part of it because
    // pane ids are unique within one tmux server, not across machines.
    for (const AttentionItem& item : machine->hubData.attentionItems)
      if (item.isAgentBusy(nowSeconds)) busy.insert(paneSearchKey(c.id, item.paneId));
    for (const PresentedSession& session : machine->presentedSessions()) panes += session.panes;
  }
  const QStringList colourAxis = container.read(projectColourAxisProvider);
  const auto registry = AgentRegistry::tables();
  // Makes the same card for a hub row with a live pane and for a local match. The lambda borrows
  // this function's locals and must not leave it; the tap handler it installs copies openPane and
  // the pane, because the tile lives on after the return.
  auto paneCard = [&](const MeshPane& pane) -> QWidget* {
    auto* tile = new PaneTile;
    const bool working = busy.contains(paneSearchId(pane));
    const PaneTitleLines title{gridPaneTitle(pane, languages), std::nullopt, QString()};
    PaneTileData data = paneTileDataFor(pane, title, working, *registry, nowMs);
    data.accent = projectIdentity(colourAxis, pane.session.name, dark).accent;
    tile->setData(data);
    tile->setObjectName(QStringLiteral("grid-search-pane-") + pane.pane.id);
    tile->onTap = [openPane, pane] { openPane(pane); };
    return tile;
  };

  auto* scroll = edgeScrollArea();
  scroll->setObjectName(QStringLiteral("grid-search-results"));
  auto* page = new QWidget;
  auto* list = new QVBoxLayout(page);
  list->setContentsMargins(16, 4, 16, 16);
  list->setSpacing(8);
  const QString raw = search.query();
  // An empty hub answer still counts as an answer: it shows the "no match" message and does not
  // fall back to local matches.
  if (search.hubAnswered()) {
    if (search.hubResults().empty()) {
      list->addWidget(gridSearchMessage(
          dlFill(container, QStringLiteral("commandGridNoWorkMatches"), {{QStringLiteral("query"), raw}},
                 QStringLiteral("No work matches “{query}”"))));
    }
    // Each row is either a live pane, drawn like a local match, or a resume item. Without livePane
    // the row's item is read unchecked, so gridHubRows has to set at least one of the two.
    for (const GridSearchRow& row : gridHubRows(search.hubResults(), connections, mesh)) {
      if (row.livePane) {
        list->addWidget(paneCard(*row.livePane));
      } else {
        auto* tile = new ResumeResultTile(*row.item, [tapResume, item = *row.item] { tapResume(item); });
        list->addWidget(tile);
      }
    }
  } else {
    const GridSearch::Local local = search.localLexical(panes, machineNames);
    if (local.panes.isEmpty()) {
      list->addWidget(gridSearchMessage(
          dlFill(container, QStringLiteral("commandGridNoPaneMatches"), {{QStringLiteral("query"), raw}},
                 QStringLiteral("No work items match “{query}”"))));
    }
    // The notice goes in before the cards, so it stands above them. With no matches it is left
    // out, since the "no match" message already says all there is.
    if (!local.ranked && !local.panes.isEmpty())
      list->addWidget(gridSearchMessage(text("commandGridCannotRank", "Ranking is unavailable; showing plain matches")));
    for (const MeshPane& pane : local.panes) list->addWidget(paneCard(pane));
  }
  // Takes up the spare height, so that a few results stay together at the top instead of spreading
  // over the page.
  list->addStretch(1);
  scroll->setWidget(page);
  return scroll;
}

// The project's tmux record as the grid shows it: its windows hold exactly the
// panes listed under the project.
TmuxSession tmuxSessionFromGroup(const SessionGroup& group) {
  TmuxSession session;
  session.name = group.name;
  for (const MeshPane& pane : group.panes) {
    // Panes are sorted into windows by index, and a window is added when its first pane turns up.
    // Panes in windows 0, 0 and 2 give two windows holding 2 and 1 panes, a windowCount of 2 and a
    // totalPaneCount of 3.
    auto it = std::find_if(session.windows.begin(), session.windows.end(),
                           [&](const TmuxWindow& w) { return w.index == pane.window.index; });
    if (it == session.windows.end()) {
      // The window is copied for its own fields, but its pane list and count are cleared.
      // Otherwise panes that are not in this group would be counted, and those that are would
      // appear twice.
      TmuxWindow window = pane.window;
      window.panes.clear();
      window.paneCount = 0;
      session.windows.push_back(window);
      // Appending may move the list's storage, so the iterator is taken afresh before it is used
      // below.
      it = session.windows.end() - 1;
    }
    it->panes.push_back(pane.pane);
    it->paneCount = static_cast<int>(it->panes.size());
  }
  session.windowCount = static_cast<int>(session.windows.size());
  session.totalPaneCount = static_cast<int>(group.panes.size());
  return session;
}

}  // namespace

// What the screen keeps between renders. The toolbar, search field and body are plain pointers,
// because they are child widgets that Qt deletes with the screen; the search and the image loader
// are owned here.
struct CommandGridScreen::Impl {
  explicit Impl(PreferenceStore* prefs) : state(prefs) {}

  CommandGridState state;
  bool timersStarted = false;
  GridToolbar* toolbar = nullptr;
  QVBoxLayout* column = nullptr;
  QWidget* body = nullptr;
  // Describes the body now on screen. render compares it with a newly computed one to decide
  // between keeping and rebuilding.
  QString bodySignature;
  // Kept across rebuilds of the list, so a fresh fleet does not fold the grid up.
  QSet<QString> expandedProjects;
  QSet<QString> openFolds;
  // Taken from the outgoing body when that is a scroll area, and given to the next body that is
  // one.
  int scrollValue = 0;
  // Rows the machine list has reported as built and that announceRows has not yet dealt with.
  std::vector<PaneRef> builtRows;
  // True from the moment announceRows books its after-frame callback until that callback runs, so
  // that many rows built in one frame share a single callback.
  bool focusPending = false;
  // Project thumbnails; the token goes only to the hub's own origin.
  std::unique_ptr<AuthorizedImageLoader> images;
  QPointer<QWidget> pickSheet;
  PaneSearchField* searchField = nullptr;
  std::unique_ptr<GridSearch> search;
  std::shared_ptr<GridNavigation> navigation;
  // Set while the body is the machine list and null otherwise. It points to the same widget as
  // body, with the type needed to call setInput.
  QPointer<GridMachineList> machineList;
  int bodyBuilds = 0;
  // The last account record the grid showed, and whose it was.
  std::optional<AsyncValue<std::optional<AccountInfo>>> lastRecord;
  std::optional<QString> lastRecordOf;

  // While the account record is fetched again (a machine paired, a new token) the
  // grid goes on with the record it has for the same account: its machines, rows,
  // folds and menus stay instead of giving way to "Checking machine access".
  AsyncValue<std::optional<AccountInfo>> shownAccount(const AsyncValue<std::optional<AccountInfo>>& watched,
                                                      const std::optional<QString>& accountId) {
    // A real record is both passed on and remembered together with the account it belongs to, so
    // every successful load renews the fallback used below.
    if (const auto* record = watched.dataOrNull(); record && record->has_value()) {
      lastRecord = watched;
      lastRecordOf = accountId;
      return watched;
    }
    // Errors, and an answer without a record, go through unchanged. Only a load in progress may be
    // covered by an older record, so a failed fetch still reaches the status page.
    if (!watched.isLoading()) return watched;
    // The earlier value is wrapped anew as data, so isLoading is false for the caller and the body
    // kind does not change during a refetch.
    if (watched.latest() && watched.latest()->has_value()) return AsyncValue<std::optional<AccountInfo>>::data(*watched.latest());
    // The remembered record counts only for the account it was fetched for. After a switch from
    // account A to account B, A's record is passed over and B is shown as loading; with no account
    // id it is never used.
    if (lastRecord && accountId && lastRecordOf == accountId) return *lastRecord;
    return watched;
  }
};

CommandGridScreen::CommandGridScreen(QWidget* parent) : ScopedView(parent) {
  keepOwnLook();
  setObjectName(QString::fromLatin1(kCommandGridScreenName));
  // render casts layout() to QVBoxLayout without a check, so the layout set up here has to be of
  // that type.
  edgeColumn(this, 0);
  bindScope();
}

// Defined here and not in the header because destroying impl_ needs the full Impl type, which
// exists in this file alone.
CommandGridScreen::~CommandGridScreen() = default;

// Creates Impl at the first call and returns the same state from then on. The preference store is
// looked up at that one moment; outside any provider scope the state gets a null store instead.
CommandGridState& CommandGridScreen::state() {
  if (!impl_) {
    ProviderContainer* container = ProviderScope::of(this);
    impl_ = std::make_unique<Impl>(container ? container->read(preferenceStoreProvider) : nullptr);
  }
  return impl_->state;
}

int CommandGridScreen::bodyBuilds() const { return impl_ ? impl_->bodyBuilds : 0; }

// Rebinds when the widget comes into a scope and works out the back button anew, since that
// depends on where the screen sits. The button shows if the navigator has more than one page and
// this one is current: at depth 1 it is hidden, at depth 2 it appears. The event then goes on to
// the base class as usual.
bool CommandGridScreen::event(QEvent* e) {
  if (ScopeBinding::bindsOn(e)) {
    bindScope();
    if (impl_ && impl_->toolbar) {
      const Navigator* n = Navigator::of(this);
      impl_->toolbar->backButton()->setVisible(n && n->depth() > 1 && n->isCurrent(this));
    }
  }
  return ScopedView::event(e);
}

// Forces Impl into being. render and announceRows dereference impl_ without a check and rely on
// this having run.
void CommandGridScreen::bound(Consumer&) { (void)state(); }

namespace {

// Returns a pointer into the caller's list, good until that list changes, or null for an unknown
// id. Look it up again for each action and do not store it.
const MachineEntry* commandGridEntry(const QList<MachineEntry>& entries, const QString& connectionId) {
  for (const MachineEntry& entry : entries)
    if (entry.connection.id == connectionId) return &entry;
  return nullptr;
}

// Accepts a null entry, so it can be fed straight from a machine lookup that may have failed. A
// non-null result therefore also proves that the machine was found.
const SessionGroup* commandGridGroup(const MachineEntry* entry, const QString& session) {
  if (!entry) return nullptr;
  for (const SessionGroup& group : entry->sessions)
    if (group.name == session) return &group;
  return nullptr;
}

}  // namespace

// The machine list reports by ids; each action finds the machine and project as the
// grid holds them now.
GridListCallbacks CommandGridScreen::gridListCallbacks(
    QPointer<CommandGridScreen> self, ProviderContainer& container, std::shared_ptr<const GridNavigation> navigation,
    std::function<void(const QString&, std::optional<QString>)> newWork) {
  // The lookup runs when an action fires, not when the callbacks are made. A machine or project
  // that has gone by then yields null, and the actions that need it do nothing.
  auto entry = [self](const QString& id) -> const MachineEntry* {
    return self ? commandGridEntry(self->impl_->state.entries(), id) : nullptr;
  };
  GridListCallbacks cb;
  cb.openPane = [navigation](const QString& id, const QString& session, int window, const QString& pane) {
    navigation->navigateToPane(id, session, window, pane);
  };
  cb.openMachine = [entry, navigation](const QString& id) {
    if (const MachineEntry* machine = entry(id)) navigation->openMachineSource(*machine);
  };
  cb.openProject = [entry, navigation](const QString& id, const QString& session) {
    if (const SessionGroup* group = commandGridGroup(entry(id), session)) navigation->openSessionSource(id, *group);
  };
  cb.newWork = [entry, newWork](const QString& id, const std::optional<QString>& session) {
    // The project supplies no more than a starting directory. If it has vanished, or none was
    // named, the sheet still opens, without a directory.
    std::optional<QString> cwd;
    if (const SessionGroup* group = session ? commandGridGroup(entry(id), *session) : nullptr)
      cwd = gridSessionCwd(*group);
    newWork(id, cwd);
  };
  cb.renameProject = [self, &container, entry](const QString& id, const QString& session) {
    const MachineEntry* machine = entry(id);
    // A group can be found only through a machine, so machine is not null inside this branch. The
    // dialog wants a tmux session, which is put together from the group as it stands now.
    if (const SessionGroup* group = commandGridGroup(machine, session))
      spawn(showRenameSessionDialog(self, container, machine->connection, tmuxSessionFromGroup(*group)), "grid.rename");
  };
  cb.deleteProject = [self, &container, entry](const QString& id, const QString& session) {
    const MachineEntry* machine = entry(id);
    if (const SessionGroup* group = commandGridGroup(machine, session))
      spawn(showKillSessionDialog(self, container, machine->connection, tmuxSessionFromGroup(*group)), "grid.delete");
  };
  cb.closePane = [self, &container, entry](const GridPaneRowRecord& row) {
    // The machine is looked up again, while the pane's id, index and window name come from the row
    // that was tapped.
    if (const MachineEntry* machine = entry(row.connectionId))
      spawn(showKillPaneDialog(self, container, machine->connection, row.paneId, row.paneIndex, row.windowName),
            "grid.close_pane");
  };
  cb.rowBuilt = [self](const QString& id, const QString& pane) {
    if (!self) return;
    // This may run many times during one layout of the list. Rows pile up here, and announceRows
    // books one callback for all of them.
    self->impl_->builtRows.push_back({id, pane});
    self->announceRows();
  };
  // The token goes only to the hub's own origin.
  cb.fetchThumbnail = [self, &container](const QUrl& url, std::function<void(std::optional<QImage>)> done) {
    if (!self) return;
    Impl& impl = *self->impl_;
    // The loader is made at the first thumbnail request, with the address and token of that
    // moment. Later changes to either reach it through the setHub call in render.
    if (!impl.images) {
      impl.images = std::make_unique<AuthorizedImageLoader>();
      impl.images->setHub(hubHttpBase(container.read(hubUrlProvider)), container.state(authProvider).accessToken);
    }
    impl.images->load(url, std::move(done));
  };
  return cb;
}

// Runs in a fixed order: read the providers, start the timers once, compute the entries, update
// the toolbar, choose the body kind, then keep or replace the body. Work that would write to
// providers is put off until after the frame.
void CommandGridScreen::render(Consumer& c) {
  ProviderContainer& container = c.container();
  Impl& impl = *impl_;
  CommandGridState& st = impl.state;
  QPointer<CommandGridScreen> self(this);

  const AuthState auth = c.watch(authProvider);
  const AsyncValue<std::optional<AccountInfo>> account = impl.shownAccount(c.watch(accountInfoProvider), auth.accountId);
  const ConnectionsState saved = c.watch(connectionsProvider);
  const HubState& hubState = c.watch(hubProvider);
  const bool hubHealthy = hubState.phase == HubPhase::protocolHealthy;
  const std::optional<QString> hubError = hubState.error;
  const MeshState mesh = c.watch(meshStateProvider);
  const CurrentPaneSet paneSet = c.watch(currentPaneSetProvider);
  const AttentionQueueRanker ranker = c.watch(queueRankerProvider);
  const SplitViewSettings split = c.watch(splitViewSettingsProvider);
  const ThemeData theme = c.watch(appThemeProvider);
  const WorkspaceWallFactory wall = c.watch(workspaceWallProvider);
  const AddMachineSheetShow addMachine = c.watch(addMachineSheetProvider);
  const QStringList colourAxis = c.watch(projectColourAxisProvider);
  const PaneViewLanguages languages = c.watch(paneViewLanguagesProvider);
  const PaneClosingView closingView = c.watch(paneClosingViewProvider);
  const bool dark = theme.isDark();
  const QString httpBase = hubHttpBase(c.watch(hubUrlProvider));
  // Read once, so that entries, busy states, age texts and the signature all refer to the same
  // instant.
  const qint64 nowMs = Clock::current().wallMillis();
  // Tiles need a wall factory and room for at least two panes: a limit of 1 gives false, a limit
  // of 2 gives true.
  const bool supportsTiles = wall && split.effectiveMaxPanes(DeviceClass::desktop) > 1;
  const bool signedIn = auth.status == AuthStatus::authenticated;

  // The flag goes up before anything is started, so later renders skip the whole block. The
  // callbacks take their values from the container when they fire, not from this render, whose
  // locals are gone by then.
  if (!impl.timersStarted) {
    impl.timersStarted = true;
    FrameScheduler::instance().addPostFrameCallback([self, &container] {
      if (!self) return;
      if (auto preloader = container.read(connectionPreloaderProvider))
        spawn(preloader->refreshTreeFromHttp(), "grid.refresh_tree");
    });
    st.startTimers({
        .generation =
            [&container] {
              const HubState& hub = container.state(hubProvider);
              // Before the first tree snapshot there is no generation to report, and -1 stands in
              // for it.
              return hub.treeSnapshot ? static_cast<int>(hub.treeSnapshot->generation) : -1;
            },
        .fleetNotOnline =
            [&container] {
              const MeshState& fleet = container.state(meshStateProvider);
              // One machine that is not online is enough for true; an empty fleet gives false.
              for (auto it = fleet.machines.begin(); it != fleet.machines.end(); ++it) {
                if (!it->second.isOnline()) return true;
              }
              return false;
            },
        .refreshTree =
            [&container] {
              if (auto preloader = container.read(connectionPreloaderProvider))
                spawn(preloader->refreshTreeFromHttp(), "grid.stall_refresh");
            },
        .refreshTick =
            [self] {
              // A render with unchanged data still matters, because the age texts depend on the
              // clock and may read differently now.
              if (self) self->rerender();
            },
    });
  }

  const QList<Connection> scoped = accountScopedConnections(saved.connections, account);
  const QString accessKey = accountAccessKey(auth.status, account);
  const QList<MachineEntry>& entries = st.entriesFor(scoped, mesh, accessKey, ranker, nowMs);
  const bool hasPanes = std::any_of(entries.begin(), entries.end(), [](const MachineEntry& e) { return e.hasPanes(); });

  // currentPaneSetProvider is watched by this same render. Replacing its value here would change
  // an input halfway through, so the write waits until the frame is over.
  if (std::optional<GridPaneSetSync> sync = gridPaneSetSync(entries, paneSet, st.tilesView(), st.tableView())) {
    FrameScheduler::instance().addPostFrameCallback([self, &container, sync = std::move(*sync)] {
      if (self) container.read(currentPaneSetProvider).replace(sync.panes, sync.source);
    });
  }
  // A single entry without a tree triggers discovery for all machines, again after the frame.
  // Renders keep asking for as long as such an entry remains.
  if (!scoped.isEmpty() && std::any_of(entries.begin(), entries.end(), [](const MachineEntry& e) { return !e.hasTree; })) {
    FrameScheduler::instance().addPostFrameCallback([self, &container] {
      if (!self) return;
      if (auto preloader = container.read(connectionPreloaderProvider))
        spawn(preloader->discoverAllTrees(), "grid.discover_trees");
    });
  }

  auto text = [&c](const char* key, const char* fallback) {
    return dlString(c, QString::fromLatin1(key), QString::fromUtf8(fallback));
  };
  // Queued, not called directly: the click handler that asked for it returns to the event loop
  // first, and the body holding the clicked widget is not replaced underneath it.
  auto schedule = [self] {
    QMetaObject::invokeMethod(
        self.data(), [self] {
          if (self) self->rerender();
        },
        Qt::QueuedConnection);
  };
  auto openAccount = [self] {
    if (!self) return;
    if (Navigator* navigator = Navigator::of(self)) navigator->push(new AccountScreen, QStringLiteral("account"));
  };
  auto showAddMachine = [self, addMachine] {
    if (self && addMachine) addMachine(self);
  };

  // Toolbar and search row.
  if (!impl.toolbar) {
    // The toolbar and search row are built in the first render and afterwards only updated.
    // Rebuilding them with the body would take the text and the cursor from someone typing a
    // query.
    impl.toolbar = new GridToolbar(
        {.back =
             [self] {
               if (Navigator* n = self ? Navigator::of(self) : nullptr) n->back();
             },
         .toggleTiles =
             [self, schedule] {
               if (!self) return;
               self->impl_->state.toggleTilesView();
               schedule();
             },
         .showQueue = [self] {
           if (self && self->impl_->navigation) self->impl_->navigation->showQueuePanes();
         },
         .showAllWork = [self] {
           if (self && self->impl_->navigation) self->impl_->navigation->showAllPanes();
         },
         .toggleTable =
             [self, schedule] {
               if (!self) return;
               self->impl_->state.toggleTableView();
               schedule();
             },
         .addMachine = showAddMachine,
         .openAccount = openAccount},
        this);
    static_cast<QVBoxLayout*>(layout())->addWidget(impl.toolbar);
    // GridSearch gets two functions: one queues a render when it has something new, the other asks
    // the hub for at most kGridSearchLimit results. The search body then reads its query and
    // answers back from this object.
    impl.search = std::make_unique<GridSearch>(
        schedule, [&container](QString q) -> QCoro::Task<std::vector<ResumeItem>> {
          const WorkSearchResult result =
              co_await currentWorkResumeApi(container).searchResult(kGridSearchLimit, std::move(q), true);
          co_return result.items;
        });
    auto* searchRow = new QWidget(this);
    searchRow->setObjectName(QStringLiteral("command-grid-search-row"));
    auto* searchLayout = new QHBoxLayout(searchRow);
    searchLayout->setContentsMargins(16, 0, 16, 8);
    impl.searchField = new PaneSearchField(text("commandGridSearchPanes", "Search work items"), [self](const QString& q) {
      if (self && self->impl_->search) self->impl_->search->onSearchChanged(q);
    }, searchRow);
    impl.searchField->setClearLabel(text("filesClear", "Clear"));
    impl.searchField->onRecord = [&container](const QString& q) { container.read(searchHistoryProvider).record(q); };
    searchLayout->addWidget(impl.searchField);
    static_cast<QVBoxLayout*>(layout())->addWidget(searchRow);
  }
  impl.searchField->setIconColour(theme.mutedText);
  // Passed on in every render, before the early return further down, so the toolbar follows the
  // view mode and sign-in state even when the body stays as it is.
  impl.toolbar->setInput(
      {.supportsTiles = supportsTiles,
       .tilesView = st.tilesView(),
       .tableView = st.tableView(),
       .gridOwnsSet =
           paneSet.source == CurrentPaneSetSource::commandGrid || paneSet.source == CurrentPaneSetSource::table,
       .signedIn = signedIn,
       .canAddMachine = bool(addMachine),
       .texts = {.back = text("commandGridBack", "Back"),
                 .exitTiles = text("commandGridExitTiles", "Exit tiles"),
                 .tilesView = text("commandGridTilesView", "Tiles view"),
                 .queue = text("commandGridQueuePanes", "Queue"),
                 .allWork = text("commandGridAllPanes", "All work"),
                 .gridView = text("commandGridGridView", "Grid view"),
                 .tableView = text("commandGridTableView2", "Table view"),
                 .addMachine = text("commandGridAddMachine", "Add machine"),
                 .account = text("commandGridAccount", "Account")}},
      theme);

  // Body.
  GridBodyInputs in;
  in.searchQuery = impl.search ? impl.search->query() : QString();
  in.tilesView = st.tilesView();
  in.supportsTiles = supportsTiles;
  in.status = auth.status;
  // Loading is tested before failure. Because shownAccount has already turned a refetch with a
  // usable record into data, the loading phase remains for the case where there is nothing to show
  // yet.
  in.record = account.isLoading() ? AccountRecordPhase::loading
              : account.hasError() ? AccountRecordPhase::failed
                                   : AccountRecordPhase::available;
  in.connectionsLoading = saved.isLoading;
  in.hasSavedConnections = !saved.connections.isEmpty();
  in.connectionsFailed = saved.error.has_value();
  in.hasEntries = !entries.isEmpty();
  in.hasPanes = hasPanes;
  in.tableView = st.tableView();
  const GridBody kind = gridBodyFor(in);

  QString searchSignature;
  if (kind == GridBody::search) {
    // Covers what the results page depends on. The query "api", answered by the hub with rows r1
    // and r2 at serial 7, gives "api|1|2|7r1,r2,". With the row ids included, a different answer
    // of the same length still causes a rebuild.
    const GridSearch& search = *impl.search;
    searchSignature = search.query() + QLatin1Char('|') + QString::number(search.hubAnswered()) + QLatin1Char('|') +
                      QString::number(search.hubResults().size()) + QLatin1Char('|') + QString::number(search.serial());
    for (const ResumeItem& item : search.hubResults()) searchSignature += item.rowId + QLatin1Char(',');
  }
  // Opening things.
  if (!impl.navigation) {
    // Created once and shared. The callbacks hold their own reference, so the object stays alive
    // for as long as one of them can still be called.
    impl.navigation = std::make_shared<GridNavigation>(
        this, container,
        GridNavigation::Hooks{.tableView = [self] { return self && self->impl_->state.tableView(); },
                              .activateTilesView =
                                  [self, schedule] {
                                    if (!self) return;
                                    // The mode before the call decides: if tiles were already on,
                                    // nothing on screen changes and no render is queued.
                                    const bool wasOn = self->impl_->state.tilesView();
                                    self->impl_->state.activateTilesView();
                                    if (!wasOn) schedule();
                                  }});
  }
  const std::shared_ptr<const GridNavigation> navigation = impl.navigation;
  auto navigateToPane = [navigation](const QString& connectionId, const QString& session, int window,
                                     const QString& paneId) {
    navigation->navigateToPane(connectionId, session, window, paneId);
  };
  auto newWork = [self, &container](const QString& connectionId, std::optional<QString> cwd = std::nullopt) {
    if (!self) return;
    StartNewWorkRequest request{connectionId, std::nullopt, std::nullopt};
    request.cwd = std::move(cwd);
    showStartNewWorkSheet(self, container, std::move(request));
  };

  // Used both to update a machine list in place and to fill a new one, so the two paths cannot
  // drift apart in what they show.
  auto gridListFor = [&] {
    return gridListInput(entries, mesh, closingView, languages, colourAxis, dark, httpBase, nowMs,
                         GridListTexts{.newWorkHere = text("commandGridNewWork", "New work here"),
                                       .noProjects = text("commandGridNoSessions",
                                                          "No live projects — tap to start new work"),
                                       .open = text("commandGridOpenWorkItem", "Open"),
                                       .closeWorkItem = text("commandGridCloseWorkItem", "Close work item")});
  };
  // A body is built anew when its kind, the theme or what it shows changed. The
  // wall follows the fleet itself (rebuilding it would drop its pick in flight), and
  // the machine list changes in place what changed of what it shows.
  QString shows;
  switch (kind) {
    case GridBody::search:
      shows = searchSignature;
      break;
    case GridBody::wall:
    case GridBody::grid:
      break;
    case GridBody::table:
      // The sort column and direction share one number: column 3 gives 7 ascending and 6
      // descending. No two combinations give the same value, so each change of sorting rebuilds
      // the table.
      shows = QString::number(st.entriesRevision()) + QLatin1Char('#') +
              gridShownExtras(entries, mesh, closingView, nowMs) + QLatin1Char('#') +
              QString::number(int(st.sortColumn) * 2 + int(st.sortAscending));
      break;
    default:
      // The status pages print the hub, account and server errors and choose their actions by hub
      // health and sign-in state. All of these belong in the signature, or a page would keep an
      // outdated message.
      shows = QStringLiteral("%1#%2|%3|%4|%5|%6|%7")
                  .arg(st.entriesRevision())
                  .arg(gridShownExtras(entries, mesh, closingView, nowMs))
                  .arg(hubHealthy)
                  .arg(hubError.value_or(QString()))
                  .arg(authStatusName(auth.status) + auth.error.value_or(QString()))
                  .arg(account.errorText() + saved.error.value_or(QString()))
                  .arg(bool(addMachine));
      break;
  }
  const QString bodySignature = QString::number(int(kind)) + QLatin1Char('|') + theme.pageBackground.name() +
                                theme.textColor.name() + QLatin1Char('|') + shows;
  // Has to come before the early return: a renewed token leaves the signature unchanged, yet the
  // next thumbnail must be fetched with it.
  if (impl.images) impl.images->setHub(httpBase, auth.accessToken);
  if (bodySignature == impl.bodySignature && impl.body) {
    // The grid adds nothing of its content to the signature, so this branch is where its changes
    // arrive. Rows created by setInput are reported through rowBuilt and announced right after.
    if (kind == GridBody::grid && impl.machineList) {
      impl.machineList->setInput(gridListFor(), theme);
      announceRows();
    }
    return;
  }
  impl.bodySignature = bodySignature;
  ++impl.bodyBuilds;

  // What the user unfolded and how far they scrolled survive the rebuild.
  if (impl.body) {
    // The state is read from the widgets before they go. Closed ones are removed as well as open
    // ones added, so folding something up is remembered too; projects not on screen in this body
    // keep what was stored for them.
    for (auto* tile : impl.body->findChildren<TerminalSessionTile*>()) {
      const QString key = tile->property("projectKey").toString();
      if (tile->expanded()) {
        impl.expandedProjects.insert(key);
      } else {
        impl.expandedProjects.remove(key);
      }
    }
    for (auto* fold : impl.body->findChildren<QuietPanesFold*>()) {
      const QString key = fold->property("projectKey").toString();
      if (fold->isOpen()) {
        impl.openFolds.insert(key);
      } else {
        impl.openFolds.remove(key);
      }
    }
    // A body of another type leaves the stored position alone, so it is still there when a
    // scrolling body returns.
    if (auto* scroll = qobject_cast<QScrollArea*>(impl.body)) impl.scrollValue = scroll->verticalScrollBar()->value();
    // Hidden at once so that the old and new bodies are never visible together, but deleted later,
    // because one of its own handlers may still be on the call stack.
    impl.body->hide();
    impl.body->deleteLater();
    impl.body = nullptr;
    // Until the deferred deletion runs, the QPointer would still point to the old list, so it is
    // cleared by hand.
    impl.machineList = nullptr;
  }
  // Rows of the old body that were not yet announced are dropped. A new machine list reports its
  // own rows as it builds them.
  impl.builtRows.clear();

  QWidget* body = nullptr;
  switch (kind) {
    case GridBody::search:
      body = gridSearchBody(*impl.search, container, scoped, mesh, languages, nowMs, dark, text,
                            [navigateToPane](const MeshPane& pane) {
                              navigateToPane(pane.connectionId, pane.session.name, pane.window.index, pane.pane.id);
                            },
                            [self, &container, scoped, navigateToPane](const ResumeItem& item) {
                              if (self) gridResumeTap(self, container, scoped, item, navigateToPane);
                            });
      break;
    case GridBody::wall: {
      WorkspaceWallArgs args;
      args.defaultDaemonSharedSecret = configuredDaemonSharedSecret().value_or(QString());
      args.connections = scoped;
      args.pickPane = [self] {
        return self ? self->pickPaneForWall() : Future<std::optional<WorkspacePaneKey>>();
      };
      args.openPane = [self](const WorkspacePaneKey& key) {
        if (self) self->openPaneFromWall(key);
      };
      args.buildFocusedTile = [](const WorkspacePaneKey& key, std::shared_ptr<const TerminalContent> last) {
        return embeddedWallTerminal(key, std::move(last));
      };
      body = wall ? wall(std::move(args)) : new QWidget;
      break;
    }
    case GridBody::checkingAccount:
    case GridBody::checkingMachineAccess:
    case GridBody::recordFailed:
    case GridBody::loadingServers:
    case GridBody::serversFailed:
    case GridBody::empty:
    case GridBody::noPanes:
    case GridBody::signedOut: {
      const auto* record = account.dataOrNull();
      // Without a record, null is passed in. Below, an absent set and an empty set both count as
      // no reachable machines.
      const std::optional<QSet<QString>> ids =
          activeAccountMachineIds(record && record->has_value() ? &**record : nullptr);
      const GridStatusInput status{.authStatus = auth.status,
                                   .authError = auth.error,
                                   .accountError = account.errorText(),
                                   .serversError = saved.error.value_or(QString()),
                                   .reachableMachines = ids && !ids->isEmpty(),
                                   .hubHealthy = hubHealthy,
                                   .hubError = hubError,
                                   .canAddMachine = bool(addMachine)};
      const GridStatusActions actions{
          .openAccount = openAccount,
          .retryAccount = [&container] { spawn(container.read(accountInfoProvider).refresh(), "grid.account_retry"); },
          .retryServers = [&container] { spawn(container.read(connectionsProvider).reload(), "grid.connections_retry"); },
          .retryHub =
              [&container] {
                // Retrying the hub also looks for the machines' trees again, while reconnectHub
                // below renews the connection alone.
                container.read(hubProvider).reconnect();
                if (auto preloader = container.read(connectionPreloaderProvider))
                  spawn(preloader->discoverAllTrees(), "grid.retry_discover");
              },
          .reconnectHub = [&container] { container.read(hubProvider).reconnect(); },
          .addMachine = showAddMachine,
          .startProject = [newWork] { newWork(QString()); }};
      body = gridStatusBody(kind, status, entries, actions, text);
      break;
    }
    case GridBody::table:
      body = gridTableBody(entries, st.sortColumn, st.sortAscending, nowMs, theme, text,
                           {.sort =
                                [self, schedule](SortColumn column) {
                                  if (!self) return;
                                  CommandGridState& s = self->impl_->state;
                                  // Changes the column and direction in the state through
                                  // references. The queued render then sees a different sort
                                  // number in the signature and builds the table again.
                                  selectSortColumn(column, s.sortColumn, s.sortAscending);
                                  schedule();
                                },
                            .openPane = navigateToPane});
      break;
    case GridBody::grid: {
      auto* list = new GridMachineList(gridListCallbacks(self, container, navigation, newWork));
      // Folds are restored before the first input, so the list already knows what is open when it
      // creates its rows.
      list->restoreUserState(impl.expandedProjects, impl.openFolds);
      list->setInput(gridListFor(), theme);
      impl.machineList = list;
      body = list;
      break;
    }
  }

  // Qt hides a widget when its parent changes, which is why show() follows below. The stretch of 1
  // gives the body the height left over by the toolbar and search row.
  body->setParent(this);
  impl.body = body;
  static_cast<QVBoxLayout*>(layout())->addWidget(body, 1);
  applyThemeToTree(body, theme);
  body->show();
  if (auto* scroll = qobject_cast<QScrollArea*>(body)) {
    const int value = impl.scrollValue;
    // A new scroll area has no range until it is laid out, and a value set now would be cut to
    // that empty range. Queuing lets the layout come first; if the new content is shorter, the
    // scroll bar limits the value. With scroll as the context object, the call is dropped if the
    // body is deleted before then.
    QMetaObject::invokeMethod(
        scroll, [scroll, value] { scroll->verticalScrollBar()->setValue(value); }, Qt::QueuedConnection);
  }

  announceRows();
}

// Each pane row built is announced to the hub once per screen life, after the frame.
void CommandGridScreen::announceRows() {
  Impl& impl = *impl_;
  // Nothing is booked without a provider scope, without rows, or while a callback is pending; that
  // callback will pick up rows added in the meantime.
  if (!consumer() || impl.builtRows.empty() || impl.focusPending) return;
  impl.focusPending = true;
  QPointer<CommandGridScreen> self(this);
  ProviderContainer& container = consumer()->container();
  FrameScheduler::instance().addPostFrameCallback([self, &container] {
    if (!self) return;
    Impl& i = *self->impl_;
    // Cleared before the rows are handled, so a row reported from now on can book a callback of
    // its own.
    i.focusPending = false;
    const PaneKeyResolver& resolver = container.read(paneKeyResolverProvider);
    // Takes the whole list out and leaves an empty one behind, so rows added during the loop do
    // not disturb the iteration.
    for (const PaneRef& ref : std::exchange(i.builtRows, {})) {
      // markFocused returns false for a pane that was announced before, which keeps a rebuilt list
      // from announcing its rows again.
      if (!i.state.markFocused(ref.connection, ref.pane)) continue;
      // The hub addresses a pane by node, not by connection id, so nothing is sent for a
      // connection that has no known node.
      if (const std::optional<QString> node = resolver.nodeForConnection(ref.connection))
        container.read(hubProvider).focusPane(*node, ref.pane);
    }
  });
}

// Shows a sheet of panes and returns a future for the choice. The future is completed on every
// path, with nullopt when there is no scope or overlay, the sheet is dismissed or the screen has
// gone, so the wall is not left waiting.
Future<std::optional<WorkspacePaneKey>> CommandGridScreen::pickPaneForWall() {
  Completer<std::optional<WorkspacePaneKey>> done;
  ProviderContainer* container = consumer() ? &consumer()->container() : nullptr;
  OverlayHost* overlay = OverlayHost::of(this);
  if (!container || !overlay) {
    done.complete(std::nullopt);
    return done.future();
  }
  // The sheet answers with an index into this list. The same copy goes to the coroutine, so the
  // index still means the same pane if the fleet changes while the sheet is open.
  const std::vector<SlotPick> picks = wallPanePicks(container->state(meshStateProvider),
                                                    container->state(connectionsProvider).connections,
                                                    container->state(accountInfoProvider));
  QWidget* sheet = buildPanePickSheet(
      picks, dlString(*container, QStringLiteral("commandGridNoSessionsAvailable"),
                      QStringLiteral("No projects available yet. Connect a host first.")));
  applyThemeToTree(sheet, container->read(appThemeProvider));
  Future<QVariant> chosen = overlay->showModalBottomSheet(sheet);
  // Everything is passed as a parameter and nothing is captured: a coroutine keeps its parameters
  // in its own frame, whereas captures would vanish with the temporary lambda at the first
  // suspension. The copy of done completes the same future that is returned below.
  spawn([](QPointer<CommandGridScreen> self, Future<QVariant> chosen, std::vector<SlotPick> picks,
           Completer<std::optional<WorkspacePaneKey>> done) -> QCoro::Task<void> {
    const QVariant result = co_await chosen;
    // A sheet closed without a choice gives an invalid QVariant and so -1. With three picks, 0 to
    // 2 are accepted, while -1 and 3 end in nullopt.
    const int index = result.isValid() ? result.toInt() : -1;
    if (!self || index < 0 || index >= static_cast<int>(picks.size())) {
      done.complete(std::nullopt);
      co_return;
    }
    done.complete(wallKeyForPick(picks[static_cast<std::size_t>(index)]));
  }(this, chosen, picks, done), "grid.pick_pane");
  return done.future();
}

// Opens a pane that was chosen on the wall through the shared open router. A screen outside a
// provider scope, or a key that wallOpenOptions cannot turn into options, makes this do nothing.
void CommandGridScreen::openPaneFromWall(const WorkspacePaneKey& key) {
  if (!consumer()) return;
  const std::optional<PaneOpenOptions> options = wallOpenOptions(key);
  if (!options) return;
  ProviderContainer& container = consumer()->container();
  spawn(container.read(paneOpenRouterProvider)->open(this, key.connectionId, *options), "grid.open_wall_pane");
}

}  // namespace wendrake
