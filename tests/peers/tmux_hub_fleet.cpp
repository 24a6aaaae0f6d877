/*
 * Presents one or more tmux-backed daemons to the test hub as the machines of a single account.
 * Granting a daemon ties three things together: the account's machine record, the check of tokens
 * the daemon accepts, and a new snapshot when its tree changes. Registration and pushes both go
 * through the same frame builder, so they share one generation counter. Daemons and accounts are
 * held by reference or pointer and are read afresh for each frame.
 */
#include "tests/peers/tmux_hub_fleet.h"

#include <QDateTime>
#include <QUrl>

#include "tests/peers/hub_accounts.h"
#include "tests/peers/test_hub.h"
#include "tests/peers/tmux_test_daemon.h"
#include "tests/peers/tmux_tree_listing.h"

namespace wendrake::peers {
namespace {

// Form encoding as location links use it: unreserved bytes stay, a blank is "+".
QString fleetFormEncode(const QString& text) {
  // With "a b/c" the result is "a+b%2Fc"; a literal plus has already become "%2B", so the two stay
  // distinct.
  return QString::fromLatin1(QUrl::toPercentEncoding(text)).replace(QLatin1String("%20"), QLatin1String("+"));
}

}  // namespace

TmuxHubFleet::TmuxHubFleet(TestHub& hub, HubAccounts& accounts, TmuxTestDaemon& daemon, const QString& accountId)
    : hub_(hub), accounts_(accounts), daemon_(daemon), accountId_(accountId) {
  grant(daemon);
  hub.onMessage(QStringLiteral("client_register"),
                [this](const HubWsMessage&) { return std::vector<Json>{TestHub::registerAckMessage(), snapshotFrame()}; });
}

void TmuxHubFleet::grant(TmuxTestDaemon& daemon) {
  accounts_.addMachine(accountId_, daemon.daemonId());
  // The daemon id is copied into the check, which therefore accepts only tokens issued for this
  // very daemon.
  daemon.setTokenCheck([&accounts = accounts_, id = daemon.daemonId()](const QString& token) {
    return accounts.isIssuedDaemonToken(token, id);
  });
  daemon.onTreeChanged([this] { pushSnapshot(); });
}

void TmuxHubFleet::addDaemon(TmuxTestDaemon& daemon) {
  grant(daemon);
  more_.append(&daemon);
  pushSnapshot();
}

Json TmuxHubFleet::snapshotFrame() {
  Json frame = Json::object();
  frame["type"] = "tree_snapshot";
  // Incremented before use, so the first frame carries generation 1 and no two frames share one.
  frame["generation"] = ++generation_;
  frame["ts"] = QDateTime::currentMSecsSinceEpoch();
  Json machines = Json::array();
  QList<TmuxTestDaemon*> daemons{&daemon_};
  daemons += more_;
  for (TmuxTestDaemon* daemon : daemons) {
    const TmuxFleetMachine machine{.machineId = daemon->daemonId(),
                                   .directUrl = daemon->url(),
                                   .publicKeyBase64 = daemon->publicKeyBase64()};
    machines.push_back(tmuxFleetMachineJson(machine, daemon->treeListing()));
  }
  for (const testing::FixtureMachine& extra : extra_) machines.push_back(testing::fixtureMachineJson(extra));
  frame["machines"] = std::move(machines);
  return frame;
}

void TmuxHubFleet::setExtraMachines(QList<testing::FixtureMachine> machines) {
  for (const testing::FixtureMachine& machine : machines) {
    bool known = false;
    // Compares with the list about to be replaced, so this loop has to run before the assignment
    // below; a node kept from that list is not granted twice.
    for (const testing::FixtureMachine& old : extra_) known = known || old.node == machine.node;
    if (!known) accounts_.addMachine(accountId_, machine.node);
  }
  extra_ = std::move(machines);
  pushSnapshot();
}

void TmuxHubFleet::pushSnapshot() {
  // Without an open connection no frame is built, so no generation is used up.
  if (hub_.openConnectionCount() > 0) hub_.push(snapshotFrame());
}

QString TmuxHubFleet::connectionId() const { return QStringLiteral("account-machine-") + daemon_.daemonId(); }

QString TmuxHubFleet::paneLocationLink(const QString& paneId, int windowIndex) const {
  // One call fills all four places in a single pass; chained calls could take the "%2" of an
  // encoded "%2F" for a placeholder.
  return QStringLiteral("wdloc:/terminal/pane?connection=%1&session=%2&window=%3&pane=%4")
      .arg(fleetFormEncode(connectionId()), fleetFormEncode(daemon_.sessionName()), QString::number(windowIndex),
           fleetFormEncode(paneId));
}

}  // namespace wendrake::peers
