#pragma once
// The project colour order: the names that have an identity colour, in the order
// first seen over the canvas feed's projects and the saved machines' tmux sessions.
// It only grows while the application runs, so a project keeps its colour while it
// is offline or closed, and it keeps its list object while nothing new arrives.

#include <memory>

#include <QStringList>

#include "app/canvas/core/colony_axis.h"
#include "app/canvas/core/project_identity.h"
#include "runtime/providers/provider.h"

namespace wendrake {

// The state behind the order: one axis and the last list it gave.
class SessionAxis {
 public:
  // Reconciles with the seen names, then the session names; the previous list
  // object itself when the remembered names did not change.
  QStringList fold(const QStringList& seen, const QStringList& sessions);

 private:
  ColonyAxis axis_;
  QStringList last_;
};

// The trimmed session names of the saved machines, machine by machine, each once.
extern Provider<QStringList> meshSessionProjectsProvider;
// The adapter's remembered projects, else the feed's projects.
extern Provider<QStringList> canvasSeenProjectsProvider;
extern Provider<std::shared_ptr<SessionAxis>> projectAxisProvider;  // keepAlive
extern Provider<QStringList> projectColourAxisProvider;             // keepAlive
// The same list, for canvas screens.
extern Provider<QStringList> canvasColourAxisProvider;

}  // namespace wendrake
