#pragma once
// Drives one work launch from the new work sheet to the new pane: resolves the
// machine, runs the hub's launch routine with retries while the machine is briefly
// offline, finds the new pane in the refreshed tree, records the intent with the hub
// and publishes every phase as an OperationProgressState.

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include <QList>
#include <QSet>
#include <QString>

#include "app/models/connection.h"
#include "app/models/mesh_state.h"
#include "app/services/pane_plan/work_launch_intent.h"
#include "runtime/clock/clock.h"
#include "runtime/json/json.h"
#include "runtime/providers/notifier.h"

namespace wendrake {

// What the launch reads and calls; the provider fills these from the app's holders,
// tests from fakes. Every function must be set.
struct WorkLaunchPorts {
  std::function<std::optional<Connection>(const QString& connectionId)> connectionById;
  // The name under which the hub addresses the machine's daemon, in the current tree.
  std::function<std::optional<QString>(const QString& connectionId)> daemonTarget;
  // The daemon build of the first hub machine named or addressed by `target`.
  std::function<std::optional<qint64>(const QString& target)> daemonBuild;
  // The routine's result map, or none when no answer came.
  std::function<QCoro::Task<std::optional<Json>>(Json input, QString routineId, std::optional<Millis> timeout)>
      runRoutine;
  // Refreshes the hub tree and the fleet model; never fails.
  std::function<QCoro::Task<void>()> fetchTree;
  std::function<std::optional<MachineState>(const QString& connectionId)> machineState;
  std::function<QList<MeshPane>()> allPanes;
  std::function<bool(const QString& runner)> runnerTakesPrompt;
  // Stores the last used runner; the launch does not wait for it.
  std::function<void(const QString& runner)> setLastPaneTui;
  // Posts the intent record in the background; nothing when signed out.
  std::function<void(const Json& body)> recordIntent;
  // The activity-log operation; an empty id is ignored.
  std::function<QString(const QString& connectionId, const Json& ctx, const QString& title)> startOperation;
  std::function<void(const QString& operationId, const QString& step)> step;
  std::function<void(const QString& operationId, bool succeeded, const std::optional<QString>& finalStep)>
      finishOperation;
};

// The new pane the launch found.
struct LaunchedPane {
  std::optional<QString> paneId;
  std::optional<QString> sessionName;
  std::optional<qint64> windowIndex;
  bool operator==(const LaunchedPane&) const = default;
};

// Lower-case, runs of anything but [a-z0-9] as one "-", at most the first 4 words.
QString workLaunchSlug(const QString& text);
// The session name for "create_tmux_session" given the machine's session names.
QString workLaunchSessionName(const QString& base, const QStringList& taken);
// The newest pane of the task's sessions, else in the folder, skipping `known` ids.
std::optional<LaunchedPane> resolveLaunchedPane(const MachineState* machine, const QString& cwd,
                                                const QString& taskName, const QSet<QString>& known);
// The text shown for a failed launch: prefixes dropped, transient texts replaced.
QString workLaunchFailureText(const std::optional<QString>& error);
bool isTransientLaunchError(const QString& text);

// State: none until the first launch, then the last launch's progress.
class OperationProgressController final : public Notifier<std::optional<OperationProgressState>> {
 public:
  explicit OperationProgressController(WorkLaunchPorts ports);
  ~OperationProgressController() override;

  // Returns when the launch has succeeded or failed.
  QCoro::Task<void> launch(WorkLaunchIntent intent);

 private:
  struct Run;
  QCoro::Task<void> _run(std::shared_ptr<Run> run);
  void _publish(OperationProgressState next);
  void _recordIntent(const QString& machine, const QString& cwd, const QString& text, bool resolved,
                     const std::optional<WorkContextSource>& source);
  void _succeed(Run& run, const LaunchedPane& pane);

  WorkLaunchPorts ports_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace wendrake
