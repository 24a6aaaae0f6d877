// The pane commands: open a pane anywhere, switch panes in the open terminal, run a
// sequence of switches, release the viewport lease, resize the pane, wait for a
// terminal state and end the session. The waiting ones poll on the runtime clock and
// answer from the state they observe; none of them is cancelled.
#include <memory>
#include <stdexcept>

#include "app/models/connection.h"
#include "app/models/hub_tree.h"
#include "app/models/mesh_state.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/device_control/device_command_runner.h"
#include "app/services/session/pane_focus.h"
#include "app/services/session/session_service.h"
#include "app/services/session/viewport_resize_result.h"
#include "runtime/async/completer.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/timer.h"
#include "runtime/ui/frame_scheduler.h"

namespace wendrake {

namespace {

Millis paneCommandNow() { return Clock::current().monotonic(); }

std::optional<TmuxCursor> cursorFor(const MeshState& mesh, const std::optional<QString>& connectionId) {
  const MachineState* machine = mesh[connectionId];
  return machine ? machine->cursor : std::nullopt;
}

bool hasUnconfirmedAttach(const DaemonClient* client) {
  return client && client->attachRequestSerial() > 0 && client->confirmedAttachSerial() < client->attachRequestSerial();
}

Json cursorPaneJson(const std::optional<TmuxCursor>& cursor) {
  return cursor ? json::textOrNull(cursor->paneId) : Json(nullptr);
}

// Copies every entry of `extra` into `out`: same-named keys take the new value where they stand.
void mergeInto(Json& out, const Json& extra) {
  for (auto it = extra.begin(); it != extra.end(); ++it) out[it.key()] = it.value();
}

bool treeHoldsPane(const QList<TmuxSession>& sessions, const QString& paneId) {
  for (const TmuxSession& session : sessions) {
    for (const TmuxWindow& window : session.windows) {
      for (const TmuxPane& pane : window.panes) {
        if (pane.id == paneId) return true;
      }
    }
  }
  return false;
}

// True when a tree of the machine is known (the client's own, or the hub's) and none
// that is known lists the pane. Without any tree nothing can be said yet.
bool paneKnownAbsent(const DeviceControlHolders& holders, const Connection& target, const QString& paneId) {
  bool known = false;
  if (const MachineState* machine = holders.meshState()[std::optional<QString>(target.id)];
      machine && machine->sessionTree) {
    if (treeHoldsPane(*machine->sessionTree, paneId)) return false;
    known = true;
  }
  const std::optional<HubTreeSnapshot>& snapshot = holders.hubTreeSnapshot();
  const std::optional<QString> node = target.nodeKey();
  if (snapshot && node) {
    for (const HubTreeMachine& machine : snapshot->machines) {
      if (machine.node != *node) continue;
      for (const HubTreeSession& session : machine.sessions) {
        for (const HubTreeWindow& window : session.windows) {
          for (const HubTreePane& pane : window.panes) {
            if (pane.paneId == paneId) return false;
          }
        }
      }
      known = true;
    }
  }
  return known;
}

struct BoundedRun {
  enum class End { done, timedOut, failed };
  Completer<End> end;
  QString error;
  Timer timer;
};

// The answer for a pane the daemon now shows: where it is and the route it came by.
Json daemonPaneAnswer(const Connection& target, const Json& session, const Json& windowIndex, const QString& pane,
                      const DaemonClient& client) {
  return Json{{"connectionId", target.id.toStdString()},
              {"connectionName", target.name.toStdString()},
              {"session", session},
              {"windowIndex", windowIndex},
              {"paneId", pane.toStdString()},
              {"ioMode", "daemon"},
              {"daemonRoute", json::textOrNull(client.routeName())},
              {"daemonTarget", json::textOrNull(client.routeTarget())}};
}

}  // namespace

QCoro::Task<Json> DeviceCommandRunner::_openPane(Json args) {
  const Connection target = co_await _resolveConnection(args);
  const std::optional<QString> sessionName = _stringArg(args, {"session", "sessionName"});
  const std::optional<qint64> window = _intArg(args, {"window", "windowIndex"});
  const std::optional<QString> pane = _stringArg(args, {"pane", "paneId"});
  const qint64 timeoutMs = _intArg(args, {"timeoutMs"}).value_or(kDefaultPaneTimeoutMs);
  if (!pane || pane->isEmpty()) co_return _err(QStringLiteral("missing_pane"), QStringLiteral("openPane requires paneId/pane"));
  if (!ui_.navigatorReady || !ui_.navigatorReady())
    co_return _err(QStringLiteral("navigator_unavailable"), QStringLiteral("root navigator is not ready"));
  // A pane the machine's tree does not list would only run into the time-out.
  if (paneKnownAbsent(holders_, target, *pane)) {
    co_return _err(QStringLiteral("no_such_pane"), QStringLiteral("no such pane: ") + *pane + QStringLiteral(" on ") + target.name,
                   Json{{"connectionId", target.id.toStdString()}, {"paneId", pane->toStdString()}});
  }

  if (ui_.popToRoot) ui_.popToRoot();
  const DeviceControlPaneOpen request{.connectionId = target.id,
                                      .sessionName = sessionName,
                                      .windowIndex = window ? std::optional<int>(static_cast<int>(*window)) : std::nullopt,
                                      .paneId = *pane,
                                      .reason = QStringLiteral("device-control")};
  // Opened once, after the pop has been drawn; the waits below only observe.
  FrameScheduler::instance().addPostFrameCallback([ui = ui_, request, alive = alive_.token()] {
    if (!alive || !ui.navigatorReady || !ui.navigatorReady() || !ui.openPane) return;
    ui.openPane(request);
  });

  const Millis deadline = paneCommandNow() + Millis(timeoutMs);
  while (paneCommandNow() < deadline) {
    if (!co_await _pause(kOpenPanePoll)) co_return _err(QStringLiteral("dispatcher_unavailable"), QString());
    const SessionState& session = holders_.sessionService().state();
    const std::optional<TmuxCursor> cursor = cursorFor(holders_.meshState(), target.id);
    const std::shared_ptr<DaemonClient> client = holders_.daemonClient();
    if (session.connectionId != std::optional<QString>(target.id)) continue;
    if (!session.isSettingUp && session.setupError)
      co_return _err(QStringLiteral("setup_failed"), *session.setupError);
    if (!session.isSettingUp && std::holds_alternative<AttachAttached>(session.attach) && cursor &&
        cursor->paneId == pane) {
      co_return _ok(Json{{"connectionId", target.id.toStdString()},
                         {"connectionName", target.name.toStdString()},
                         {"session", cursor->session.toStdString()},
                         {"windowIndex", cursor->windowIndex},
                         {"paneId", cursorPaneJson(cursor)},
                         {"ioMode", terminalIOModeName(session.ioMode).toStdString()}});
    }
    if (session.ioMode == TerminalIOMode::daemon && client && client->state() == DaemonConnectionState::authenticated &&
        client->attachedPaneId() == pane && !hasUnconfirmedAttach(client.get())) {
      const Json session = cursor ? Json(cursor->session.toStdString()) : json::textOrNull(sessionName);
      const Json windowIndex = cursor ? Json(cursor->windowIndex) : (window ? Json(*window) : Json(nullptr));
      co_return _ok(daemonPaneAnswer(target, session, windowIndex, *pane, *client));
    }
  }
  const SessionState& session = holders_.sessionService().state();
  co_return _err(QStringLiteral("open_timeout"), QStringLiteral("timed out waiting for pane attach"),
                 Json{{"connectionId", json::textOrNull(session.connectionId)},
                      {"activePaneId", cursorPaneJson(cursorFor(holders_.meshState(), target.id))},
                      {"isSettingUp", session.isSettingUp},
                      {"targetState", _terminalStateJson(target.id)}});
}

QCoro::Task<Json> DeviceCommandRunner::_selectPaneInCurrentScreen(Json args) {
  const std::optional<QString> current = holders_.sessionService().state().connectionId;
  if (!current) co_return _err(QStringLiteral("not_attached"), QStringLiteral("no active terminal connection"));
  Json copy = args;
  copy["connection"] = _stringArg(args, {"connection", "server"}).value_or(*current).toStdString();
  const Connection target = co_await _resolveConnection(copy);
  const std::optional<QString> sessionNow = holders_.sessionService().state().connectionId;
  if (sessionNow != std::optional<QString>(target.id)) {
    co_return _err(QStringLiteral("wrong_connection"),
                   QStringLiteral("selectPane can only switch the current terminal connection"),
                   Json{{"activeConnectionId", json::textOrNull(sessionNow)}, {"requested", target.id.toStdString()}});
  }
  const std::optional<TmuxCursor> cursor = cursorFor(holders_.meshState(), target.id);
  std::optional<QString> sessionName = _stringArg(args, {"session", "sessionName"});
  if (!sessionName && cursor) sessionName = cursor->session;
  std::optional<qint64> window = _intArg(args, {"window", "windowIndex"});
  if (!window && cursor) window = cursor->windowIndex;
  const std::optional<QString> pane = _stringArg(args, {"pane", "paneId"});
  const qint64 timeoutMs = _intArg(args, {"timeoutMs"}).value_or(kDefaultPaneTimeoutMs);
  if (!sessionName || !window)
    co_return _err(QStringLiteral("missing_address"), QStringLiteral("selectPane requires session/window"));
  if (!pane || pane->isEmpty())
    co_return _err(QStringLiteral("missing_pane"), QStringLiteral("selectPane requires paneId/pane"));

  const AliveToken alive = alive_.token();
  // The session attaches only to the connection's focused pane; a focus left by an
  // earlier open would refuse the switch.
  holders_.paneFocus().focus(QStringLiteral("device-control"), target.id, *pane);
  const PaneSelectResult switched =
      co_await holders_.sessionService().selectPaneAddress(*pane, *sessionName, static_cast<int>(*window));
  if (!alive) co_return _err(QStringLiteral("dispatcher_unavailable"), QString());
  if (!switched.ok) co_return _err(switched.reason.value_or(QStringLiteral("select_failed")), QStringLiteral("selectPane failed"));

  const Millis deadline = paneCommandNow() + Millis(timeoutMs);
  while (paneCommandNow() < deadline) {
    if (!co_await _pause(kSelectPanePoll)) co_return _err(QStringLiteral("dispatcher_unavailable"), QString());
    const SessionState& session = holders_.sessionService().state();
    const std::optional<TmuxCursor> now = cursorFor(holders_.meshState(), target.id);
    const std::shared_ptr<DaemonClient> client = holders_.daemonClient();
    const bool confirmed = !hasUnconfirmedAttach(client.get());
    if (session.connectionId == std::optional<QString>(target.id) && !session.isSettingUp &&
        std::holds_alternative<AttachAttached>(session.attach) && now && now->paneId == pane && confirmed) {
      co_return _ok(Json{{"connectionId", target.id.toStdString()},
                         {"connectionName", target.name.toStdString()},
                         {"session", now->session.toStdString()},
                         {"windowIndex", now->windowIndex},
                         {"paneId", cursorPaneJson(now)},
                         {"ioMode", terminalIOModeName(session.ioMode).toStdString()}});
    }
    if (client && client->state() == DaemonConnectionState::authenticated && client->attachedPaneId() == pane && confirmed) {
      const Json session = now ? now->session.toStdString() : sessionName->toStdString();
      co_return _ok(daemonPaneAnswer(target, session, now ? now->windowIndex : *window, *pane, *client));
    }
  }
  const SessionState& session = holders_.sessionService().state();
  co_return _err(QStringLiteral("select_timeout"), QStringLiteral("timed out waiting for pane switch"),
                 Json{{"connectionId", json::textOrNull(session.connectionId)},
                      {"activePaneId", cursorPaneJson(cursorFor(holders_.meshState(), target.id))},
                      {"isResyncing", std::holds_alternative<AttachResyncing>(session.attach)},
                      {"attach", attachStateKindName(session.attach).toStdString()},
                      {"hasUnconfirmedAttach", hasUnconfirmedAttach(holders_.daemonClient().get())}});
}

QCoro::Task<Json> DeviceCommandRunner::_switchPaneSequence(Json args) {
  const std::optional<Json> targets = _listArg(args, {"targets", "sequence"});
  if (!targets || targets->empty())
    co_return _err(QStringLiteral("missing_targets"), QStringLiteral("switchPaneSequence requires targets/sequence"));
  const qint64 delayMs = _intArg(args, {"delayMs"}).value_or(0);
  const qint64 timeoutMs = _intArg(args, {"timeoutMs"}).value_or(kDefaultPaneTimeoutMs);
  Json results = Json::array();
  for (const Json& each : *targets) {
    if (!each.is_object())
      co_return _err(QStringLiteral("bad_target"), QStringLiteral("each sequence target must be an object"));
    Json copy = each;
    if (!copy.contains("timeoutMs")) copy["timeoutMs"] = timeoutMs;
    Json result = co_await _selectPaneInCurrentScreen(std::move(copy));
    const bool ok = json::readBool(result, "ok").value_or(false);
    results.push_back(std::move(result));
    if (!ok)
      co_return _err(QStringLiteral("sequence_failed"), QStringLiteral("pane sequence failed"), Json{{"results", results}});
    if (delayMs > 0 && !co_await _pause(Millis(delayMs)))
      co_return _err(QStringLiteral("dispatcher_unavailable"), QString());
  }
  Json out = Json::object();
  out["count"] = results.size();
  out["results"] = std::move(results);
  mergeInto(out, _terminalStateJson(std::nullopt));
  co_return _ok(std::move(out));
}

QCoro::Task<Json> DeviceCommandRunner::_releaseViewport(Json args) {
  const Millis started = paneCommandNow();
  const std::optional<QString> connectionId = holders_.sessionService().state().connectionId;
  std::optional<QString> pane = _stringArg(args, {"pane", "paneId"});
  if (!pane) {
    if (const std::optional<TmuxCursor> cursor = cursorFor(holders_.meshState(), connectionId)) pane = cursor->paneId;
  }
  const QString reason = _stringArg(args, {"reason"}).value_or(QStringLiteral("debug-release"));
  const std::shared_ptr<DaemonClient> client = holders_.daemonClient();
  bool released = true;
  std::optional<QString> leaseStatus;
  if (client && client->state() == DaemonConnectionState::authenticated) {
    const AliveToken alive = alive_.token();
    released = co_await client->releaseViewport(pane, reason, DaemonClient::ReleaseOptions{});
    if (!alive) co_return _err(QStringLiteral("dispatcher_unavailable"), QString());
    if (!released) {
      // An unacknowledged release is reported as such, with the lease as it then reads.
      if (!co_await _pause(kReleaseSettle)) co_return _err(QStringLiteral("dispatcher_unavailable"), QString());
      const std::optional<DaemonLeaseState>& lease = client->leaseState();
      leaseStatus = lease ? lease->status : QStringLiteral("none");
    }
  }
  Json out = Json::object();
  out["connectionId"] = json::textOrNull(connectionId);
  out["paneId"] = json::textOrNull(pane);
  out["released"] = released;
  out["reason"] = reason.toStdString();
  out["elapsedMs"] = (paneCommandNow() - started).count();
  if (!released) out["leaseStatus"] = leaseStatus->toStdString();
  mergeInto(out, _terminalStateJson(std::nullopt));
  co_return _ok(std::move(out));
}

QCoro::Task<Json> DeviceCommandRunner::_resizePane(Json args) {
  const std::optional<QString> connectionId = holders_.sessionService().state().connectionId;
  if (!connectionId) co_return _err(QStringLiteral("not_attached"), QStringLiteral("no active connection"));
  const std::optional<TmuxCursor> cursor = cursorFor(holders_.meshState(), connectionId);
  const std::optional<QString> cursorPane = cursor ? cursor->paneId : std::nullopt;
  const std::optional<QString> pane = _stringArg(args, {"pane", "paneId"}).value_or(cursorPane.value_or(QString()));
  if (!pane || pane->isEmpty())
    co_return _err(QStringLiteral("missing_pane"), QStringLiteral("resizePane requires an active pane"));
  if (pane != cursorPane) {
    co_return _err(QStringLiteral("wrong_pane"), QStringLiteral("requested pane is not active"),
                   Json{{"activePaneId", json::textOrNull(cursorPane)}, {"paneId", pane->toStdString()}});
  }
  const std::optional<qint64> cols = _intArg(args, {"cols", "columns"});
  const std::optional<qint64> rows = _intArg(args, {"rows"});
  if (!cols || !rows || *cols <= 0 || *rows <= 0)
    co_return _err(QStringLiteral("bad_size"), QStringLiteral("resizePane requires positive cols and rows"));
  const bool remember = _boolArg(args, {"remember", "persist"}, true);

  const Millis started = paneCommandNow();
  const AliveToken alive = alive_.token();
  const ViewportResizeResult result = co_await holders_.sessionService()
                                          .resizePane(*pane, static_cast<int>(*cols), static_cast<int>(*rows));
  if (!alive) co_return _err(QStringLiteral("dispatcher_unavailable"), QString());
  if (result.applied) {
    const int actualCols = static_cast<int>(result.actualCols.value_or(*cols));
    const int actualRows = static_cast<int>(result.actualRows.value_or(*rows));
    if (remember) (void)co_await holders_.setTerminalCols(actualCols);
    if (!alive) co_return _err(QStringLiteral("dispatcher_unavailable"), QString());
    holders_.updatePaneDisplayCells(actualCols, actualRows);
  }
  Json out = Json::object();
  out["connectionId"] = connectionId->toStdString();
  out["paneId"] = pane->toStdString();
  out["requestedCols"] = *cols;
  out["requestedRows"] = *rows;
  out["applied"] = result.applied;
  out["actualCols"] = result.actualCols ? Json(*result.actualCols) : Json(nullptr);
  out["actualRows"] = result.actualRows ? Json(*result.actualRows) : Json(nullptr);
  out["reason"] = json::textOrNull(result.reason);
  out["leaseId"] = json::textOrNull(result.leaseId);
  out["elapsedMs"] = (paneCommandNow() - started).count();
  mergeInto(out, _terminalStateJson(std::nullopt));
  co_return _ok(std::move(out));
}

namespace {

struct TerminalMatch {
  std::optional<QString> pane;
  std::optional<qint64> minCols;
  std::optional<qint64> maxCols;
  bool requireDaemon = true;
  bool requireContent = true;

