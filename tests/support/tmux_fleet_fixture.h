#pragma once
// The road tests' fleet: the test hub with the account "ada", whose one machine is a
// real tmux server behind the test daemon, and the application folders in a
// temporary directory. A test adds its own hub routes to the fleet, then signs in
// with connectSignedInAs(QStringLiteral("ada"), ...). Its own TearDown releases the
// client and what it built over it, then calls this one, which lets the fleet and the
// daemon go and puts the folders back.

#include <memory>

#include <QString>
#include <QTemporaryDir>

#include "app/providers/connections_provider.h"
#include "runtime/platform/app_folders.h"
#include "tests/app/services/hub/hub_periphery_fixture.h"
#include "tests/peers/tmux_hub_fleet.h"
#include "tests/peers/tmux_test_daemon.h"

namespace wendrake::testing {

class TmuxFleetTest : public HubPeripheryTest {
 protected:
  void SetUp() override {
    previousRoot_ = AppFolders::overriddenRoot();
    AppFolders::overrideRoot(appFolders.path());
    HubPeripheryTest::SetUp();
    if (HasFatalFailure()) return;
    QString why;
    ASSERT_TRUE(daemon->start(&why)) << why.toStdString();
    ASSERT_NE(daemon->listen(), 0);
    accountId = accounts.addUser(QStringLiteral("ada"), QStringLiteral("pw"));
    fleet = std::make_unique<peers::TmuxHubFleet>(hub, accounts, *daemon, accountId);
  }

  // The client is the test's to release first (container.reset()), with whatever it
  // built over it.
  void TearDown() override {
    fleet.reset();
    daemon.reset();
    AppFolders::overrideRoot(previousRoot_);
  }

  // Whether the signed-in client lists the fleet's machine within the time.
  bool fleetMachineListed(int timeoutMs = 5000) {
    return settle([&] { return container->read(connectionsProvider).getById(fleet->connectionId()).has_value(); },
                  timeoutMs);
  }

  QTemporaryDir appFolders;
  QString accountId;
  std::unique_ptr<peers::TmuxTestDaemon> daemon = std::make_unique<peers::TmuxTestDaemon>();
  std::unique_ptr<peers::TmuxHubFleet> fleet;

 private:
  QString previousRoot_;
};

}  // namespace wendrake::testing
