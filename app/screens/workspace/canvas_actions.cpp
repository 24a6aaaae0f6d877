// What the canvas host does for the dish's and the chrome's requests: open, focus,
// close one work item, close or rename a whole project. Closing and renaming act on
// the exact tmux sessions that the project's items live in on each machine (read
// from the fleet tree), never on the project's name: a project can fall back to its
// repository's name and tmux targets match by prefix.

#include <QPointer>

#include "app/canvas/core/canvas_item.h"
#include "app/models/connection.h"
#include "app/models/connections_state.h"
#include "app/models/mesh_state.h"
#include "app/models/resume_item.h"
#include "app/providers/canvas_workspace_provider.h"
#include "app/providers/closing_panes_provider.h"
#include "app/providers/connections_provider.h"
#include "app/providers/fleet_view_providers.h"
#include "app/providers/hub_provider.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/pane_key_resolver_provider.h"
#include "app/providers/work_feed_list_provider.h"
#include "app/providers/work_launch_deps.h"
#include "app/screens/settings/account_dialogs.h"
#include "app/screens/terminal/pane_switch/pane_open_router.h"
#include "app/screens/workspace/canvas_workspace_body.h"
#include "app/services/canvas/canvas_stage_notifier.h"
#include "app/services/canvas/work_feed_adapter.h"
#include "app/services/hub/pane_key_resolver.h"
#include "app/providers/l10n_source.h"
#include "app/services/work_list/work_rows_store.h"
#include "app/services/work_resume/work_launch.h"
#include "runtime/async/await_within.h"
#include "runtime/async/completer.h"
#include "runtime/async/spawn.h"
#include "runtime/json/json.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

namespace {

const CanvasItem* findItem(const QList<CanvasItem>& items, const QString& id) {
  for (const CanvasItem& item : items) {
    if (item.id == id) return &item;
  }
  return nullptr;
}

// Asks before a close that kills what runs there: `question`, then `warning`, with a
// destructive accept.
QCoro::Task<bool> askBeforeKilling(QWidget* anchor, ProviderContainer& c, QString title, QString question, QString warning,
                                   QString accept) {
  // Named tasks and arguments: a temporary inside a co_await expression is destroyed
  // twice by this compiler.
  const AccountConfirmDialog confirm{.title = std::move(title),
                                     .body = question + QStringLiteral("\n\n") + warning,
                                     .cancel = dlString(c, QStringLiteral("commonCancel"), QStringLiteral("Cancel")),
                                     .accept = std::move(accept),
                                     .acceptIsDestructive = true};
  QCoro::Task<bool> asking = showAccountConfirmDialog(anchor, confirm);
  co_return co_await std::move(asking);
}

// A card can show before its machine is known: the hub's pane states come before the
// account's machine list when the account answers late. A press then waits this long
// for the machine to be learned before saying it is not connected.
constexpr Millis kMachineLearnWait{5000};

QCoro::Task<std::optional<Connection>> connectionOnceKnown(ProviderContainer& c, QString machine) {
  if (auto known = WorkLaunch::connectionForMachine(c.state(connectionsProvider), machine)) co_return known;
  auto found = std::make_shared<Completer<Connection>>();
  // The listener's own value: providers derived from the list may not have heard yet.
  const ProviderSubscription learning = c.listen(connectionsProvider, [machine, found](const ConnectionsState& now) {
    if (found->isCompleted()) return;
    if (auto known = WorkLaunch::connectionForMachine(now, machine)) found->complete(*known);
  });
  auto waiting = awaitWithin(found->future(), kMachineLearnWait);
  co_return co_await std::move(waiting);
}

}  // namespace

void CanvasWorkspaceBody::open(const CanvasItem& item) {
  if (!container_) return;
  ProviderContainer& c = *container_;
  if (item.machine && item.paneId) {
    spawn(openPane(item), "canvas.open");
    return;
  }
  const WorkRows& rows = c.read(workRowsProvider({WorkRowKind::pane, WorkRowKind::strand}));
  std::optional<ResumeItem> strand;
  if (auto it = rows.resumeItems.constFind(item.id); it != rows.resumeItems.cend()) strand = *it;
  if (!strand) {
    for (const WorkListItem& row : rows.items) {
      if (stableKeyOf(row) != item.id) continue;
      if (auto it = rows.resumeItems.constFind(row.id); it != rows.resumeItems.cend()) strand = *it;
      break;
    }
  }
  if (!strand) {
    showMessage(dlString(c, QStringLiteral("canvasNothingToOpen"),
                         QStringLiteral("Nothing to open here — no live terminal, and no session to pick up")));
    return;
  }
  c.read(canvasWorkOpenSheetProvider)(this, c, *strand);
}

