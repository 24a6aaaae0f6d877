// The terminal screen end to end: opened through the pane-open router on a
// navigator, over the hub link signed in to the test hub and the shared daemon
// client and session service on the test daemon over loopback, on a fake clock.
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app/providers/session_service_provider.h"
#include "app/screens/terminal/components/ansi_text_view.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/daemon/daemon_client_provider.h"
#include "app/services/session/session_service.h"
#include "tests/app/screens/terminal/terminal_screen_road_fixture.h"

namespace wendrake {
namespace {

class TerminalScreenRoad : public testing::TerminalScreenRoadFixture {
 protected:
  void SetUp() override {
    TerminalScreenRoadFixture::SetUp();
    pane.setText(QStringLiteral("$ ready"));
  }
};

TEST_F(TerminalScreenRoad, ARouteOpensThePaneScreenWhichConnectsAttachesAndShowsThePaneText) {
  signInWithMachine();
  Navigator& nav = mountNavigator();
  openPaneThroughRouter(nav, *container,
                        PaneOpenRequest{.connectionId = QStringLiteral("c1"), .reason = QStringLiteral("address-bar")});
  harness->settle();
  ASSERT_EQ(nav.currentName(), QString::fromLatin1(kTerminalScreenPageName));
  TerminalScreen* screen = openedScreen();
  ASSERT_NE(screen, nullptr);

  ASSERT_TRUE(advanceUntil([&] { return screen->state().viewData().content.contains(QStringLiteral("$ ready")); }))
      << "view: " << screen->state().viewData().content.toStdString();
  const SessionState& s = container->read(sessionServiceProvider).state();
  const auto* attached = std::get_if<AttachAttached>(&s.attach);
  ASSERT_NE(attached, nullptr);
  EXPECT_EQ(attached->paneId, QStringLiteral("%1"));
  EXPECT_FALSE(daemon.messagesOfType(QStringLiteral("Attach")).empty());
  EXPECT_TRUE(screen->state().isPresentationActive());
  harness->renderToPng(QStringLiteral("screen-spine-live"));
}

TEST_F(TerminalScreenRoad, WhileSettingUpTheStageIsBlankAndAFailedSetupShowsItsErrorInTheRetryBanner) {
  // No direct route answers and the hub has no proxy for the machine.
  signInWithMachine(QStringLiteral("ws://127.0.0.1:9/ws"));
  Navigator& nav = mountNavigator();
  openPaneThroughRouter(nav, *container, PaneOpenRequest{.connectionId = QStringLiteral("c1")});
  harness->settle();
  TerminalScreen* screen = openedScreen();
  ASSERT_NE(screen, nullptr);
  advance(Millis(100));
  harness->settle();
  EXPECT_TRUE(container->read(sessionServiceProvider).state().isSettingUp);
  EXPECT_TRUE(screen->state().viewData().content.isEmpty());
  EXPECT_FALSE(stageOf(screen)->retryBanner()->isVisible());
  harness->renderToPng(QStringLiteral("screen-spine-setting-up"));

  ASSERT_TRUE(advanceUntil([&] { return stageOf(screen)->retryBanner()->isVisible(); }, 1200))
      << "setting up: " << container->read(sessionServiceProvider).state().isSettingUp;
  const SessionState& s = container->read(sessionServiceProvider).state();
  ASSERT_TRUE(s.setupError.has_value());
  EXPECT_EQ(stageOf(screen)->retryBanner()->text(), *s.setupError);
  harness->renderToPng(QStringLiteral("screen-spine-failed"));
}

TEST_F(TerminalScreenRoad, ALeaseTakenElsewhereMakesThePaneViewOnlyAndTakeControlForcesAResizeThatClearsIt) {
  pane.setLeasesResizes(true);
  signInWithMachine();
  TerminalScreen* screen = openLive();
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(advanceUntil([&] { return !pane.leaseHolder().isEmpty(); })) << "the fit took the lease";
  TerminalStage* stage = stageOf(screen);
  EXPECT_TRUE(stage->view()->inputs().onKeyInput != nullptr);

  pane.takeLeaseElsewhere();
  ASSERT_TRUE(advanceUntil([&] { return stage->takeoverBanner()->isVisible(); }));
  EXPECT_EQ(stage->takeoverLabel()->text(), QStringLiteral("Viewing only"));
  EXPECT_EQ(diagLines(QStringLiteral("desktop_takeover_blocked")).size(), 1);
  EXPECT_EQ(stage->takeControlButton()->text(), QStringLiteral("Take control"));
  EXPECT_FALSE(stage->view()->inputs().onKeyInput) << "no keys while another device holds the pane";
  EXPECT_FALSE(stage->view()->inputs().onPaneClick);
  EXPECT_TRUE(stage->view()->inputs().text.contains(QStringLiteral("$ ready"))) << "the pane stays visible";
  harness->renderToPng(QStringLiteral("screen-spine-taken-over"));

  const std::size_t resizesBefore = pane.resizeRequests().size();
  QTest::mouseClick(stage->takeControlButton(), Qt::LeftButton);
  ASSERT_TRUE(advanceUntil([&] { return !stage->takeoverBanner()->isVisible(); }));
  const auto resizes = pane.resizeRequests();
  ASSERT_GT(resizes.size(), resizesBefore);
  EXPECT_TRUE(resizes.back().map.value("force", false)) << "taking control forces the lease";
  EXPECT_NE(pane.leaseHolder(), QStringLiteral("other-device"));
  EXPECT_TRUE(stage->view()->inputs().onKeyInput != nullptr);
}

}  // namespace
}  // namespace wendrake
