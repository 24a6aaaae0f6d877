/*
 * Turns short literals into the Connection and MachineState records that a real fleet would
 * supply. Tests nest pane specs in session specs, pass them to gridMachine, and judge the result
 * against kGridNowMs, so ages come out the same on each run whatever the system clock says.
 */
#pragma once
// Small fleets for the command grid's tests: machines with sessions, windows and
// panes whose last activity is given as an age against a fixed now.

#include <QDateTime>
#include <QList>
#include <QString>

#include "app/models/connection.h"
#include "app/models/mesh_state.h"

namespace wendrake::testing {

inline constexpr qint64 kGridNowMs = 1'800'000'000'000;

struct GridPaneSpec {
  QString id;
  int window = 0;
  int index = 0;
  qint64 ageSeconds = 0;
  bool active = false;
  bool quiet = false;
  QString command = QStringLiteral("bash");
};

struct GridSessionSpec {
  QString name;
  QList<GridPaneSpec> panes;
};

// The name doubles as hubNodeName and the id as daemonId, so a test can reach the connection by
// either. It was created 86,400,000 ms, one day, before now.
inline Connection gridConnection(const QString& id, const QString& name) {
  Connection c;
  c.id = id;
  c.name = name;
  c.createdAt = QDateTime::fromMSecsSinceEpoch(kGridNowMs - 86'400'000LL);
  c.hubNodeName = name;
  c.daemonId = id;
  return c;
}

inline MachineState gridMachine(const QString& connectionId, const QList<GridSessionSpec>& sessions,
                                MachineLiveness liveness = MachineLiveness::online) {
  MachineState m;
  m.connectionId = connectionId;
  m.liveness = liveness;
  QList<TmuxSession> tree;
  for (const GridSessionSpec& spec : sessions) {
    TmuxSession s;
    s.name = spec.name;
    for (const GridPaneSpec& p : spec.panes) {
      // Looked up again for each pane, because appending to s.windows may move its elements and
      // leave an older pointer dangling. Windows stay in order of first mention, not sorted by
      // index.
      TmuxWindow* window = nullptr;
      for (TmuxWindow& w : s.windows) {
        if (w.index == p.window) window = &w;
      }
      if (!window) {
        TmuxWindow w;
        w.index = p.window;
        w.name = QStringLiteral("win") + QString::number(p.window);
        s.windows.push_back(w);
        window = &s.windows.last();
      }
      TmuxPane pane;
      pane.id = p.id;
      pane.index = p.index;
      pane.active = p.active;
      pane.quiet = p.quiet;
      pane.currentCommand = p.command;
      pane.width = 80;
      pane.height = 24;
      // An age of 90 gives now minus 90,000 ms; a negative age lies in the future.
      pane.lastActivity = QDateTime::fromMSecsSinceEpoch(kGridNowMs - p.ageSeconds * 1000);
      window->panes.push_back(pane);
      window->paneCount = static_cast<int>(window->panes.size());
    }
    s.windowCount = static_cast<int>(s.windows.size());
    tree.push_back(s);
  }
  m.sessionTree = tree;
  return m;
}

}  // namespace wendrake::testing
