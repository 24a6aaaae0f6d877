/*
 * Builds the colour order from two lists, the canvas projects and the session names of the
 * connected machines' state. A change in either list re-runs the axis provider, which folds both
 * into one long-lived SessionAxis. The memory sits in that object and not in the providers, so
 * evaluating again does not start the order afresh.
 */
#include "app/providers/project_colour_provider.h"

#include <QSet>

#include "app/models/connections_state.h"
#include "app/models/mesh_state.h"
#include "app/providers/canvas_workspace_provider.h"
#include "app/providers/connections_provider.h"
#include "app/providers/mesh_state_provider.h"
#include "app/services/canvas/work_feed_adapter.h"

namespace wendrake {

// The order of the two calls matters: canvas names are reconciled ahead of session names that
// arrive in the same fold.
QStringList SessionAxis::fold(const QStringList& seen, const QStringList& sessions) {
  axis_.reconcile(seen);
  axis_.reconcile(sessions);
  const QStringList& remembered = axis_.remembered();
  // Returning last_ shares its string data with earlier results, as Qt lists are implicitly
  // shared.
  if (remembered == last_) return last_;
  last_ = remembered;
  return last_;
}

Provider<QStringList> meshSessionProjectsProvider("meshSessionProjects", [](Ref& ref) {
  const ConnectionsState& connections = ref.watch(connectionsProvider);
  const MeshState& mesh = ref.watch(meshStateProvider);
  QStringList out;
  QSet<QString> seen;
  for (const Connection& connection : connections.connections) {
    const MachineState* machine = mesh.machine(connection.id);
    if (!machine) continue;
    for (const PresentedSession& session : machine->presentedSessions()) {
      // Names are compared after trimming: " api" on one machine and "api" on another give one
      // entry, at the place of the first.
      const QString name = session.name.trimmed();
      if (name.isEmpty() || seen.contains(name)) continue;
      seen.insert(name);
      out.append(name);
    }
  }
  return out;
});

Provider<QStringList> canvasSeenProjectsProvider("canvasSeenProjects", [](Ref& ref) {
  const CanvasFeed& feed = ref.watch(canvasFeedProvider);
  // The adapter is read, not watched, so a change in its memory shows only when this provider is
  // evaluated again, as after a feed change.
  const QStringList& remembered = ref.read(canvasFeedAdapterProvider)->colourAxis();
  return remembered.isEmpty() ? feed.projects : remembered;
});

Provider<std::shared_ptr<SessionAxis>> projectAxisProvider(
    "projectAxis", [](Ref&) { return std::make_shared<SessionAxis>(); }, Lifetime::keepAlive);

Provider<QStringList> projectColourAxisProvider(
    "projectColourAxis",
    [](Ref& ref) {
      const QStringList& seen = ref.watch(canvasSeenProjectsProvider);
      const QStringList& sessions = ref.watch(meshSessionProjectsProvider);
      return ref.watch(projectAxisProvider)->fold(seen, sessions);
    },
    Lifetime::keepAlive);

Provider<QStringList> canvasColourAxisProvider("canvasColourAxis",
                                               [](Ref& ref) { return ref.watch(projectColourAxisProvider); });

}  // namespace wendrake
