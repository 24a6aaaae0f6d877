// The terminal page's chrome end to end over the test daemon: the work-item lock chip
// of the rail, the recent prompts sheet with its copy buttons, and the shield that
// keeps taps off a view still being set up.
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include "app/models/recent_agent_prompt.h"
#include "app/providers/settings_provider.h"
#include "app/canvas/core/canvas_item.h"
#include "app/components/operation_progress_card.h"
#include "app/components/scroll_to_bottom_button.h"
#include "app/providers/canvas_workspace_provider.h"
#include "app/providers/session_service_provider.h"
#include "app/services/session/session_service.h"
#include "app/screens/terminal/terminal_chrome_sheets.h"
#include "app/screens/terminal/session_readiness_overlay.h"
#include "app/screens/terminal/terminal_stage.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/clock.h"
#include "tests/app/screens/terminal/terminal_screen_road_fixture.h"

namespace wendrake::testing {
namespace {

class TerminalChromeRoad : public TerminalScreenRoad {
 protected:
  QWidget* lockChip() const { return harness->window().findChild<QWidget*>(QStringLiteral("rail-work-item-lock")); }
};

// The fit takes the lease: with connection activity shown the rail carries the lock
// chip; without it, none, whatever the lease.
TEST_F(TerminalChromeRoad, TheRailShowsTheWorkItemLockWhileThisDeviceLeasesThePane) {
  pane.setLeasesResizes(true);
  signInWithMachine();
  TerminalScreen* screen = openLive();
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(advanceUntil([&] { return !pane.leaseHolder().isEmpty(); })) << "the fit took no lease";
  // The state the daemon client reports while this device holds the pane's lease.
  screen->state()._setDaemonLeaseState(
      screen->state()._localLeaseState(QStringLiteral("leasing"), std::nullopt, QStringLiteral("fit")));
  advance(Millis(200));
  harness->settle();
  EXPECT_EQ(lockChip(), nullptr) << "a lock chip while connection activity is off";

  spawn([](SettingsNotifier& n) -> QCoro::Task<void> { (void)co_await n.setShowConnectionActivity(true); }(
            container->read(settingsProvider)),
        "test.settings");
  ASSERT_TRUE(advanceUntil([&] { return lockChip() != nullptr && lockChip()->isVisible(); })) << "no lock chip";
  EXPECT_EQ(lockChip()->toolTip(), QStringLiteral("Mobile work item lock active"));
  harness->renderToPng(QStringLiteral("screen-chrome-lease-chip"));

  // The chip follows the state: a release the daemon does not answer shows red.
  screen->state()._setDaemonLeaseState(
      screen->state()._localLeaseState(QStringLiteral("release_uncertain"), std::nullopt, QStringLiteral("test")));
  ASSERT_TRUE(advanceUntil([&] {
    return lockChip() && lockChip()->toolTip().startsWith(QStringLiteral("Work item lock connection uncertain"));
  }));
}

TEST_F(TerminalChromeRoad, TheRecentPromptsSheetListsFortyWithSourceAndAgeAndCopiesAPrompt) {
  withOverlayHost = true;
  signInWithMachine();
  TerminalScreen* screen = openLive();
  ASSERT_NE(screen, nullptr);
  const qint64 now = Clock::current().wallMillis();
  QList<RecentAgentPrompt> prompts;
  prompts << RecentAgentPrompt{std::nullopt, QStringLiteral("Run the parser tests"), QStringLiteral("claude_code"),
                               now - 90'000};
  prompts << RecentAgentPrompt{std::nullopt, QStringLiteral("No time on this one"), QStringLiteral("mystery"), 0};
  for (int i = 2; i < 41; ++i)
    prompts << RecentAgentPrompt{std::nullopt, QStringLiteral("prompt %1").arg(i), QStringLiteral("codex"),
                                 now - i * 3'600'000LL};
  screen->state().chromeSheets_->_showRecentPromptSheet(prompts);
  harness->settle();
  QWidget* sheet = harness->window().findChild<QWidget*>(QStringLiteral("recent-prompts-sheet"));
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("recent-prompts-title"))->text(), QStringLiteral("Recent Prompts"));
  const QList<QLabel*> metas = sheet->findChildren<QLabel*>(QStringLiteral("recent-prompt-meta"));
  ASSERT_EQ(metas.size(), 40) << "more than forty rows";
  EXPECT_EQ(metas[0]->text(), QStringLiteral("Claude · 1m"));
  EXPECT_EQ(metas[1]->text(), QStringLiteral("Agent")) << "a prompt without a time shows its source alone";
  EXPECT_EQ(metas[2]->text(), QStringLiteral("Codex · 2h"));
  harness->renderToPng(QStringLiteral("screen-chrome-recent-prompts"));

