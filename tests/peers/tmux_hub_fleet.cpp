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
  return QString::fromLatin1(QUrl::toPercentEncoding(text)).replace(QLatin1String("%20"), QLatin1String("+"));
}

}  // namespace

TmuxHubFleet::TmuxHubFleet(TestHub& hub, HubAccounts& accounts, TmuxTestDaemon& daemon, const QString& accountId)
    : hub_(hub), accounts_(accounts), daemon_(daemon), accountId_(accountId) {
  accounts.addMachine(accountId, daemon.daemonId());
  daemon.setTokenCheck([&accounts, id = daemon.daemonId()](const QString& token) {
    return accounts.isIssuedDaemonToken(token, id);
  });
  hub.onMessage(QStringLiteral("client_register"),
                [this](const HubWsMessage&) { return std::vector<Json>{TestHub::registerAckMessage(), snapshotFrame()}; });
  daemon.onTreeChanged([this] { pushSnapshot(); });
}

Json TmuxHubFleet::snapshotFrame() {
  const TmuxFleetMachine machine{.machineId = daemon_.daemonId(),
                                 .directUrl = daemon_.url(),
                                 .publicKeyBase64 = daemon_.publicKeyBase64()};
  Json frame = Json::object();
  frame["type"] = "tree_snapshot";
  frame["generation"] = ++generation_;
  frame["ts"] = QDateTime::currentMSecsSinceEpoch();
  Json machines = Json::array({tmuxFleetMachineJson(machine, daemon_.treeListing())});
  for (const testing::FixtureMachine& extra : extra_) machines.push_back(testing::fixtureMachineJson(extra));
  frame["machines"] = std::move(machines);
  return frame;
}

void TmuxHubFleet::setExtraMachines(QList<testing::FixtureMachine> machines) {
  for (const testing::FixtureMachine& machine : machines) {
    bool known = false;
    for (const testing::FixtureMachine& old : extra_) known = known || old.node == machine.node;
    if (!known) accounts_.addMachine(accountId_, machine.node);
  }
  extra_ = std::move(machines);
  pushSnapshot();
}

void TmuxHubFleet::pushSnapshot() {
  if (hub_.openConnectionCount() > 0) hub_.push(snapshotFrame());
}

QString TmuxHubFleet::connectionId() const { return QStringLiteral("account-machine-") + daemon_.daemonId(); }

QString TmuxHubFleet::paneLocationLink(const QString& paneId, int windowIndex) const {
  return QStringLiteral("wdloc:/terminal/pane?connection=%1&session=%2&window=%3&pane=%4")
      .arg(fleetFormEncode(connectionId()), fleetFormEncode(daemon_.sessionName()), QString::number(windowIndex),
           fleetFormEncode(paneId));
}

}  // namespace wendrake::peers
