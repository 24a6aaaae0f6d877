/*
 * Checks the two settings pages that switch a daemon flag per machine, auto-update and agent
 * hooks, against a scripted hub. The fixture installs a hook that seeds the account with one owned
 * and one shared machine, and mount() signs in and waits for the owned row. Tests then change the
 * hub's records or script a reply, tap a switch or pull to reload, and wait with until() for the
 * outcome, since replies arrive asynchronously.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QWheelEvent>

#include "app/providers/daemon_auto_update_provider.h"
#include "app/providers/daemon_manage_agent_hooks_provider.h"
#include "app/screens/settings/daemon_auto_update_screen.h"
#include "app/screens/settings/daemon_manage_agent_hooks_screen.h"
#include "runtime/providers/async_notifier.h"
#include "tests/app/screens/settings_pages/settings_pages_fixture.h"

namespace wendrake {
namespace {

using namespace std::chrono_literals;

class DaemonMachineFlagPageTest : public testing::SettingsPagesHubTest {
 protected:
  void SetUp() override {
    SettingsPagesHubTest::SetUp();
    // Only stored here; it has to be in place before a test mounts a page, because the seeding
    // belongs to the sign-in.
    beforeSignIn = [this](const QString& id) {
      // One machine of the account's own, one shared with it by another owner.
      accounts.addMachine(id, QStringLiteral("box-own"));
      // The last argument is true for the owned machine and false for the shared one. Neither
      // record gets a flag value, which the first test relies on.
      accounts.setMachineAccess(id, QStringLiteral("box-own"), QStringLiteral("admin"), true);
      accounts.addMachine(id, QStringLiteral("box-shared"));
      accounts.setMachineAccess(id, QStringLiteral("box-shared"), QStringLiteral("member"), false);
    };
  }
  template <class Page>
  Page* mount() {
    auto* p = mountSignedIn(new Page);
    // EXPECT rather than ASSERT, as ASSERT cannot be used in a function that returns a value. The
    // wait needs box-own to exist, so an account without machines cannot go through this helper.
    EXPECT_TRUE(until([&] { return row(daemonFlagRowName(QStringLiteral("box-own"))) != nullptr; }));
    return p;
  }
  // Looks the row up afresh on every call, so no test keeps a pointer to a row across a reload;
  // the result is null while the row is absent.
  SettingsBaseRow* machine(const char* id) { return row(daemonFlagRowName(QString::fromLatin1(id))); }
  bool pulling() { return find(QString::fromLatin1(kDaemonFlagPullIndicatorName)) != nullptr; }
};

TEST_F(DaemonMachineFlagPageTest, OwnedMachinesSwitchAndSharedOnesAreDisabledWithAMissingFlagReadingOn) {
  mount<DaemonAutoUpdateScreen>();
  harness->renderToPng(QStringLiteral("daemon_auto_update_page"));
  ASSERT_TRUE(machine("box-own") && machine("box-shared"));
  EXPECT_TRUE(settingsRowSwitch(machine("box-own"))->isChecked()) << "no flag in the record reads on";
  EXPECT_TRUE(machine("box-own")->isRowEnabled());
  EXPECT_EQ(machine("box-own")->subtitleLabel()->text(), QStringLiteral("Auto-update on"));
  EXPECT_FALSE(machine("box-shared")->isRowEnabled());
  EXPECT_FALSE(settingsRowSwitch(machine("box-shared"))->isEnabled());
  EXPECT_EQ(machine("box-shared")->subtitleLabel()->text(), QStringLiteral("Shared with you (owner controls auto-update)"));

  tap(settingsRowSwitch(machine("box-own")));
  // Waits for the request before the text, so a switch that changes only on screen fails here.
  ASSERT_TRUE(until([&] { return requests("PUT", QStringLiteral("/v1/auth/daemons/box-own/auto-update")) == 1; }));
  ASSERT_TRUE(until([&] { return machine("box-own")->subtitleLabel()->text() == QStringLiteral("Auto-update off \u2014 manual only"); }));
  EXPECT_TRUE(snack().isEmpty());
  // The switch started on, so one tap must send false.
  EXPECT_EQ(hub.requestsTo(QStringLiteral("/v1/auth/daemons/box-own/auto-update")).back().json(), Json({{"enabled", false}}));
}

TEST_F(DaemonMachineFlagPageTest, AHubThatKeepsTheOldValueRevertsTheSwitchAndSaysSo) {
  mount<DaemonAutoUpdateScreen>();
  // The reply is a success, yet its body still says true after the tap asked for false. The page
  // must therefore go by the returned value and not by the status alone.
  accounts.scriptNext(QStringLiteral("/v1/auth/daemons/box-own/auto-update"),
                      peers::HubResponse::json(Json{{"machine_id", "box-own"}, {"auto_update_enabled", true}}));
  tap(settingsRowSwitch(machine("box-own")));
  ASSERT_TRUE(until([&] { return snack() == QStringLiteral("Could not update box-own \u2014 reverted."); })) << snack().toStdString();
  ASSERT_TRUE(until([&] { return machine("box-own") && settingsRowSwitch(machine("box-own"))->isChecked(); }));
}

TEST_F(DaemonMachineFlagPageTest, PullingDownReloadsAndTheIndicatorStaysUntilTheListIsPublished) {
  mount<DaemonAutoUpdateScreen>();
  // Changed behind the page's back after it was mounted, so the switch can read off only if the
  // reload fetched the record again.
  accounts.setMachineKey(accountId, QStringLiteral("box-own"), "auto_update_enabled", false);
  // Holds the reload open for one second of test time, which gives the indicator a period in which
  // it can be observed.
  accounts.delayNext(QStringLiteral("/v1/auth/me"), 1s);
  tap(find(QString::fromLatin1(kDaemonFlagRefreshName)));
  ASSERT_TRUE(until([&] { return pulling(); }));
  settleUi();
  EXPECT_TRUE(pulling());
  EXPECT_TRUE(machine("box-own")) << "the list stays while it reloads";
  // 1200 ms goes past the 1 s delay, so the held reply can arrive.
  advance(1200ms);
  ASSERT_TRUE(until([&] { return !pulling(); }));
  EXPECT_FALSE(settingsRowSwitch(machine("box-own"))->isChecked());

  // A wheel turn past the top is the same pull.
  accounts.setMachineKey(accountId, QStringLiteral("box-own"), "auto_update_enabled", true);
  QWidget* viewport = static_cast<DaemonAutoUpdateScreen*>(nav->currentPage())->scrollArea()->viewport();
  // An angle delta of 120 is one notch upwards; the list is at its top, so the turn has nothing
  // left to scroll.
  QWheelEvent wheel(QPointF(20, 20), viewport->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(viewport, &wheel);
  // The flag went from false back to true on the hub, so a checked switch proves a second reload.
  ASSERT_TRUE(until([&] { return machine("box-own") && settingsRowSwitch(machine("box-own"))->isChecked(); }));
}

TEST_F(DaemonMachineFlagPageTest, TheAgentHookPageHasItsOwnTextsOverTheSameBody) {
  mount<DaemonManageAgentHooksScreen>();
  EXPECT_EQ(machine("box-own")->subtitleLabel()->text(), QStringLiteral("Managing agent hooks"));
  EXPECT_EQ(machine("box-shared")->subtitleLabel()->text(), QStringLiteral("Shared with you (owner controls this)"));
  // A plain server error must end in the same message as a reply that keeps the old value, here on
  // the agent hook path.
  accounts.scriptNext(QStringLiteral("/v1/auth/daemons/box-own/manage-agent-hooks"), peers::HubResponse::error(500, "down"));
  tap(settingsRowSwitch(machine("box-own")));
  ASSERT_TRUE(until([&] { return snack() == QStringLiteral("Could not update box-own \u2014 reverted."); }));
}

TEST_F(DaemonMachineFlagPageTest, AnAccountWithoutMachinesSaysSo) {
  // Without the hook no machines are seeded. The page is mounted directly because mount() would
  // wait for a row that never comes.
  beforeSignIn = nullptr;
  mountSignedIn(new DaemonAutoUpdateScreen);
  ASSERT_TRUE(until([&] { return find(QStringLiteral("daemonFlagEmpty")) != nullptr; }));
  EXPECT_EQ(find<QLabel>(QStringLiteral("daemonFlagEmpty"))->text(), QStringLiteral("No daemons found for this account."));
}

}  // namespace
}  // namespace wendrake
