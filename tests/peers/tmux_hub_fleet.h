#pragma once
// The test hub's fleet from a tmux-backed daemon: the account gets the daemon's
// machine record (so the client knows the machine as a connection), the hub's
// capability tokens for the daemon are what the daemon accepts, and every
// "client_register" is answered with the ack and a "tree_snapshot" whose machine is
// built from the daemon's tree listing, with its direct address and identity key.
// A change of the tmux tree pushes a new snapshot to every open hub connection.

#include <QList>
#include <QString>

#include "runtime/json/json.h"
#include "tests/peers/hub_tree_fixtures.h"

namespace wendrake::peers {

class HubAccounts;
class TestHub;
class TmuxTestDaemon;

class TmuxHubFleet {
 public:
  // All three must outlive the fleet. Takes over the hub's "client_register" and
  // listens to the daemon's tree-change notice.
  TmuxHubFleet(TestHub& hub, HubAccounts& accounts, TmuxTestDaemon& daemon, const QString& accountId);
  TmuxHubFleet(const TmuxHubFleet&) = delete;
  TmuxHubFleet& operator=(const TmuxHubFleet&) = delete;

  // Scripted machines beside the daemon's (offline ones, machines without a daemon or
  // sessions): each is granted to the account under its node name and follows the
  // daemon's machine in every snapshot. Pushes a new snapshot.
  void setExtraMachines(QList<testing::FixtureMachine> machines);
  // Another tmux-backed machine of the account (it must outlive the fleet): granted
  // to the account, its tokens checked as the first's, and its machine after the
  // first's in every snapshot, pushed again when its tree changes.
  void addDaemon(TmuxTestDaemon& daemon);

  // {"type":"tree_snapshot","generation":n,"ts":..,"machines":[the daemon's machine,
  // then the extra ones]}. Each call takes the next generation.
  Json snapshotFrame();
  void pushSnapshot();

  // The connection id the client gives the account's machine.
  QString connectionId() const;
  // The location link ("wdloc:/terminal/pane?...") of a pane of the daemon's session.
  QString paneLocationLink(const QString& paneId, int windowIndex = 0) const;

 private:
  void grant(TmuxTestDaemon& daemon);

  TestHub& hub_;
  HubAccounts& accounts_;
  TmuxTestDaemon& daemon_;
  QString accountId_;
  QList<testing::FixtureMachine> extra_;
  QList<TmuxTestDaemon*> more_;
  qint64 generation_ = 0;
};

}  // namespace wendrake::peers
