/*
 * Carries a chosen conversation to an open pane. continueWork picks the route: it reopens the
 * existing pane, launches the agent through the hub, or tells the user that the pane is gone. The
 * choice rests on the hub tree, whose answer has three values, and an unknown answer is treated as
 * possibly present. Both opening routes end at the pane opener, and the view is tested again after
 * each wait on the hub.
 */
#include "app/services/work_resume/work_launch.h"

#include "app/services/telemetry/telemetry_service.h"
#include "app/services/workspace/pane_open_router.h"

namespace wendrake {
namespace {

// The whole trimmed text must be a number: " 3 " gives 3, while "3a" and an empty text give none.
std::optional<int> launchDecimal(const QString& text) {
  bool ok = false;
  const int value = text.trimmed().toInt(&ok);
  if (!ok) return std::nullopt;
  return value;
}

}  // namespace

std::optional<Connection> WorkLaunch::connectionForMachine(const WorkLaunchDeps& deps, const QString& machine) {
  return connectionForMachine(deps.savedConnections(), machine);
}

std::optional<Connection> WorkLaunch::connectionForMachine(const ConnectionsState& saved, const QString& machine) {
  for (const Connection& connection : saved.connections) {
    // A connection without a node key never matches, not even an empty machine name, because an
    // empty optional differs from any string.
    if (connection.nodeKey() == machine) return connection;
  }
  return std::nullopt;
}

std::optional<bool> WorkLaunch::paneExistsInTree(const WorkLaunchDeps& deps, const Connection& connection,
                                                 const ResumeItem& item) {
  if (!item.paneId || item.paneId->isEmpty()) return std::nullopt;
  const std::optional<HubTreeSnapshot>& snapshot = deps.treeSnapshot();
  if (!snapshot) return std::nullopt;
  const std::optional<QString> nodeKey = connection.nodeKey();
  for (const HubTreeMachine& machine : snapshot->machines) {
    // A tree machine matches by the item's machine name or by the connection's node key. The key
    // is tested before it is dereferenced.
    if (machine.node != item.machine && (!nodeKey || machine.node != *nodeKey)) continue;
    for (const HubTreeSession& session : machine.sessions) {
      for (const HubTreeWindow& window : session.windows) {
        for (const HubTreePane& pane : window.panes) {
          if (pane.paneId == *item.paneId) return true;
        }
      }
    }
    // The first matching machine settles the answer; later ones are not searched.
    return false;
  }
  return std::nullopt;
}

bool WorkLaunch::isReattachable(const WorkLaunchDeps& deps, const ResumeItem& item) {
  if (item.liveness != u"live") return false;
  const std::optional<Connection> connection = connectionForMachine(deps, item.machine);
  if (!connection) return false;
  // Compares an optional with false, so both true and none pass. Only a definite "not in the tree"
  // makes the item not reattachable.
  return paneExistsInTree(deps, *connection, item) != false;
}

// View, connection and item are taken by value so that they live in the coroutine frame across
// waits. The router is held by reference and must outlive the task.
QCoro::Task<void> WorkLaunch::openPane(WorkLaunchView view, PaneOpener& router, Connection connection,
                                       ResumeItem item) {
  if (view.gone()) co_return;
  PaneOpenOptions options;
  options.sessionName = item.sessionName;
  options.windowIndex = item.windowIndex ? launchDecimal(*item.windowIndex) : std::nullopt;
  options.paneId = item.paneId;
  options.reason = QStringLiteral("resume-open");
  co_await router.open(view.widget(), connection.id, std::move(options));
}

QCoro::Task<void> WorkLaunch::launchAgentMode(WorkLaunchView view, WorkLaunchDeps deps,
                                              PaneOpener& router, Connection connection, ResumeItem item,
                                              QString mode, bool yolo) {
  // An agent launch needs all three values. Without them the item's pane is opened instead, even
  // when the mode is "fork".
  if (!item.agent || !item.sessionId || !item.cwd) {
    co_await openPane(std::move(view), router, std::move(connection), std::move(item));
    co_return;
  }
  const std::optional<QString> target = deps.hub.daemonTarget(connection.id);
  if (!target || target->isEmpty()) {
    view.notify({QStringLiteral("workLaunchMachineNotReachable"), QStringLiteral("Machine not reachable"),
                 kWorkLaunchNoticeLong});
    co_return;
  }
  const bool fork = mode == u"fork";
  view.notify({QString(), (fork ? QStringLiteral("Forking ") : QStringLiteral("Resuming ")) + item.title + u'…',
               kWorkLaunchNoticeShort});
  Json input = Json::object();
  input["nodeIp"] = json::toStd(*target);
  input["cwd"] = json::toStd(*item.cwd);
  input["runner"] = json::toStd(*item.agent);
  input["mode"] = json::toStd(mode);
  input["sessionId"] = json::toStd(*item.sessionId);
  // Sent only when true; otherwise the key is absent from the routine's input.
  if (yolo) input["yolo"] = true;
  input["connectionName"] = json::toStd(connection.name);
  const std::optional<Json> answer =
      co_await deps.hub.runRoutine(std::move(input), QStringLiteral("launch_agent_pane"), kLaunchAgentPaneTimeout);
  if (view.gone()) co_return;
  // No answer, an answer that is not an object and a missing success flag all count as failure,
  // just like an explicit false.
  const bool succeeded = answer && answer->is_object() && json::readBool(*answer, "success") == true;
  if (!succeeded) {
    view.notify({QString(), fork ? QStringLiteral("Could not fork") : QStringLiteral("Could not resume"),
                 kWorkLaunchNoticeLong});
    co_return;
  }
  const Json* result = json::readObject(*answer, "result");
  const Json* pane = result ? json::readObject(*result, "pane") : nullptr;
  std::optional<Json> paneCopy = pane ? std::optional<Json>(*pane) : std::nullopt;
  // The tree is refreshed before opening, since the routine has just created a pane. This is a
  // second wait, so the view must be tested once more.
  co_await deps.hub.refreshTree();
  if (view.gone()) co_return;
  PaneOpenOptions options;
  options.reason = QStringLiteral("work-launch");
  // Without a pane in the result the connection is still opened, with only the reason set.
  if (paneCopy) {
    options.sessionName = json::readQString(*paneCopy, "sessionName");
    options.windowIndex = windowIndexOf(json::member(*paneCopy, "windowIndex"));
    options.paneId = json::readQString(*paneCopy, "paneId");
  }
  co_await router.open(view.widget(), connection.id, std::move(options));
}

QCoro::Task<void> WorkLaunch::continueWork(WorkLaunchView view, WorkLaunchDeps deps, PaneOpener& router,
                                           Connection connection, ResumeItem item, bool live, bool canResume,
                                           bool yolo) {
  // True only when the tree positively lacks the pane. For a live item, an unknown answer
  // therefore reopens the pane; a missing pane leads to a resume if possible, else to the closed
  // notice. An item that is neither live nor resumable ends in the last branch, which still tries
  // its pane.
  const bool gone = live && paneExistsInTree(deps, connection, item) == false;
  if (live && !gone) {
    co_await openPane(std::move(view), router, std::move(connection), std::move(item));
  } else if (canResume) {
    co_await launchAgentMode(std::move(view), std::move(deps), router, std::move(connection), std::move(item),
                             QStringLiteral("resume"), yolo);
  } else if (gone) {
    view.notify({QStringLiteral("workLaunchThatProjectHasClosed"),
                 QStringLiteral("That project has closed — nothing to reattach to"), kWorkLaunchNoticeLong});
  } else {
    co_await openPane(std::move(view), router, std::move(connection), std::move(item));
  }
}

std::optional<int> WorkLaunch::windowIndexOf(const Json* value) {
  if (!value) return std::nullopt;
  // Only JSON integers count as numbers here: 2 and "2" both give 2, while 2.0 gives none.
  if (value->is_number_integer()) return static_cast<int>(value->get<std::int64_t>());
  if (value->is_string()) return launchDecimal(QString::fromStdString(value->get<std::string>()));
  return std::nullopt;
}

Json WorkLaunch::triageContext(const QString& chosen, const std::optional<ResumeItem>& item, const QString& surface,
                               const WorkTriageOptions& options) {
  Json ctx = Json::object();
  ctx["chosen"] = json::toStd(chosen);
  ctx["proposed"] = json::toStd(options.proposed);
  ctx["recommended"] = json::toStd(options.proposed);
  // Requires agreement without an override: choosing "continue" when "continue" was proposed
  // matches, but not if overridden is set.
  ctx["matched"] = chosen == options.proposed && !options.overridden;
  ctx["overridden"] = options.overridden;
  ctx["surface"] = json::toStd(surface);
  ctx["rank"] = options.rank;
  if (options.confidence) ctx["confidence"] = *options.confidence;
  // A blank query is left out, and any other is logged without its surrounding spaces.
  if (options.query && !options.query->trimmed().isEmpty()) ctx["query"] = json::toStd(options.query->trimmed());
  // These keys appear only when there is an item; an item without an agent logs an empty text.
  if (item) {
    ctx["liveness"] = json::toStd(item->liveness);
    ctx["runState"] = json::toStd(item->runState);
    ctx["agent"] = json::toStd(item->agent.value_or(QString()));
    ctx["score"] = item->score;
    ctx["semScore"] = item->semScore;
  }
  return ctx;
}

void WorkLaunch::logTriage(const QString& chosen, const std::optional<ResumeItem>& item, const QString& surface,
                           const WorkTriageOptions& options) {
  Telemetry::instance().info(QStringLiteral("work.triage"), QStringLiteral("choose"),
                             triageContext(chosen, item, surface, options));
}

}  // namespace wendrake