  const QList<QToolButton*> copies = sheet->findChildren<QToolButton*>(QStringLiteral("recent-prompt-copy"));
  ASSERT_EQ(copies.size(), 40);
  EXPECT_EQ(copies[0]->toolTip(), QStringLiteral("Copy prompt"));
  QTest::mouseClick(copies[0], Qt::LeftButton);
  harness->settle();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Run the parser tests"));
  EXPECT_TRUE(advanceUntil([&] {
    for (QLabel* label : harness->window().findChildren<QLabel*>())
      if (label->isVisible() && label->text() == QStringLiteral("Copied prompt")) return true;
    return false;
  })) << "no confirmation of the copy";
}

TEST_F(TerminalChromeRoad, AnEmptyRecentPromptsSheetSaysSo) {
  withOverlayHost = true;
  signInWithMachine();
  TerminalScreen* screen = openLive();
  ASSERT_NE(screen, nullptr);
  screen->state().chromeSheets_->_showRecentPromptSheet({});
  harness->settle();
  auto* empty = harness->window().findChild<QLabel*>(QStringLiteral("recent-prompts-empty"));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->text(), QStringLiteral("No recent prompts for this work item."));
}

// While the pane is set up its readiness card is named after the pane's work item on
// the canvas. A tap lands on whatever is on top where the user taps: during the
// set-up that is the shield, and nothing happens; once the pane is live the same tap
// reaches the terminal, which answers it with its scroll-to-bottom button.
TEST_F(TerminalChromeRoad, WhileThePaneIsSetUpItsCardNamesTheWorkItemAndATapDoesNothing) {
  pane.setAnswersAttach(false);
  CanvasItem item;
  item.id = QStringLiteral("test-daemon/%1");
  item.project = QStringLiteral("demo");
  item.title = QStringLiteral("Tidy the parser");
  item.machine = QStringLiteral("studio");  // the saved machine's name
  item.paneId = pane.paneId();
  CanvasFeed feed;
  feed.items = {item};
  feed.projects = {item.project};
  signInWithMachine({}, {overrideWithValue(canvasFeedProvider, feed)});
  Navigator& nav = mountNavigator();
  openPaneThroughRouter(nav, *container,
                        PaneOpenRequest{.connectionId = QStringLiteral("c1"), .paneId = pane.paneId()});
  harness->settle();
  TerminalScreen* screen = openedScreen();
  ASSERT_NE(screen, nullptr);
  TerminalStage* stage = stageOf(screen);
  ASSERT_NE(stage, nullptr);
  const auto tapMiddle = [&] {
    const QPoint middle = stage->rect().center();
    QWidget* top = stage->childAt(middle);
    if (!top) top = stage;
    QTest::mouseClick(top, Qt::LeftButton, {}, top->mapFrom(stage, middle));
    harness->settle();
    return top;
  };
  const auto buttonShown = [&] { return stage->scrollToBottomButton()->state().visible(); };
  ASSERT_TRUE(advanceUntil([&] {
    auto* shield = stage->findChild<QWidget*>(QStringLiteral("terminal-setup-shield"));
    return shield && shield->isVisible() && container->read(sessionServiceProvider).state().isSettingUp;
  })) << "the pane was never seen setting up";
  auto* overlay = stage->findChild<SessionReadinessOverlay*>();
  ASSERT_NE(overlay, nullptr);
  ASSERT_TRUE(advanceUntil([&] { return overlay->isVisible() && overlay->showsCard(); })) << "no readiness card";
  EXPECT_EQ(overlay->card()->inputs().title, item.title);
  harness->renderToPng(QStringLiteral("screen-chrome-readiness-work-item"));
  // And it is what the user sees there: nothing of the stage lies over it.
  const QPoint cardMiddle = overlay->card()->mapTo(stage, overlay->card()->rect().center());
  QWidget* top = stage->childAt(cardMiddle);
  for (QWidget* w = top; w && w != stage; w = w->parentWidget()) {
    if (w == overlay) top = overlay;
  }
  EXPECT_TRUE(top == overlay || top == stage->findChild<QWidget*>(QStringLiteral("terminal-setup-shield")))
      << "the card lies under " << (top ? top->objectName().toStdString() : std::string("nothing"));
  QWidget* tapped = tapMiddle();
  EXPECT_EQ(tapped->objectName(), QStringLiteral("terminal-setup-shield")) << "the tap reached " << tapped->metaObject()->className();
  EXPECT_FALSE(buttonShown()) << "a tap during set-up reached the terminal";

  pane.setAnswersAttach(true);
  ASSERT_TRUE(advanceUntil([&] { return screen->state().viewData().content.contains(pane.screen().text); }, 800))
      << "the pane never came live";
  ASSERT_TRUE(advanceUntil([&] { return !stage->findChild<QWidget*>(QStringLiteral("terminal-setup-shield"))->isVisible(); }));
  tapped = tapMiddle();
  EXPECT_NE(tapped->objectName(), QStringLiteral("terminal-setup-shield"));
  EXPECT_TRUE(buttonShown()) << "the tap on the live pane did not reach the terminal";
}

}  // namespace
}  // namespace wendrake::testing
