#include "app/services/pane_plan/operation_progress_controller.h"

#include <QRegularExpression>

#include "runtime/clock/timer.h"

namespace wendrake {
namespace {

constexpr Millis kAgentRoutineTimeout{30'000};
constexpr Millis kOfflineHold{1'500};
constexpr qint64 kBriefMinDaemonBuild = 2235;

// One attempt's failure: a state error, or a routine that got no answer (it may
// still have run on the machine).
struct LaunchFailure {
  QString text;
  bool ambiguous = false;
};

bool present(const std::optional<QString>& text) { return text && !text->isEmpty(); }

Json contextSourceJson(const WorkContextSource& source) {
  return Json{{"machine", json::toStd(source.machine)},
              {"paneId", json::toStd(source.paneId)},
              {"composedAtMs", source.composedAtMs},
              {"briefHash", json::toStd(source.briefHash)}};
}

QString collapseSlashes(QString path) {
  static const QRegularExpression runs(QStringLiteral("/+"));
  return path.replace(runs, QStringLiteral("/"));
}

bool isAbsoluteLaunchPath(const QString& cwd) {
  static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:[\\\\/]"));
  return cwd.startsWith(u'/') || cwd.startsWith(QStringLiteral("\\\\")) || drive.match(cwd).hasMatch();
}

std::optional<QString> jsonText(const Json& map, const char* key) {
  if (!map.is_object()) return std::nullopt;
  auto it = map.find(key);
  if (it == map.end() || !it->is_string()) return std::nullopt;
  return QString::fromStdString(it->get<std::string>());
}

// Throws nothing: the answer is good, or the failure it stands for.
std::optional<LaunchFailure> checkRoutineAnswer(const Json& answer, const QString& fallback) {
  const Json result = answer.is_object() && answer.contains("result") ? answer["result"] : Json();
  const bool success = answer.is_object() && answer.contains("success") && answer["success"].is_boolean() &&
                       answer["success"].get<bool>();
  if (success) {
    if (result.is_object() && result.contains("ok") && result["ok"].is_boolean() && !result["ok"].get<bool>()) {
      return LaunchFailure{jsonText(result, "message").value_or(fallback)};
    }
    return std::nullopt;
  }
  return LaunchFailure{jsonText(result, "message").value_or(fallback)};
}

std::optional<qint64> windowIndexOf(const Json& value) {
  if (value.is_number_integer()) return value.get<qint64>();
  if (value.is_null()) return std::nullopt;
  QString text = value.is_string() ? QString::fromStdString(value.get<std::string>())
                                   : QString::fromStdString(value.dump());
  bool ok = false;
  const qint64 parsed = text.trimmed().toLongLong(&ok);
  if (!ok) return std::nullopt;
  return parsed;
}

QSet<QString> paneIdsOf(const std::optional<MachineState>& machine) {
  QSet<QString> ids;
  if (!machine || !machine->sessionTree) return ids;
  for (const auto& session : *machine->sessionTree)
    for (const auto& window : session.windows)
      for (const auto& pane : window.panes) ids.insert(pane.id);
  return ids;
}

}  // namespace

QString workLaunchSlug(const QString& text) {
  static const QRegularExpression other(QStringLiteral("[^a-z0-9]+"));
  QString slug = text.toLower().replace(other, QStringLiteral("-"));
  while (slug.startsWith(u'-')) slug.remove(0, 1);
  while (slug.endsWith(u'-')) slug.chop(1);
  if (slug.isEmpty()) return slug;
  QStringList words = slug.split(u'-', Qt::SkipEmptyParts);
  return words.mid(0, 4).join(u'-');
}

QString workLaunchSessionName(const QString& base, const QStringList& taken) {
  if (!base.isEmpty() && !taken.contains(base)) return base;
  const QString prefix = base.isEmpty() ? QStringLiteral("session") : base;
  qint64 counter = base.isEmpty() ? taken.size() : 2;
  for (;; ++counter) {
    const QString name = prefix + u'-' + QString::number(counter);
    if (!taken.contains(name)) return name;
  }
}

std::optional<LaunchedPane> resolveLaunchedPane(const MachineState* machine, const QString& cwd,
                                                const QString& taskName, const QSet<QString>& known) {
  if (!machine) return std::nullopt;
  const QList<PresentedSession> sessions = machine->presentedSessions();
  const auto pick = [&](const std::function<bool(const PresentedSession&, const MeshPane&)>& accepts)
      -> std::optional<LaunchedPane> {
    const MeshPane* best = nullptr;
    for (const auto& session : sessions) {
      for (const auto& pane : session.panes) {
        if (known.contains(pane.pane.id) || !accepts(session, pane)) continue;
        if (!best || pane.lastSeenAt() > best->lastSeenAt()) best = &pane;
      }
    }
    if (!best) return std::nullopt;
    return LaunchedPane{best->pane.id, best->session.name, best->window.index};
  };
  const QString slug = workLaunchSlug(taskName);
  if (!slug.isEmpty()) {
    auto found = pick([&](const PresentedSession& s, const MeshPane&) {
      return s.name == slug || s.name.startsWith(slug + u'-');
    });
    if (found) return found;
  }
  const QString folder = collapseSlashes(cwd);
  return pick([&](const PresentedSession&, const MeshPane& p) {
    return p.pane.currentPath && collapseSlashes(*p.pane.currentPath) == folder;
  });
}

bool isTransientLaunchError(const QString& text) {
  const QString lower = text.toLower();
  return lower.contains(QStringLiteral("offline or reconnecting")) || lower.contains(QStringLiteral("not reachable"));
}

QString workLaunchFailureText(const std::optional<QString>& error) {
  if (!error) return QStringLiteral("Could not launch");
  static const QRegularExpression prefix(QStringLiteral("^(Bad state|Exception|StateError|Error):\\s*"));
  QString text = *error;
  text.remove(prefix);
  if (isTransientLaunchError(text)) return QStringLiteral("Still reconnecting — tap again in a moment.");
  return text;
}

struct OperationProgressController::Run {
  WorkLaunchIntent intent;
  Connection connection;
  QString operationId;
  // The machine's panes before the routine: none of them is the launched one.
  QSet<QString> knownPaneIds;
  bool briefSent = false;
  std::optional<QString> sessionName;
};

OperationProgressController::OperationProgressController(WorkLaunchPorts ports)
    : Notifier(std::nullopt), ports_(std::move(ports)) {}

OperationProgressController::~OperationProgressController() { *alive_ = false; }

void OperationProgressController::_publish(OperationProgressState next) { setState(std::move(next)); }

void OperationProgressController::_recordIntent(const QString& machine, const QString& cwd, const QString& text,
                                                bool resolved, const std::optional<WorkContextSource>& source) {
  Json body = Json::object();
  if (!machine.isEmpty()) body["machine"] = json::toStd(machine);
  body["cwd"] = json::toStd(cwd);
  body["text"] = json::toStd(text);
  body["kind"] = "task";
  body["tsMs"] = Clock::current().wallMillis();
  body["resolved"] = resolved;
  if (source) body["contextSource"] = contextSourceJson(*source);
  ports_.recordIntent(body);
}

QCoro::Task<void> OperationProgressController::launch(WorkLaunchIntent intent) {
  auto run = std::make_shared<Run>();
  run->intent = std::move(intent);
  auto task = _run(run);
  co_await std::move(task);
}

void OperationProgressController::_succeed(Run& run, const LaunchedPane& pane) {
  const WorkLaunchIntent& intent = run.intent;
  _recordIntent(run.connection.nodeKey().value_or(QString()), intent.cwd, intent.initialPrompt,
                present(pane.sessionName), intent.contextSource);
  auto next = *state();
  next.phase = OperationPhase::succeeded;
  next.sessionName = pane.sessionName;
  next.windowIndex = pane.windowIndex;
  next.paneId = pane.paneId;
  next.sharedUpload = intent.attachments && !intent.attachments->isEmpty()
                          ? std::optional<SharedUploadIntent>(SharedUploadIntent{})
                          : std::nullopt;
  next.pendingHandoff = std::nullopt;
  const bool rides = present(intent.handoffBrief) && !intent.isShellOnly() &&
                     ports_.runnerTakesPrompt(intent.runner) && !intent.initialPrompt.isEmpty();
  const std::optional<QString> block = present(intent.handoffBrief) && !rides ? intent.handoffBrief : std::nullopt;
  if (!run.briefSent && block && intent.contextSource) {
    const WorkContextSource& source = *intent.contextSource;
    QString label = source.machine;
    for (const auto& p : ports_.allPanes()) {
      const QString title = p.pane.title.value_or(QString()).trimmed();
      if (p.pane.id == source.paneId && !title.isEmpty()) {
        label = title;
        break;
      }
    }
    next.pendingHandoff = PendingHandoffIntent{.connectionId = intent.connectionId,
                                               .paneId = pane.paneId,
                                               .handoff = *block,
                                               .sourceLabel = label,
                                               .sourceMachine = source.machine,
                                               .sourcePaneId = source.paneId};
  }
  _publish(std::move(next));
}

QCoro::Task<void> OperationProgressController::_run(std::shared_ptr<Run> run) {
  const std::weak_ptr<bool> alive = alive_;
  const WorkLaunchIntent& intent = run->intent;
  const auto gone = [&] { return alive.expired(); };

  run->operationId = ports_.startOperation(
      intent.connectionId,
      Json{{"cwd", json::toStd(intent.cwd)}, {"runner", json::toStd(intent.runnerWire())}},
      QStringLiteral("Create work item on ") + intent.connectionName);
  const auto step = [&](const QString& text) { ports_.step(run->operationId, text); };
  // Publishes the next phase (and attempt, when it moves on) and notes it as a step.
  const auto enter = [&](OperationPhase phase, const QString& text, std::optional<qint64> attempt = std::nullopt) {
    auto next = *state();
    next.phase = phase;
    if (attempt) next.attempt = *attempt;
    _publish(std::move(next));
    step(text);
  };

  OperationProgressState first;
  first.intent = intent;
  _publish(first);
  step(QStringLiteral("Resolving the launch target"));

  const std::optional<Connection> connection = ports_.connectionById(intent.connectionId);
  if (!connection) {
    step(QStringLiteral("No such machine"));
    _recordIntent(intent.nodeKey, intent.cwd, intent.initialPrompt, false, std::nullopt);
    auto failed = *state();
    failed.phase = OperationPhase::failed;
    failed.error = QStringLiteral("Pick a machine");
    _publish(std::move(failed));
    ports_.finishOperation(run->operationId, false, std::nullopt);
    co_return;
  }
  run->connection = *connection;
  run->knownPaneIds = paneIdsOf(ports_.machineState(intent.connectionId));

  const bool takesPrompt = ports_.runnerTakesPrompt(intent.runner);
  const bool rides = present(intent.handoffBrief) && !intent.isShellOnly() && takesPrompt &&
                     !intent.initialPrompt.isEmpty();
  const std::optional<QString> block = present(intent.handoffBrief) && !rides ? intent.handoffBrief : std::nullopt;
  const QString delivered = rides ? *intent.handoffBrief + QStringLiteral("\n\n") + intent.initialPrompt
                                  : intent.initialPrompt;

  std::optional<LaunchFailure> lastError;
  for (qint64 attempt = 1; attempt <= OperationProgressState::kMaxAttempts; ++attempt) {
    std::optional<LaunchFailure> failure;
    std::optional<LaunchedPane> launched;
    const std::optional<QString> target = ports_.daemonTarget(intent.connectionId);
    if (!target || target->isEmpty()) {
      failure = LaunchFailure{QStringLiteral("Machine not reachable; refresh and try again")};
    } else {
      enter(OperationPhase::runningRoutine,
            QStringLiteral("Running the launch routine (attempt %1/%2)").arg(attempt).arg(OperationProgressState::kMaxAttempts),
            attempt);

      std::optional<Json> answer;
      QString fallback;
      if (intent.usesAgentRoutine()) {
        run->briefSent = false;
        if (block) {
          const std::optional<qint64> build = ports_.daemonBuild(*target);
          run->briefSent = build && *build >= kBriefMinDaemonBuild;
        }
        Json input = Json::object();
        input["nodeIp"] = json::toStd(*target);
        input["cwd"] = json::toStd(intent.cwd);
        input["runner"] = json::toStd(intent.runnerWire());
        input["shell"] = json::toStd(intent.shell);
        if (run->briefSent) input["handoffBrief"] = json::toStd(*block);
        if (!intent.isShellOnly() && takesPrompt && !intent.initialPrompt.isEmpty())
          input["initialPrompt"] = json::toStd(delivered);
        if (!intent.taskName.isEmpty() && !intent.reuseSession) input["name"] = json::toStd(intent.taskName);
        if (intent.reuseSessionName) input["reuseSessionName"] = json::toStd(*intent.reuseSessionName);
        if (intent.yolo && !intent.isShellOnly()) input["yolo"] = true;
        input["connectionName"] = json::toStd(intent.connectionName);
        if (present(intent.backend) && *intent.backend != QStringLiteral("tmux"))
          input["backend"] = json::toStd(*intent.backend);
        fallback = intent.isShellOnly() ? QStringLiteral("Could not create shell work item")
                                        : QStringLiteral("Could not launch agent");
        const QString routine = QStringLiteral("launch_agent_pane");
        auto call = ports_.runRoutine(std::move(input), routine, kAgentRoutineTimeout);
        answer = co_await std::move(call);
        if (gone()) co_return;
      } else {
        const QString base = intent.taskName.isEmpty() ? workLaunchSlug(intent.initialPrompt) : intent.taskName;
        QStringList taken;
        if (auto machine = ports_.machineState(intent.connectionId); machine && machine->sessionTree)
          for (const auto& s : *machine->sessionTree) taken << s.name;
        run->sessionName = workLaunchSessionName(base, taken);
        run->briefSent = false;
        Json input = Json::object();
        input["nodeIp"] = json::toStd(*target);
        input["sessionName"] = json::toStd(*run->sessionName);
        if (!intent.cwd.isEmpty() && isAbsoluteLaunchPath(intent.cwd)) input["cwd"] = json::toStd(intent.cwd);
        if (present(intent.backend) && *intent.backend != QStringLiteral("tmux"))
          input["backend"] = json::toStd(*intent.backend);
        fallback = QStringLiteral("Could not create project");
        const QString routine = QStringLiteral("create_tmux_session");
        auto call = ports_.runRoutine(std::move(input), routine, std::nullopt);
        answer = co_await std::move(call);
        if (gone()) co_return;
      }
      if (!answer) {
        failure = LaunchFailure{fallback, true};
      } else if (auto bad = checkRoutineAnswer(*answer, fallback)) {
        failure = bad;
      } else {
        LaunchedPane pane;
        if (intent.usesAgentRoutine()) {
          const Json& result = (*answer)["result"];
          if (result.is_object() && result.contains("pane") && result["pane"].is_object()) {
            const Json& p = result["pane"];
            pane.sessionName = jsonText(p, "sessionName");
            pane.paneId = jsonText(p, "paneId");
            if (p.contains("windowIndex")) pane.windowIndex = windowIndexOf(p["windowIndex"]);
          }
        } else {
          pane.sessionName = run->sessionName;
        }
        launched = pane;
      }
    }

    if (launched) {
      ports_.setLastPaneTui(intent.runner);
      enter(OperationPhase::syncingTree, QStringLiteral("Syncing the work tree"));
      auto fetch = ports_.fetchTree();
      co_await std::move(fetch);
      if (gone()) co_return;
      enter(OperationPhase::resolvingPane, QStringLiteral("Resolving the new work item"));
      if (intent.usesAgentRoutine() && !present(launched->sessionName)) {
        const auto machine = ports_.machineState(intent.connectionId);
        if (auto found = resolveLaunchedPane(machine ? &*machine : nullptr, intent.cwd, intent.taskName,
                                             run->knownPaneIds))
          launched = found;
      }
      _succeed(*run, *launched);
      ports_.finishOperation(run->operationId, true, QStringLiteral("Work item created"));
      co_return;
    }

    lastError = failure;
    const bool transient = isTransientLaunchError(failure->text);
    if (transient && attempt < OperationProgressState::kMaxAttempts) {
      enter(OperationPhase::retryWait,
            intent.connectionName + QStringLiteral(" dropped offline; holding the launch (attempt %1/%2)")
                                        .arg(attempt + 1)
                                        .arg(OperationProgressState::kMaxAttempts),
            attempt + 1);
      co_await delay(kOfflineHold);
      if (gone()) co_return;
      auto fetch = ports_.fetchTree();
      co_await std::move(fetch);
      if (gone()) co_return;
      continue;
    }
    if (failure->ambiguous) {
      enter(OperationPhase::reconciling, QStringLiteral("Outcome uncertain; checking whether the work was created"));
      auto fetch = ports_.fetchTree();
      co_await std::move(fetch);
      if (gone()) co_return;
      const auto machine = ports_.machineState(intent.connectionId);
      std::optional<LaunchedPane> found;
      if (intent.usesAgentRoutine()) {
        found = resolveLaunchedPane(machine ? &*machine : nullptr, intent.cwd, intent.taskName, run->knownPaneIds);
      } else if (present(run->sessionName) && machine) {
        for (const auto& session : machine->presentedSessions()) {
          if (session.name != *run->sessionName) continue;
          if (session.panes.isEmpty()) {
            found = LaunchedPane{std::nullopt, session.name, std::nullopt};
          } else if (!run->knownPaneIds.contains(session.panes.first().pane.id)) {
            found = LaunchedPane{session.panes.first().pane.id, session.name, session.panes.first().window.index};
          }
          break;
        }
      }
      if (found) {
        _succeed(*run, *found);
        ports_.finishOperation(run->operationId, true, QStringLiteral("Work item found after reconnect"));
        co_return;
      }
      step(QStringLiteral("The launch did not reach the machine"));
    }
    break;
  }

  step(QStringLiteral("Launch failed"));
  _recordIntent(run->connection.nodeKey().value_or(QString()), intent.cwd, intent.initialPrompt, false,
                std::nullopt);
  auto failed = *state();
  failed.phase = OperationPhase::failed;
  failed.error = workLaunchFailureText(lastError ? std::optional<QString>(lastError->text) : std::nullopt);
  _publish(std::move(failed));
  ports_.finishOperation(run->operationId, false, std::nullopt);
}

}  // namespace wendrake