QCoro::Task<void> CanvasWorkspaceBody::openPane(CanvasItem item) {
  QPointer<CanvasWorkspaceBody> self(this);
  auto learning = connectionOnceKnown(*container_, *item.machine);
  const std::optional<Connection> connection = co_await std::move(learning);
  if (!self || !self->container_) co_return;
  if (!connection) {
    self->showMessage(*item.machine + QStringLiteral(" is not connected"));
    co_return;
  }
  PaneOpenOptions options;
  options.paneId = item.paneId;
  options.machine = item.machine;
  auto opening = self->container_->read(paneOpenRouterProvider)->open(self, connection->id, std::move(options));
  co_await std::move(opening);
}

void CanvasWorkspaceBody::focusItem(const QString& id) {
  if (!container_) return;
  if (const CanvasItem* item = findItem(geometry_, id)) container_->read(canvasStageProvider).focus(item->project, id);
}

QCoro::Task<void> CanvasWorkspaceBody::closeItem(CanvasItem item) {
  if (!container_ || !item.closeTarget || !item.machine) co_return;
  ProviderContainer& c = *container_;
  QPointer<CanvasWorkspaceBody> self(this);
  QPointer<QWidget> anchor(window());
  const std::optional<Connection> connection = WorkLaunch::connectionForMachine(workLaunchDeps(c), *item.machine);
  if (!connection) {
    showMessage(dlFill(c, QStringLiteral("canvasMachinesNotConnected"), {{QStringLiteral("machines"), *item.machine}},
                       QStringLiteral("{machines} not connected")));
    co_return;
  }
  const WorkCloseTarget target = *item.closeTarget;
  const PaneTitleMap& titles = c.read(paneTitleMapProvider);
  QString current;
  if (auto view = titles.byConnName.constFind(connection->nodeKey().value_or(QString()) + u':' + target.paneId);
      view != titles.byConnName.cend()) {
    current = view->primaryLabel.trimmed();
  }
  const bool drifted = !current.isEmpty() && current != item.title.trimmed();
  QString body = dlFill(c, QStringLiteral("canvasCloseWorkItemBody"),
                        {{QStringLiteral("title"), item.title}, {QStringLiteral("machine"), connection->name}},
                        QStringLiteral("Close \"{title}\" on {machine}?"));
  if (drifted) {
    body += QStringLiteral("\n\n") + dlFill(c, QStringLiteral("canvasCloseWorkItemDrifted"),
                                            {{QStringLiteral("title"), current}},
                                            QStringLiteral("That terminal is now running \"{title}\"."));
  }
  QCoro::Task<bool> asking = askBeforeKilling(
      this, c, dlString(c, QStringLiteral("canvasCloseWorkItem"), QStringLiteral("Close work item")), body,
      dlString(c, QStringLiteral("canvasCloseWorkItemWarning"),
               QStringLiteral("This kills the terminal and everything running in it. It cannot be undone.")),
      dlString(c, QStringLiteral("commonClose"), QStringLiteral("Close")));
  const bool yes = co_await std::move(asking);
  if (!yes) co_return;
  const bool wasStaged = c.state(canvasStageProvider).isStaged(item.project, item.id);
  QCoro::Task<CloseOutcome> closing =
      closeWorkItem(c, *connection, *item.machine, target.paneId, item.title, target.expectConversationId);
  const CloseOutcome outcome = co_await std::move(closing);
  if (outcome.ok && wasStaged && self && c.state(canvasStageProvider).isStaged(item.project, item.id)) {
    c.read(canvasStageProvider).close(item.project, item.id);
  }
  if (self) self->showMessage(outcome.message);
}

CanvasWorkspaceBody::Census CanvasWorkspaceBody::census(const QString& project, bool liveOnly) {
  Census out;
  ProviderContainer& c = *container_;
  const CanvasFeed& feed = c.read(canvasFeedProvider);
  for (const CanvasItem& item : feed.items) {
    if (item.project != project) continue;
    if (liveOnly && (!item.paneId || item.status == CellStatus::closed || item.status == CellStatus::unreachable))
      continue;
    ++out.count;
    if (!item.machine) continue;
    bool seen = out.unconnected.contains(*item.machine);
    for (const auto& [name, _] : out.connected) seen = seen || name == *item.machine;
    if (seen) continue;
    if (auto connection = WorkLaunch::connectionForMachine(workLaunchDeps(c), *item.machine)) {
      out.connected.append({*item.machine, *connection});
    } else {
      out.unconnected.append(*item.machine);
    }
  }
  return out;
}

