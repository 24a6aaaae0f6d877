// The install command page on the fake clock: the minted command shows, the account
// is reloaded every 4 s, a machine that joins ends the wait, none within 11 minutes
// shows the time-out, and closing the page stops the reloads.
#include <QLabel>

#include "app/screens/pairing/install_command_screen.h"
#include "runtime/providers/async_notifier.h"
#include "tests/app/screens/pairing/onboarding_fixture.h"

namespace wendrake {
namespace {

const QString kMe = QStringLiteral("/v1/auth/me");

class InstallCommandTest : public testing::OnboardingTest {
 protected:
  InstallCommandScreen* open() {
    // The callback does nothing. The subscription is there so that the account record has a
    // listener for the whole case.
    record = container->listen(accountInfoProvider, [](const auto&) {});
    auto* screen = mountPage(new InstallCommandScreen);
    EXPECT_TRUE(advanceUntil([&] { return shown(QStringLiteral("installCommand")).startsWith(QStringLiteral("curl")); }));
    // The baseline is the first loaded record.
    EXPECT_TRUE(advanceUntil([&] { return requestCount(kMe) >= 1; }));
    return screen;
  }
  // A label that is missing or hidden gives an empty string, so callers check presence and text in
  // one step.
  QString shown(const QString& name) const {
    auto* label = harness->find<QLabel>(name);
    return label && label->isVisible() ? label->text() : QString();
  }
  void TearDown() override {
    // Drops the subscription first, while the container it came from still exists.
    record = {};
    OnboardingTest::TearDown();
  }
  ProviderSubscription record;
};

TEST_F(InstallCommandTest, ANewMachineEndsTheWait) {
  InstallCommandScreen* screen = open();
  EXPECT_TRUE(shown(QStringLiteral("installExpiry")).startsWith(QStringLiteral("This command contains a single-use code")));
  harness->renderToPng(QStringLiteral("install-command"));
  const int before = requestCount(kMe);
  advance(Millis(12'000));
  // 12,000 ms at one reload every 4,000 ms makes 3. The count is taken relative to before, so the
  // requests made while opening are left out.
  EXPECT_EQ(requestCount(kMe) - before, 3);  // one reload every 4 s
  advance(Millis(18'000));
  accounts.addMachine(accountId, QStringLiteral("new-box"));
  ASSERT_TRUE(advanceUntil([&] { return screen->connectedMachineId().has_value(); }, 200, Millis(100)));
  EXPECT_EQ(*screen->connectedMachineId(), QStringLiteral("new-box"));
  EXPECT_EQ(shown(QStringLiteral("installMachineId")), QStringLiteral("new-box"));
  // Leaves room for two more reload intervals. The 20 s that follow would hold five, yet the count
  // has to stay the same.
  advance(Millis(8'000));
  EXPECT_FALSE(screen->isWatching());
  const int after = requestCount(kMe);
  advance(Millis(20'000));
  EXPECT_EQ(requestCount(kMe), after);
}

TEST_F(InstallCommandTest, NoMachineWithinElevenMinutesShowsTheTimeOut) {
  InstallCommandScreen* screen = open();
  accounts.addMachine(accountId, QStringLiteral("gone-box"), 1);  // revoked: not new
  // 600 s is ten minutes, still inside the limit of 660 s. The further 70 s bring the total to at
  // least 670 s, just past it.
  advance(Millis(600'000), Millis(1000));
  EXPECT_TRUE(screen->isWatching());
  EXPECT_FALSE(screen->timedOut());
  advance(Millis(70'000), Millis(1000));
  harness->settle();
  EXPECT_TRUE(screen->timedOut());
  EXPECT_FALSE(screen->isWatching());
  EXPECT_FALSE(screen->connectedMachineId().has_value());
  EXPECT_TRUE(shown(QStringLiteral("installWaiting")).startsWith(QStringLiteral("No computer has connected yet")));
  const int after = requestCount(kMe);
  advance(Millis(20'000), Millis(1000));
  EXPECT_EQ(requestCount(kMe), after);
}

TEST_F(InstallCommandTest, LeavingThePageStopsTheReloads) {
  open();
  advance(Millis(8'000));
  navigator->pop();
  harness->settle();
  // The popped page may only be marked for deletion. Running the deferred deletes removes it, so
  // the count taken next is the final one.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  const int after = requestCount(kMe);
  // Time enough for ten reloads, had the page still been watching.
  advance(Millis(40'000), Millis(1000));
  EXPECT_EQ(requestCount(kMe), after);
}

TEST_F(InstallCommandTest, WindowsCommandIsCopied) {
  open();
  // Choosing Windows swaps the shown command from the curl line to the PowerShell one, and the
  // notice confirms the copy.
  ASSERT_TRUE(harness->click(QStringLiteral("installWindows")));
  harness->settle();
  EXPECT_EQ(shown(QStringLiteral("installCommand")), QStringLiteral("irm https://hub.test/install.ps1 | iex"));
  ASSERT_TRUE(harness->click(QStringLiteral("installCopy")));
  EXPECT_EQ(snackText(), QStringLiteral("Install command copied"));
}

}  // namespace
}  // namespace wendrake
