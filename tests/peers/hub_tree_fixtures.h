#pragma once
// Scripted hub tree snapshots: machines with their daemons and tmux sessions,
// windows and panes, written as the hub's "tree_snapshot" frame. The test hub
// pushes them as they are; unit tests feed them to the client's dispatch.

#include <QList>
#include <QString>
#include <QStringList>

#include "runtime/json/json.h"

namespace wendrake::testing {

struct FixturePane {
  QString id;  // tmux pane id, "%3"
  QString cmd = QStringLiteral("zsh");
  bool active = false;
  QString title;
  QString agent;
};

struct FixtureWindow {
  int index = 0;
  QString name;
  QList<FixturePane> panes;
};

struct FixtureSession {
  QString name;
  QList<FixtureWindow> windows;
};

struct FixtureMachine {
  QString node;
  QString nodeIp;
  QString hostId;
  QString presence = QStringLiteral("online");  // empty: the key is left out
  bool reachable = true;
  bool daemonUp = true;
  QStringList directWebSocketUrls;  // empty: the key is left out
  QString daemonPublicKey;          // empty: the key is left out
  QList<FixtureSession> sessions;
};

Json fixturePaneJson(const FixturePane& pane);
Json fixtureMachineJson(const FixtureMachine& machine);
// {"type":"tree_snapshot","generation":...,"ts":...,"machines":[...]}.
Json hubTreeSnapshotFrame(qint64 generation, const QList<FixtureMachine>& machines, qint64 ts = 1'767'225'600'000);

// Three machines: "atlas" (two sessions, one of them with two windows and a split
// window), "borealis" (one session running an agent) and "cobalt", offline with no
// daemon and no sessions.
QList<FixtureMachine> sampleFleet();
Json sampleTreeSnapshotFrame(qint64 generation);

}  // namespace wendrake::testing
