#pragma once
// Steps for journeys with a second machine paired by code whose daemon never answers
// (its address leads nowhere, the hub has no proxy for it), as the peers of
// `make run` offer it.
#include <QString>

#include "tests/app/journeys/journey_fixture.h"
#include "tests/peers/hub_accounts.h"
#include "tests/peers/hub_tree_fixtures.h"
#include "tests/peers/tmux_hub_fleet.h"

namespace wendrake::testing {

inline constexpr const char* kSilentPairCode = "QPX7K2MB";
inline constexpr const char* kSilentMachine = "paired-box";

class SilentMachineJourney : public JourneyTest {
 protected:
  // The claimed code adds the silent machine, with one session "notes" (pane %1).
  void offerSilentMachine() {
    accounts().addPairingCode(QString::fromLatin1(kSilentPairCode), QString::fromLatin1(kSilentMachine));
    accounts().onPairingClaimed = [this](const QString&, const QString& daemonId) {
      FixtureMachine machine{.node = daemonId, .nodeIp = QStringLiteral("10.255.255.1"), .hostId = daemonId};
      machine.sessions = {FixtureSession{
          QStringLiteral("notes"),
          {FixtureWindow{0, QStringLiteral("zsh"), {FixturePane{.id = QStringLiteral("%1"), .active = true}}}}}};
      fleet().setExtraMachines({machine});
    };
  }

  // Pairs the silent machine through Add machine, as a user types the code shown on
  // that computer.
  bool pairByCode() {
    if (!click(QStringLiteral("Add machine"))) return false;
    if (!click(QStringLiteral("Get a code from that computer"))) return false;
    QWidget* pairing = waitForWidget(QStringLiteral("Pairing code"));
    if (!pairing) return false;
    type(QString::fromLatin1(kSilentPairCode));
    if (!waitForText(QStringLiteral("Computer connected"))) {
      if (QWidget* connect = find(QStringLiteral("Connect"))) click(connect);
      if (!waitForText(QStringLiteral("Computer connected"))) return false;
    }
    return click(QStringLiteral("Done"));
  }

  // Some visible text names the silent machine's failure.
  QWidget* foreignError() const {
    if (QWidget* w = findContaining(QStringLiteral("routes failed for ") + QString::fromLatin1(kSilentMachine))) return w;
    return findContaining(QStringLiteral("not answering"));
  }
};

}  // namespace wendrake::testing