QHash<QString, QStringList> CanvasWorkspaceBody::liveSessionsOf(const QString& project, const Census& census,
                                                                bool liveOnly) {
  QHash<QString, QStringList> out;
  ProviderContainer& c = *container_;
  const CanvasFeed& feed = c.read(canvasFeedProvider);
  const MeshState& mesh = c.state(meshStateProvider);
  for (const auto& [machine, connection] : census.connected) {
    const MachineState* state = mesh.machine(connection.id);
    if (!state) continue;
    const QList<MeshPane> panes = state->allPanes();
    QStringList& sessions = out[machine];
    for (const CanvasItem& item : feed.items) {
      if (item.project != project || item.machine != machine || !item.paneId) continue;
      if (liveOnly && (item.status == CellStatus::closed || item.status == CellStatus::unreachable)) continue;
      for (const MeshPane& p : panes) {
        if (p.pane.id == *item.paneId && !p.session.name.isEmpty() && !sessions.contains(p.session.name)) {
          sessions.append(p.session.name);
        }
      }
    }
  }
  return out;
}

std::optional<QString> CanvasWorkspaceBody::nodeIpFor(const Connection& connection, QString* problem) {
  ProviderContainer& c = *container_;
  const HubState& hub = c.state(hubProvider);
  const HubTreeSnapshot* snapshot = hub.treeSnapshot ? &*hub.treeSnapshot : nullptr;
  const std::optional<QString> target = c.read(paneKeyResolverProvider).daemonTargetForConnection(connection.id, snapshot);
  if (!target || target->isEmpty()) {
    *problem = QStringLiteral("Bad state: no hub node for ") + connection.name;
    return std::nullopt;
  }
  return target;
}

QCoro::Task<std::optional<QString>> CanvasWorkspaceBody::runRoutine(QString failure, QString routine, QString input) {
  ProviderContainer& c = *container_;
  std::optional<Json> parsed = json::parse(input.toUtf8());
  std::optional<Json> answer;
  try {
    const Json in = parsed.value_or(Json::object());
    QCoro::Task<std::optional<Json>> sending = c.read(hubProvider).sendRunRoutine(in, routine);
    answer = co_await std::move(sending);
  } catch (const std::exception&) {
    answer.reset();
  }
  if (answer && json::readBool(*answer, "success") == true) co_return std::nullopt;
  QString message;
  if (answer) {
    if (auto result = answer->find("result"); result != answer->end() && result->is_object()) {
      if (auto m = json::readString(*result, "message")) message = json::toQString(*m).trimmed();
    }
    if (message.isEmpty()) {
      if (auto e = json::readString(*answer, "error")) message = json::toQString(*e).trimmed();
    }
  }
  if (message.isEmpty()) message = failure;
  co_return QStringLiteral("Bad state: ") + message;
}

QCoro::Task<void> CanvasWorkspaceBody::closeProject(QString project) {
  if (!container_) co_return;
  ProviderContainer& c = *container_;
  QPointer<CanvasWorkspaceBody> self(this);
  const Census people = census(project, true);
  if (people.count == 0) {
    showMessage(dlFill(c, QStringLiteral("canvasNothingLiveToClose"), {{QStringLiteral("project"), project}},
                       QStringLiteral("Nothing live to close in {project}")));
    co_return;
  }
  QStringList machines;
  for (const auto& [name, _] : people.connected) machines.append(name);
  machines += people.unconnected;
  const DlValues values{{QStringLiteral("count"), QString::number(people.count)},
                        {QStringLiteral("project"), project},
                        {QStringLiteral("machines"), machines.join(QStringLiteral(", "))}};
  const QString body = people.count == 1
                     ? dlFill(c, QStringLiteral("canvasCloseProjectBodyOne"), values,
                              QStringLiteral("Close {count} item in \"{project}\" on {machines}?"))
                     : dlFill(c, QStringLiteral("canvasCloseProjectBodyOther"), values,
                              QStringLiteral("Close {count} items in \"{project}\" on {machines}?"));
  QCoro::Task<bool> asking = askBeforeKilling(
      this, c, dlString(c, QStringLiteral("canvasCloseProject"), QStringLiteral("Close all work in project")), body,
      dlString(c, QStringLiteral("canvasCloseProjectWarning"),
               QStringLiteral("This kills the session and everything running in it. It cannot be undone.")),
      dlString(c, QStringLiteral("canvasCloseAll"), QStringLiteral("Close all")));
  const bool yes = co_await std::move(asking);
  if (!yes || !self) co_return;
  QStringList problems;
  for (const QString& m : people.unconnected) problems.append(m + QStringLiteral(": not connected"));
  auto killing = runOnProjectSessions(
      project, people, true, QStringLiteral("Could not close "), QStringLiteral("kill_tmux_session"),
      [](const QString& node, const QString& session) {
        Json input = Json::object();
        input["nodeIp"] = json::toStd(node);
        input["sessionName"] = json::toStd(session);
        return QString::fromStdString(json::dump(input));
      },
      nullptr);
  const std::optional<QStringList> failed = co_await std::move(killing);
  if (!failed) co_return;
  problems += *failed;
  showMessage(problems.isEmpty() ? QStringLiteral("Closed ") + project : problems.join(u'\n'));
}