  bool matches(const Json& state) const {
    const Json& daemon = state["daemon"];
    const std::optional<QString> expected = json::readQString(daemon, "expectedPaneId");
    const bool daemonAuthenticated = json::readQString(daemon, "state") == QStringLiteral("authenticated");
    const std::optional<QString> paneId = json::readQString(state, "paneId");
    const std::optional<QString> contentPane = json::readQString(state, "lastContentPaneId");
    const qint64 contentLen = json::readInt(state, "lastContentLen").value_or(0);
    const bool busy = json::readBool(state, "isSettingUp").value_or(false) || json::readBool(state, "isResyncing").value_or(false);
    if (busy && !(daemonAuthenticated && expected && contentLen >= 1)) return false;
    if (!state["setupError"].is_null()) return false;
    if (requireDaemon && !(json::readQString(state, "ioMode") == QStringLiteral("daemon") || (daemonAuthenticated && expected)))
      return false;
    if (pane && paneId != pane && contentPane != pane && expected != pane) return false;
    if (requireContent) {
      if (contentLen < 1) return false;
      if (pane && contentPane && contentPane != pane) return false;
      if (!pane && contentPane && paneId && contentPane != paneId) return false;
    }
    const std::optional<qint64> displayCols = json::readInt(state, "displayCols");
    if (minCols && !(displayCols && *displayCols >= *minCols)) return false;
    if (maxCols && !(displayCols && *displayCols <= *maxCols)) return false;
    return true;
  }
};

}  // namespace

QCoro::Task<Json> DeviceCommandRunner::_assertTerminal(Json args) {
  std::optional<QString> resolved;
  if (_stringArg(args, {"connectionId", "connection", "server"})) resolved = (co_await _resolveConnection(args)).id;
  const TerminalMatch match{.pane = _stringArg(args, {"pane", "paneId"}),
                            .minCols = _intArg(args, {"minCols"}),
                            .maxCols = _intArg(args, {"maxCols"}),
                            .requireDaemon = _boolArg(args, {"daemon", "requireDaemon"}, true),
                            .requireContent = _boolArg(args, {"content", "requireContent"}, true)};
  const qint64 timeoutMs = _intArg(args, {"timeoutMs"}).value_or(kDefaultAssertTimeoutMs);
  const Millis deadline = paneCommandNow() + Millis(timeoutMs);
  std::optional<Json> last;
  while (paneCommandNow() < deadline) {
    const std::optional<QString> id = resolved ? resolved : holders_.sessionService().state().connectionId;
    Json state = _terminalStateJson(id);
    if (match.matches(state)) co_return _ok(std::move(state));
    last = std::move(state);
    if (!co_await _pause(kAssertPoll)) co_return _err(QStringLiteral("dispatcher_unavailable"), QString());
  }
  co_return _err(QStringLiteral("assert_timeout"), QStringLiteral("terminal state did not satisfy assertion"),
                 last.value_or(Json::object()));
}

QCoro::Task<Json> DeviceCommandRunner::_disconnectSession(Json) {
  const AliveToken alive = alive_.token();
  auto run = std::make_shared<BoundedRun>();
  std::weak_ptr<BoundedRun> weak = run;
  run->timer.start(kDisconnectWait, [weak] {
    if (auto r = weak.lock()) r->end.complete(BoundedRun::End::timedOut);
  });
  spawn([](QCoro::Task<void> task, std::shared_ptr<BoundedRun> r) -> QCoro::Task<void> {
    try {
      co_await std::move(task);
      r->end.complete(BoundedRun::End::done);
    } catch (const std::exception& e) {
      r->error = QString::fromUtf8(e.what());
      r->end.complete(BoundedRun::End::failed);
    }
  }(holders_.sessionService().disconnect(), run),
        "device disconnect");
  const BoundedRun::End end = co_await run->end.future();
  run->timer.stop();
  if (!alive) co_return _err(QStringLiteral("dispatcher_unavailable"), QString());
  if (end == BoundedRun::End::failed) throw std::runtime_error(run->error.toStdString());
  Json out = Json::object();
  out["disconnected"] = true;
  out["completed"] = end == BoundedRun::End::done;
  mergeInto(out, _terminalStateJson(std::nullopt));
  co_return _ok(std::move(out));
}

}  // namespace wendrake