QCoro::Task<std::optional<QStringList>> CanvasWorkspaceBody::runOnProjectSessions(
    QString project, Census people, bool liveOnly, QString failure, QString routine,
    std::function<QString(const QString& node, const QString& session)> input,
    std::function<void(const Connection& connection, const QString& session)> done) {
  QPointer<CanvasWorkspaceBody> self(this);
  ProviderContainer& c = *container_;
  QStringList problems;
  const QHash<QString, QStringList> sessions = liveSessionsOf(project, people, liveOnly);
  for (const auto& [machine, connection] : people.connected) {
    if (!self) co_return std::nullopt;
    QString problem;
    const std::optional<QString> node = nodeIpFor(connection, &problem);
    if (!node) {
      problems.append(machine + QStringLiteral(": ") + problem);
      continue;
    }
    for (const QString& session : sessions.value(machine)) {
      QCoro::Task<std::optional<QString>> running =
          runRoutine(failure + project + QStringLiteral(" on ") + machine, routine, input(*node, session));
      const std::optional<QString> failed = co_await std::move(running);
      if (!self) co_return std::nullopt;
      if (failed) {
        problems.append(machine + QStringLiteral(": ") + *failed);
      } else if (done) {
        done(connection, session);
      }
    }
  }
  QCoro::Task<std::optional<HubTreeSnapshot>> refreshing = c.read(hubProvider).fetchTreeSnapshot();
  (void)co_await std::move(refreshing);
  if (!self) co_return std::nullopt;
  co_return problems;
}

QCoro::Task<void> CanvasWorkspaceBody::renameProject(QString project) {
  if (!container_) co_return;
  ProviderContainer& c = *container_;
  QPointer<CanvasWorkspaceBody> self(this);
  const AccountTextDialog ask{
      .title = dlString(c, QStringLiteral("canvasRenameProjectTitle"), QStringLiteral("Rename project")),
      .label = dlString(c, QStringLiteral("canvasProjectNameLabel"), QStringLiteral("Name")),
      .initial = project,
      .cancel = dlString(c, QStringLiteral("commonCancel"), QStringLiteral("Cancel")),
      .save = dlString(c, QStringLiteral("canvasRename"), QStringLiteral("Rename")),
      .selectAll = true};
  QCoro::Task<std::optional<QString>> asking = showAccountTextDialog(this, ask);
  const std::optional<QString> answer = co_await std::move(asking);
  if (!self || !answer) co_return;
  const QString name = answer->trimmed();
  if (name.isEmpty() || name == project) co_return;
  if (!isValidSessionName(name)) {
    showMessage(dlFill(c, QStringLiteral("canvasRenameInvalid"), {{QStringLiteral("name"), name}},
                       QStringLiteral("\"{name}\" can't be a session name: use up to 64 characters without \":\", "
                                      "\".\" or control characters")));
    co_return;
  }
  const Census people = census(project, false);
  if (people.connected.isEmpty()) {
    if (!people.unconnected.isEmpty()) {
      showMessage(dlFill(c, QStringLiteral("canvasMachinesNotConnected"),
                         {{QStringLiteral("machines"), people.unconnected.join(QStringLiteral(", "))}},
                         QStringLiteral("{machines} not connected")));
    } else {
      showMessage(dlFill(c, QStringLiteral("canvasNothingToRename"), {{QStringLiteral("project"), project}},
                         QStringLiteral("Nothing to rename in {project}")));
    }
    co_return;
  }
  auto renaming = runOnProjectSessions(
      project, people, false, QStringLiteral("Could not rename "), QStringLiteral("rename_tmux_session"),
      [name](const QString& node, const QString& session) {
        Json input = Json::object();
        input["nodeIp"] = json::toStd(node);
        input["oldName"] = json::toStd(session);
        input["newName"] = json::toStd(name);
        return QString::fromStdString(json::dump(input));
      },
      [&c, name](const Connection& connection, const QString& session) {
        c.read(meshStateProvider).renameSession(connection.id, session, name);
      });
  const std::optional<QStringList> failed = co_await std::move(renaming);
  if (!failed) co_return;
  const QStringList& problems = *failed;
  showMessage(problems.isEmpty() ? dlFill(c, QStringLiteral("canvasRenamedProject"), {{QStringLiteral("name"), name}},
                                          QStringLiteral("Renamed project to \"{name}\""))
                                 : problems.join(u'\n'));
}

}  // namespace wendrake
