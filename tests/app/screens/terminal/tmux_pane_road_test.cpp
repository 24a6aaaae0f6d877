// A real tmux pane end to end: signed in to the test hub, whose fleet comes from a
// tmux-backed test daemon; the direct route is planned and probed, the pane screen
// attaches, keys typed into its view reach the shell, and an outage in the middle
// of typing loses and doubles nothing. Then the pane as a user meets it: a pane whose
// server died says so, the keyboard is where the user types, pastes into vim keep
// their indentation, less gets no stray keys, and home has a way back. Timers run
// on the fake clock, advanced while the loopback I/O and tmux run. The ended card's
// own layout is checked beside them, at sizes no pane test reaches.
#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "app/components/terminal_chrome_chip.h"
#include "app/components/terminal_text/ansi_text_view.h"
#include "app/models/hub_tree.h"
#include "app/providers/pane_asset_ledger_provider.h"
#include "tests/peers/test_hub_requests.h"
#include "app/services/adaptive/pane_asset_ledger.h"
#include "app/services/adaptive/asset_curation.h"
#include "app/screens/terminal/terminal_rail_model.h"
#include "app/screens/terminal/pane_assets_sheet.h"
#include "app/providers/asset_suggestions_provider.h"
#include "app/providers/account_info_provider.h"
#include "app/providers/connections_provider.h"
#include "app/providers/daemon_route_planner_provider.h"
#include "app/providers/session_service_provider.h"
#include "app/providers/settings_provider.h"
#include "app/providers/hub_provider.h"
#include "app/screens/terminal/terminal_frame_keys_reveal.h"
#include "runtime/ui/snack_bar.h"
#include "app/providers/active_terminal_provider.h"
#include "app/providers/operation_journal_provider.h"
#include "app/screens/terminal/operation_queue_sheet.h"
#include "app/services/operations/operation_journal_notifier.h"
#include "app/services/session/active_terminal.h"
#include "app/components/scroll_to_bottom_button.h"
#include "app/navigation/wendrake_location.h"
#include "app/providers/link_state_provider.h"
#include "app/screens/home_screen.h"
#include "app/screens/terminal/components/pane_ended_view.h"
#include "app/screens/terminal/terminal_input_routing.h"
#include "app/screens/terminal/terminal_input_sheet.h"
#include "app/screens/terminal/terminal_scroll_sync.h"
#include "app/screens/terminal/terminal_page_open_router.h"
#include "app/screens/terminal/terminal_screen.h"
#include "app/screens/terminal/terminal_screen_state.h"
#include "app/screens/terminal/terminal_stage.h"
#include "app/services/navigation/address_bar.h"
#include "app/theme/app_theme.h"
#include "app/services/session/session_service.h"
#include "runtime/async/microtask.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/async_notifier.h"
#include "runtime/ui/navigator.h"
#include "runtime/ui/overlay_host.h"
#include "runtime/ui/scroll_model.h"
#include "tests/support/test_support.h"
#include "tests/support/tmux_fleet_fixture.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

// The text of ANSI-coloured lines, without their escape sequences.
QStringList tmuxRoadPlainLines(const QString& ansi) {
  static const QRegularExpression escapes(QStringLiteral("\x1b(\\[[0-9;?<>=]*[ -/]*[@-~]|\\][^\x07\x1b]*(\x07|\x1b\\\\)|[()][0-9A-Za-z])"));
  QString plain = ansi;
  plain.remove(escapes);
  QStringList lines = plain.split(QLatin1Char('\n'));
  for (QString& line : lines) {
    line.remove(QLatin1Char('\r'));
    while (line.endsWith(QLatin1Char(' '))) line.chop(1);
  }
  return lines;
}

// Gone or a zombie: nothing of it runs any more.
bool tmuxRoadProcessGone(qint64 pid) {
  if (pid <= 0) return true;
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return true;
  const QByteArray text = stat.readAll();
  const qsizetype close = text.lastIndexOf(')');
  return close >= 0 && close + 2 < text.size() && text[close + 2] == 'Z';
}

class TmuxPaneRoad : public testing::TmuxFleetTest {
 protected:
  void SetUp() override {
    TmuxFleetTest::SetUp();
    if (HasFatalFailure()) return;
    // The home's tabs are plain here: with no canvas to hold them, panes open as
    // pages, which is what this road follows.
    HomeScreenParts plainHome;
    for (HomeScreenParts::Make* part : {&plainHome.workFeed, &plainHome.canvasWorkspace, &plainHome.fileDropHome,
                                        &plainHome.activity, &plainHome.settings, &plainHome.workGraph,
                                        &plainHome.privacyPanel})
      *part = [] { return new QWidget; };
    plainHome.showWhatsNewIfNeeded = [](QWidget*) {};
    connectSignedInAs(QStringLiteral("ada"), {overrideWithValue(directRouteAllowsLoopbackProvider, true),
                                              overrideWithValue(homeScreenPartsProvider, std::move(plainHome))});
  }

  void TearDown() override {
    harness.reset();
    accountRecord = {};
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    runPendingMicrotasks();
    container.reset();
    // The test leaves no tmux server, socket or shell behind.
    const QString socket = daemon->tmux().socketPath();
    const qint64 server = daemon->tmux().serverPid();
    const qint64 shell = daemon->tmux().shellPid();
    TmuxFleetTest::TearDown();
    EXPECT_TRUE(testing::waitFor([&] { return tmuxRoadProcessGone(server) && tmuxRoadProcessGone(shell); }, 5000))
        << "tmux server " << server << " or shell " << shell << " still runs";
    EXPECT_FALSE(QFile::exists(socket)) << socket.toStdString();
  }

  // Waits for the fleet's machine to be known, then opens its demo pane as the
  // start-up location link would.
  TerminalScreen* openDemoPane(QWidget* home = nullptr) {
    // As the home screen does: the account record brings the machine in as a connection.
    accountRecord = container->listen(accountInfoProvider, [](const auto&) {});
    if (!fleetMachineListed())
      return nullptr;
    harness = std::make_unique<testing::WidgetHarness>(*container, QSize(900, 560));
    new OverlayHost(&harness->window());  // sheets, menus and toasts, as the app window has
    if (!home) home = new QWidget;
    navigator = harness->mount(new Navigator(home, QStringLiteral("home")));
    openPaneThroughRouter(*navigator, *container,
                          PaneOpenRequest{.connectionId = fleet->connectionId(),
                                          .sessionName = daemon->sessionName(),
                                          .windowIndex = 0,
                                          .paneId = daemon->demoPaneId(),
                                          .reason = QStringLiteral("deep-link")});
    harness->settle();
    return dynamic_cast<TerminalScreen*>(navigator->currentPage());
  }

  bool advanceUntil(const std::function<bool()>& done, int steps = 400) {
    for (int i = 0; i < steps; ++i) {
      if (done()) return true;
      advance(Millis(50));
      harness->settle();
    }
    return done();
  }

  QStringList viewLines(TerminalScreen* screen) const { return tmuxRoadPlainLines(screen->state().viewData().content); }
  // tmux's own screen of the pane, without colours.
  QStringList tmuxLines() const {
    const peers::TmuxCall call = daemon->tmux().run({QStringLiteral("capture-pane"), QStringLiteral("-p"),
                                                    QStringLiteral("-t"), daemon->demoPaneId()});
    return tmuxRoadPlainLines(call.out);
  }
  QString tmuxFormat(const QString& format) const {
    return daemon->tmux()
        .run({QStringLiteral("display-message"), QStringLiteral("-p"), QStringLiteral("-t"), daemon->demoPaneId(),
              format})
        .out.trimmed();
  }

  // Keys as the keyboard sends them: to whatever has the window's focus.
  void typeIntoFocus(const QString& text, bool enter = false) {
    QWidget* focused = harness->window().focusWidget();
    ASSERT_NE(focused, nullptr) << "nothing has the keyboard";
    QTest::keyClicks(focused, text);
    if (enter) QTest::keyClick(focused, Qt::Key_Return);
    harness->settle();
  }

  int inputsSent() const { return static_cast<int>(daemon->messagesOfType(QStringLiteral("Input")).size()); }

  // The machine's operations that the operations list still shows.
  std::vector<UserOperation> openOperations() const {
    return container->state(operationJournalProvider).operationsForScope(fleet->connectionId(), std::nullopt, std::nullopt);
  }
  std::string describe(const std::vector<UserOperation>& ops) const {
    std::string out;
    for (const UserOperation& op : ops)
      out += userOperationStatusName(op.status).toStdString() + " '" + op.textPayload().toStdString() + "'; ";
    return out;
  }
  // The rows of the shown pane's operations list, opened as the link control opens it.
  QList<QWidget*> queueRows() {
    auto* sheet = harness->find<OperationQueueSheet>(QStringLiteral("operation-queue-sheet"));
    if (!sheet || !sheet->isVisible()) {
      const std::shared_ptr<const ActiveTerminalHandle> terminal = container->state(activeTerminalProvider);
      if (!terminal || !terminal->openOperationQueue) return {};
      terminal->openOperationQueue();
      harness->settle();
      sheet = harness->find<OperationQueueSheet>(QStringLiteral("operation-queue-sheet"));
    }
    return sheet ? sheet->findChildren<QWidget*>(QStringLiteral("queue-row")) : QList<QWidget*>{};
  }

  bool waitForPrompt(TerminalScreen* screen) {
    return advanceUntil([&] {
      for (const QString& line : viewLines(screen))
        if (line.startsWith(QStringLiteral("$"))) return true;
      return false;
    });
  }

  AnsiTextView* viewOf(TerminalScreen* screen) const {
    TerminalStage* stage = screen->findChild<TerminalStage*>();
    return stage ? stage->view() : nullptr;
  }

  // Types text and keys into the terminal view as a user would.
  void type(TerminalScreen* screen, const QString& text, bool enter = false) {
    AnsiTextView* view = viewOf(screen);
    ASSERT_NE(view, nullptr);
    view->setFocus();
    QTest::keyClicks(view, text);
    if (enter) QTest::keyClick(view, Qt::Key_Return);
    harness->settle();
  }

  ProviderSubscription accountRecord;
  std::unique_ptr<testing::WidgetHarness> harness;
  QPointer<Navigator> navigator;
};

TEST_F(TmuxPaneRoad, TypedCommandEchoesInTheViewAndTheScreenFitsTheWindow) {
  TerminalScreen* screen = openDemoPane();
  ASSERT_NE(screen, nullptr) << "the demo pane screen opened";
  ASSERT_TRUE(advanceUntil([&] { return viewLines(screen).contains(QStringLiteral("$")); }))
      << "prompt in view: " << screen->state().viewData().content.toStdString();

  const QString word = QStringLiteral("hello-%1").arg(QRandomGenerator::global()->bounded(100000, 999999));
  type(screen, QStringLiteral("echo ") + word, true);
  // The command line, then its output on a line of its own.
  ASSERT_TRUE(advanceUntil([&] {
    const QStringList lines = viewLines(screen);
    const qsizetype command = lines.indexOf(QStringLiteral("$ echo ") + word);
    return command >= 0 && lines.indexOf(word, command + 1) > command;
  })) << "view: " << viewLines(screen).join(QLatin1Char('\n')).toStdString()
      << "\ntmux: " << tmuxLines().join(QLatin1Char('\n')).toStdString();

  // After the viewport fit the screen's grid is tmux's window.
  ASSERT_TRUE(advanceUntil([&] {
    const TerminalViewData& data = screen->state().viewData();
    return tmuxFormat(QStringLiteral("#{window_width}x#{window_height}")) ==
           QStringLiteral("%1x%2").arg(data.paneWidth).arg(data.paneHeight);
  })) << "tmux " << tmuxFormat(QStringLiteral("#{window_width}x#{window_height}")).toStdString() << ", screen "
      << screen->state().viewData().paneWidth << "x" << screen->state().viewData().paneHeight;

  harness->renderToPng(QStringLiteral("tmux-pane-echo"));
}

TEST_F(TmuxPaneRoad, AnOutageWhileTypingLosesAndDoublesNothing) {
  TerminalScreen* screen = openDemoPane();
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(advanceUntil([&] { return viewLines(screen).contains(QStringLiteral("$")); }));
  type(screen, QStringLiteral("echo re"));
  ASSERT_TRUE(advanceUntil([&] { return tmuxLines().contains(QStringLiteral("$ echo re")); }))
      << "tmux: " << tmuxLines().join(QLatin1Char('\n')).toStdString();

  daemon->abortAll();
  type(screen, QStringLiteral("conn-ok"), true);
  ASSERT_TRUE(advanceUntil(
      [&] {
        const QStringList lines = tmuxLines();
        return lines.contains(QStringLiteral("reconn-ok"));
      },
      800))
      << "tmux: " << tmuxLines().join(QLatin1Char('\n')).toStdString();
  // Let any late replay arrive before counting.
  advance(Millis(3000));
  harness->settle();
  const QStringList lines = tmuxLines();
  EXPECT_EQ(lines.count(QStringLiteral("$ echo reconn-ok")), 1) << lines.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(lines.count(QStringLiteral("reconn-ok")), 1) << lines.join(QLatin1Char('\n')).toStdString();
  EXPECT_GE(daemon->connections().size(), 2u) << "the client connected again";
  // Every key is delivered: none is left on the operations list, whichever route
  // carried it.
  EXPECT_TRUE(advanceUntil([&] { return openOperations().empty(); }, 200)) << describe(openOperations());
  EXPECT_TRUE(queueRows().isEmpty());
}

// A key typed while its acknowledgement is lost: it waits as "queued" without a Retry
// and is confirmed by the daemon's "duplicate" once the link answers again. A key
// whose fate became unknown is retried under its own delivery id: a daemon that wrote
// it answers "duplicate", and the shell has it once.
TEST_F(TmuxPaneRoad, AKeyWhoseAcknowledgementWasLostIsConfirmedOrRetriedButTypedOnce) {
  TerminalScreen* screen = openDemoPane();
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(waitForPrompt(screen));
  type(screen, QStringLiteral("echo "));
  ASSERT_TRUE(advanceUntil([&] { return tmuxLines().contains(QStringLiteral("$ echo")); }));

  daemon->setHoldInputAcks(true);
  type(screen, QStringLiteral("3"));
  ASSERT_TRUE(advanceUntil([&] { return tmuxLines().contains(QStringLiteral("$ echo 3")); }));
  ASSERT_TRUE(advanceUntil([&] { return openOperations().size() == 1; })) << describe(openOperations());
  EXPECT_EQ(openOperations()[0].status, UserOperationStatus::queued);
  {
    const QList<QWidget*> rows = queueRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]->findChild<QToolButton*>(QStringLiteral("queue-retry")), nullptr) << "queued: no Retry";
  }
  daemon->setHoldInputAcks(false);
  ASSERT_TRUE(advanceUntil([&] { return openOperations().empty(); })) << describe(openOperations());
  EXPECT_TRUE(advanceUntil([&] { return queueRows().isEmpty(); }));

  daemon->setHoldInputAcks(true);
  type(screen, QStringLiteral("4"));
  ASSERT_TRUE(advanceUntil([&] { return tmuxLines().contains(QStringLiteral("$ echo 34")); }));
  ASSERT_TRUE(advanceUntil([&] { return openOperations().size() == 1; })) << describe(openOperations());
  const QString lost = openOperations()[0].id;
  // As the confirmation wait gives up on it: its fate is unknown.
  container->read(operationJournalProvider).markUncertain(lost, QStringLiteral("Sent, but terminal output has not refreshed yet"));
  daemon->setHoldInputAcks(false);
  const int inputsBefore = inputsSent();
  QList<QWidget*> rows = queueRows();
  ASSERT_EQ(rows.size(), 1);
  auto* retry = rows[0]->findChild<QToolButton*>(QStringLiteral("queue-retry"));
  ASSERT_NE(retry, nullptr) << "uncertain: Retry";
  QTest::mouseClick(retry, Qt::LeftButton);
  harness->settle();
  ASSERT_TRUE(advanceUntil([&] {
    const UserOperation* op = container->state(operationJournalProvider).find(lost);
    return op && op->status == UserOperationStatus::confirmed;
  })) << describe(openOperations());
  EXPECT_GT(inputsSent(), inputsBefore) << "Retry sent the key again";
  type(screen, QString(), true);
  ASSERT_TRUE(advanceUntil([&] { return tmuxLines().contains(QStringLiteral("34")); }));
  const QStringList lines = tmuxLines();
  EXPECT_EQ(lines.count(QStringLiteral("$ echo 34")), 1) << lines.join(QLatin1Char('\n')).toStdString();
  EXPECT_FALSE(lines.contains(QStringLiteral("344"))) << lines.join(QLatin1Char('\n')).toStdString();
  // Each delivery id was typed once.
  const QStringList written = daemon->writtenDeliveryIds();
  EXPECT_EQ(written.filter(lost).size(), 1) << written.join(' ').toStdString();
}

// Whether the hub's latest tree lists the pane.
bool tmuxRoadTreeHasPane(const HubState& state, const QString& paneId) {
  if (!state.treeSnapshot) return false;
  for (const HubTreeMachine& machine : state.treeSnapshot->machines)
    for (const HubTreeSession& session : machine.sessions)
      for (const HubTreeWindow& window : session.windows)
        for (const HubTreePane& pane : window.panes)
          if (pane.paneId == paneId) return true;
  return false;
}

TEST_F(TmuxPaneRoad, APaneKilledWhileShownLeavesTheClientResponsiveAndLeavesTheTree) {
  TerminalScreen* screen = openDemoPane();
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(advanceUntil([&] { return viewLines(screen).contains(QStringLiteral("$")); }));
  // A second pane keeps the session alive once the shown one is gone.
  const peers::TmuxCall split = daemon->tmux().run(
      {QStringLiteral("split-window"), QStringLiteral("-d"), QStringLiteral("-P"), QStringLiteral("-F"),
       QStringLiteral("#{pane_id}"), QStringLiteral("-t"), daemon->demoPaneId()});
  ASSERT_TRUE(split.ok) << split.err.toStdString();
  const QString other = split.out.trimmed();
  ASSERT_TRUE(advanceUntil([&] { return tmuxRoadTreeHasPane(state(), other); }));

  ASSERT_TRUE(daemon->tmux().run({QStringLiteral("kill-pane"), QStringLiteral("-t"), daemon->demoPaneId()}).ok);
  ASSERT_TRUE(advanceUntil([&] { return !tmuxRoadTreeHasPane(state(), daemon->demoPaneId()); }))
      << "the next tree no longer lists the killed pane";
  ASSERT_TRUE(tmuxRoadTreeHasPane(state(), other));
  // Still running and taking events: the screen stays, keys go nowhere harmful.
  advance(Millis(2000));
  harness->settle();
  ASSERT_EQ(navigator->currentPage(), screen);
  type(screen, QStringLiteral("x"));
  advance(Millis(500));
  harness->settle();
  EXPECT_TRUE(screen->isVisible());
}

// ---- The pane as a user meets it ----

// The tmux server under a shown pane dies: the screen says the pane ended and what
// to do, the header stops saying "Live", and keys typed go nowhere.
TEST_F(TmuxPaneRoad, KillingTheServerUnderAShownPaneShowsThePaneEndedAndSendsNoKeys) {
  TerminalScreen* screen = openDemoPane();
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(waitForPrompt(screen));
  TerminalStage* stage = screen->findChild<TerminalStage*>();
  ASSERT_NE(stage, nullptr);
  EXPECT_FALSE(stage->endedView()->isVisible());
  ASSERT_TRUE(advanceUntil([&] { return container->read(linkStateProvider).state().condition == LinkCondition::ready; }))
      << container->read(linkStateProvider).state().toText().toStdString();

  ASSERT_TRUE(daemon->tmux().run({QStringLiteral("kill-server")}).ok);
  ASSERT_TRUE(advanceUntil([&] { return stage->endedView()->isVisible(); })) << "the stage says the pane ended";
  EXPECT_TRUE(stage->endedView()->messageLabel()->text().contains(daemon->demoPaneId()));
  EXPECT_TRUE(stage->endedView()->openAnotherButton()->isVisible());
  EXPECT_TRUE(stage->endedView()->goHomeButton()->isVisible());
  ASSERT_TRUE(advanceUntil([&] { return container->read(linkStateProvider).state().condition != LinkCondition::ready; }));
  EXPECT_EQ(container->read(linkStateProvider).state().condition, LinkCondition::unavailable);

  const int sent = inputsSent();
  type(screen, QStringLiteral("echo still-there"), true);
  advance(Millis(2000));
  harness->settle();
  EXPECT_EQ(inputsSent(), sent) << "no key is sent into an ended pane";
  EXPECT_FALSE(screen->state().inputSheet_->composeChip()->isVisible()) << "nothing to compose for";
  auto* headerCompose = screen->findChild<QToolButton*>(QStringLiteral("header-compose"));
  ASSERT_NE(headerCompose, nullptr);
  EXPECT_FALSE(headerCompose->isVisible());
  harness->renderToPng(QStringLiteral("tmux-pane-ended"));

  // Go home takes the user off the ended pane.
  QTest::mouseClick(stage->endedView()->goHomeButton(), Qt::LeftButton);
  ASSERT_TRUE(advanceUntil([&] { return navigator->depth() == 1; }));
}

// The card must show the whole message at any size a pane can be given: the text
// wraps, the card grows with it, and the two ways on stay inside the card.
TEST(PaneEndedCard, TheWholeMessageReadsAtEverySize) {
  struct Case {
    QSize view;
    std::optional<bool> buttonsSideBySide;  // none: as the font's widths allow
  };
  const Case cases[] = {
      {{900, 500}, true},
      {{420, 420}, true},
      {{300, 520}, std::nullopt},
      {{200, 600}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QStringLiteral("%1x%2").arg(c.view.width()).arg(c.view.height()).toStdString());
    testing::WidgetHarness harness({}, c.view);
    auto* ended = harness.mount(new PaneEndedView);
    ended->applyTheme(AppTheme::dark());
    ended->setPaneLabel(QStringLiteral("%12"));
    harness.resize(c.view.width(), c.view.height());
    ended->resize(c.view);
    harness.settle();

    const QRect card = ended->card()->geometry();
    EXPECT_TRUE(ended->rect().contains(card)) << "the card stays inside the view";
    for (QLabel* label : {ended->titleLabel(), ended->messageLabel()}) {
      ASSERT_GT(label->width(), 0);
      EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
      EXPECT_TRUE(ended->card()->rect().contains(label->geometry()));
    }
    // Three lines or more where the card is narrow: the message is never cut to two.
    const int lines = ended->messageLabel()->height() / ended->messageLabel()->fontMetrics().lineSpacing();
    if (c.view.width() < 400) {
      EXPECT_GE(lines, 3);
    }
    const QRect another = ended->openAnotherButton()->geometry();
    const QRect home = ended->goHomeButton()->geometry();
    for (const QRect& button : {another, home}) {
      EXPECT_TRUE(ended->card()->rect().contains(button)) << "a button leaves the card";
      EXPECT_GE(button.top(), ended->messageLabel()->geometry().bottom());
    }
    if (c.buttonsSideBySide) {
      EXPECT_EQ(another.top() == home.top(), *c.buttonsSideBySide);
    }
    EXPECT_FALSE(another.intersects(home));
  }
}

// The pane opens with the keyboard: what is typed right after the sign-in and the
// open reaches the shell without a click into the view.
TEST_F(TmuxPaneRoad, KeysTypedAtOnceAfterTheOpenReachTheShell) {
  TerminalScreen* screen = openDemoPane();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(harness->window().focusWidget(), viewOf(screen)) << "the view has the keyboard as it opens";
  const QString word = QStringLiteral("first-%1").arg(QRandomGenerator::global()->bounded(100000, 999999));
  typeIntoFocus(QStringLiteral("echo ") + word, true);
  ASSERT_TRUE(advanceUntil([&] { return tmuxLines().contains(word); }))
      << "tmux: " << tmuxLines().join(QLatin1Char('\n')).toStdString();
}

// The composer sheet has the keyboard; nothing typed into it reaches the shell until
// it is sent; Escape closes it with the draft kept and gives the keyboard back.
TEST_F(TmuxPaneRoad, TheComposerTakesTheKeysAndEscapeClosesItKeepingTheDraft) {
  TerminalScreen* screen = openDemoPane();
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(waitForPrompt(screen));
  const int sent = inputsSent();
  TerminalInputSheet& sheet = *screen->state().inputSheet_;
  sheet._showInputDialog();
  harness->settle();
  ASSERT_TRUE(sheet.isOpen());
  auto* editor = harness->find<QPlainTextEdit>(QStringLiteral("terminal-composer-editor"));
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(harness->window().focusWidget(), editor) << "the open sheet has the keyboard";

  typeIntoFocus(QStringLiteral("echo composed"), true);
  // Keys sent at the view behind the sheet do not reach the pane either.
  QTest::keyClicks(viewOf(screen), QStringLiteral("zz"));
  advance(Millis(1500));
  harness->settle();
  EXPECT_EQ(editor->toPlainText(), QStringLiteral("echo composed\n"));
  EXPECT_EQ(inputsSent(), sent) << "nothing reached the pane behind the sheet";
  EXPECT_FALSE(tmuxLines().contains(QStringLiteral("composed")));
  harness->renderToPng(QStringLiteral("tmux-pane-composer-focus"));

  QTest::keyClick(harness->window().focusWidget(), Qt::Key_Escape);
  advance(Millis(100));
  harness->settle();
  EXPECT_FALSE(sheet.isOpen());
  EXPECT_EQ(harness->window().focusWidget(), viewOf(screen)) << "the keyboard is back with the pane";
  sheet._showInputDialog();
  harness->settle();
  auto* reopened = harness->find<QPlainTextEdit>(QStringLiteral("terminal-composer-editor"));
  ASSERT_NE(reopened, nullptr);
  EXPECT_EQ(reopened->toPlainText(), QStringLiteral("echo composed\n")) << "the draft was kept";
  EXPECT_EQ(inputsSent(), sent);
}

// Vim asks for bracketed paste; the test daemon follows that from the pane's output
// and says so, and the paste arrives bracketed: autoindent leaves the lines as they
// were, as tmux's own paste-buffer -p would.
TEST_F(TmuxPaneRoad, ThreeIndentedLinesPastedIntoVimWithAutoindentKeepTheirIndentation) {
  TerminalScreen* screen = openDemoPane();
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(waitForPrompt(screen));
  type(screen, QStringLiteral("vim --clean -c 'set autoindent'"), true);
  ASSERT_TRUE(advanceUntil([&] { return screen->state().viewData().bracketedPasteOn; }))
      << "the pane state says vim asked for bracketed paste";
  type(screen, QStringLiteral("i"));
  ASSERT_TRUE(advanceUntil([&] { return tmuxLines().join(QLatin1Char('\n')).contains(QStringLiteral("INSERT")); }));
  const QStringList pasted{QStringLiteral("def f():"), QStringLiteral("    if x:"), QStringLiteral("        return 1")};
  screen->state().inputRouting().handleDesktopPasteText(pasted.join(QLatin1Char('\n')) + QLatin1Char('\n'));
  ASSERT_TRUE(advanceUntil([&] { return tmuxLines().contains(pasted.last()); }))
      << "tmux: " << tmuxLines().join(QLatin1Char('\n')).toStdString();
  const QStringList lines = tmuxLines();
  const qsizetype first = lines.indexOf(pasted.first());
  ASSERT_EQ(first, 0) << lines.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(lines.mid(first, 3), pasted) << lines.join(QLatin1Char('\n')).toStdString();
  ASSERT_TRUE(advanceUntil([&] { return viewLines(screen).contains(pasted.last()); }));
  harness->renderToPng(QStringLiteral("tmux-pane-bracketed-paste"));

  // Vim draws on every row: the compose chip leaves the stage and the header opens
  // the composer instead; back at the shell the chip returns.
  QToolButton* chip = screen->state().inputSheet_->composeChip();
  auto* headerCompose = screen->findChild<QToolButton*>(QStringLiteral("header-compose"));
  ASSERT_NE(chip, nullptr);
  ASSERT_NE(headerCompose, nullptr);
  EXPECT_FALSE(chip->isVisible()) << "the chip covers vim's last row";
  EXPECT_TRUE(headerCompose->isVisible());
  QTest::mouseClick(headerCompose, Qt::LeftButton);
  harness->settle();
  ASSERT_TRUE(screen->state().inputSheet_->isOpen()) << "the header's button opens the composer";
  EXPECT_FALSE(headerCompose->isVisible());
  QWidget* editor = harness->window().focusWidget();
  ASSERT_NE(editor, nullptr);
  QTest::keyClick(editor, Qt::Key_Escape);
  EXPECT_TRUE(advanceUntil([&] { return !screen->state().inputSheet_->isOpen() && headerCompose->isVisible(); }))
      << "closed, the composer's opener is back in the header";
  EXPECT_FALSE(chip->isVisible());
  EXPECT_EQ(harness->window().focusWidget(), viewOf(screen)) << "the keyboard is back with vim";

  type(screen, QString(QChar(0x1B)) + QStringLiteral(":q!"), true);
  ASSERT_TRUE(advanceUntil([&] { return !screen->state().viewData().bracketedPasteOn; }));
  ASSERT_TRUE(advanceUntil([&] { return !screen->state().viewData().alternateOn; }));
  EXPECT_TRUE(chip->isVisible()) << "the chip is back over the shell";
  EXPECT_FALSE(headerCompose->isVisible());
}

// In less (the alternate screen) the scroll button offers nothing and, pressed
// anyway, sends the pager no key: less does not start following its input.
TEST_F(TmuxPaneRoad, TheScrollButtonInsideLessSendsThePagerNoKeys) {
  TerminalScreen* screen = openDemoPane();
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(waitForPrompt(screen));
  type(screen, QStringLiteral("seq 1 300 | less"), true);
  ASSERT_TRUE(advanceUntil([&] { return screen->state().viewData().alternateOn && viewLines(screen).contains("1"); }));
  advance(Millis(500));
  harness->settle();
  TerminalStage* stage = screen->findChild<TerminalStage*>();
  ASSERT_NE(stage, nullptr);
  ScrollToBottomButton* button = stage->scrollToBottomButton();
  EXPECT_FALSE(screen->state().scrollSync().scrollToBottomButtonVisible()) << "no button over a full-screen program";
  const int sent = inputsSent();
  ASSERT_TRUE(button->onPressed);
  button->onPressed();
  advance(Millis(2000));
  harness->settle();
  EXPECT_EQ(inputsSent(), sent) << "the button sent the pager keys";
  const QString shown = tmuxLines().join(QLatin1Char('\n'));
  EXPECT_FALSE(shown.contains(QStringLiteral("Waiting for data"))) << shown.toStdString();
  EXPECT_TRUE(tmuxLines().contains(QStringLiteral("1"))) << "less still shows the top: " << shown.toStdString();
  harness->renderToPng(QStringLiteral("tmux-pane-less-button"));
  type(screen, QStringLiteral("q"));
  ASSERT_TRUE(advanceUntil([&] { return !screen->state().viewData().alternateOn; }));
}

// Home from the pane's menu and back: Alt+Left and the mouse's back button on home
// open the pane left for it, the header's back control returns home, and home's
// recent pages keep the pane in reach.
TEST_F(TmuxPaneRoad, HomeAndBackReturnsToThePane) {
  TerminalScreen* screen = openDemoPane(new HomeScreen);
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(waitForPrompt(screen));
  auto* back = screen->findChild<QToolButton*>(QStringLiteral("header-back"));
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(back->isVisible()) << "a page of its own shows its way back";

  const auto goHome = [&](TerminalScreen* from) {
    spawn(from->state()._openNavigationLocation(TerminalsHomeLocation{}), "test.home");
    return advanceUntil([&] { return navigator->depth() == 1; });
  };
  const auto paneShown = [&] {
    auto* pane = dynamic_cast<TerminalScreen*>(navigator->currentPage());
    return pane && pane->params().lastPaneId == daemon->demoPaneId() && waitForPrompt(pane);
  };
  ASSERT_TRUE(goHome(screen));
  auto* recent = harness->find<QToolButton>(QStringLiteral("home-recent-pages"));
  ASSERT_NE(recent, nullptr);
  EXPECT_TRUE(recent->isVisible()) << "home keeps the pane in reach";
  harness->renderToPng(QStringLiteral("tmux-pane-home"));

  // Alt+Left on home.
  QWidget* focused = harness->window().focusWidget();
  QTest::keyClick(focused ? focused : navigator.data(), Qt::Key_Left, Qt::AltModifier);
  ASSERT_TRUE(advanceUntil(paneShown)) << "Alt+Left went back to the pane";

  // The header's back control returns home; the mouse's back button comes back.
  auto* shown = dynamic_cast<TerminalScreen*>(navigator->currentPage());
  auto* headerBack = shown->findChild<QToolButton*>(QStringLiteral("header-back"));
  ASSERT_NE(headerBack, nullptr);
  QTest::mouseClick(headerBack, Qt::LeftButton);
  ASSERT_TRUE(advanceUntil([&] { return navigator->depth() == 1; }));
  QTest::mouseClick(navigator->currentPage(), Qt::BackButton);
  ASSERT_TRUE(advanceUntil(paneShown)) << "the mouse's back button went back to the pane";

  // Home's recent pages open it too.
  ASSERT_TRUE(goHome(dynamic_cast<TerminalScreen*>(navigator->currentPage())));
  QTest::mouseClick(recent, Qt::LeftButton);
  harness->settle();
  auto* popup = harness->find<QWidget>(QStringLiteral("navigation-history-popup"));
  ASSERT_NE(popup, nullptr);
  QWidget* row = nullptr;
  for (auto* candidate : popup->findChildren<QWidget*>()) {
    if (candidate->objectName().startsWith(QStringLiteral("history-row:")) &&
        candidate->objectName().contains(daemon->demoPaneId())) {
      row = candidate;
    }
  }
  ASSERT_NE(row, nullptr) << "the menu lists the pane";
  QTest::mouseClick(row, Qt::LeftButton);
  ASSERT_TRUE(advanceUntil(paneShown)) << "the recent pages opened the pane";
}

// With the prompt on the last row, the compose chip and the scroll button move up
// off it, so the line being typed is never under them.
TEST_F(TmuxPaneRoad, TheComposeChipAndTheScrollButtonStayOffTheCursorsRow) {
  TerminalScreen* screen = openDemoPane();
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(waitForPrompt(screen));
  type(screen, QStringLiteral("seq 1 200"), true);
  AnsiTextView* view = viewOf(screen);
  TerminalStage* stage = screen->findChild<TerminalStage*>();
  ASSERT_NE(stage, nullptr);
  const auto cursorRowInStage = [&] {
    view->prepareVisibleRows();
    const AnsiTextViewLayout& layout = view->layout();
    const double top = layout.topPadding + layout.cursorRow * view->rowHeight() - view->scrollModel().offset();
    return QRect(view->mapTo(stage, QPoint(0, static_cast<int>(top))), QSize(view->width(), static_cast<int>(view->rowHeight())));
  };
  ASSERT_TRUE(advanceUntil([&] {
    const TerminalViewData& data = screen->state().viewData();
    return viewLines(screen).contains(QStringLiteral("200")) && data.cursorY == data.paneHeight - 1;
  })) << "the prompt reached the last row";
  advance(Millis(1000));
  harness->settle();
  screen->state()._placeFloatingControls();
  QToolButton* chip = screen->state().inputSheet_->composeChip();
  ASSERT_NE(chip, nullptr);
  ASSERT_TRUE(chip->isVisible());
  const QRect row = cursorRowInStage();
  EXPECT_FALSE(chip->geometry().intersects(row)) << "chip " << chip->geometry().y() << ".." << chip->geometry().bottom()
                                                 << ", row " << row.y() << ".." << row.bottom();
  EXPECT_FALSE(stage->scrollToBottomButton()->geometry().intersects(row));
  EXPECT_GT(stage->scrollToBottomButton()->lift(), 0);
  harness->renderToPng(QStringLiteral("tmux-pane-chip-off-cursor-row"));

  // A cleared screen puts the prompt on the top row: both go back to the corner.
  type(screen, QStringLiteral("clear"), true);
  ASSERT_TRUE(advanceUntil([&] { return screen->state().viewData().cursorY == 0; }));
  advance(Millis(1000));
  harness->settle();
  screen->state()._placeFloatingControls();
  EXPECT_EQ(stage->scrollToBottomButton()->lift(), 0);
}

TEST_F(TmuxPaneRoad, PathsPrintedInThePaneBecomeItsAssetsAndTheHubRanksThem) {
  peers::installCurateAssetsRoute(hub);  // ranks every candidate it is sent
  // Not under /tmp: temporary files count as noise and would not be suggested.
  QTemporaryDir dir(QDir::homePath() + QStringLiteral("/wendrake-assets-XXXXXX"));
  ASSERT_TRUE(dir.isValid());
  QStringList paths;
  for (int i = 1; i <= 6; ++i) {
    paths << dir.filePath(QStringLiteral("notes-%1.md").arg(i));
    QFile f(paths.back());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  TerminalScreen* screen = openDemoPane();
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(waitForPrompt(screen));
  const QString ledgerKey = paneAssetKey(fleet->connectionId(), daemon->demoPaneId());
  PaneAssetLedger& ledger = container->read(paneAssetLedgerProvider);
  for (int i = 0; i < paths.size(); ++i) {
    type(screen, QStringLiteral("echo ") + paths[i], true);
    ASSERT_TRUE(advanceUntil([&] { return ledger.state().assetsOf(ledgerKey).size() == i + 1; }))
        << "assets: " << ledger.state().assetsOf(ledgerKey).size() << " after " << paths[i].toStdString();
  }
  QStringList newestFirst;
  for (const PaneAsset& a : ledger.state().assetsOf(ledgerKey)) newestFirst << a.target;
  QStringList expected = paths;
  std::reverse(expected.begin(), expected.end());
  EXPECT_EQ(newestFirst, expected);

  // The sixth asset has the rail ask the hub once, for all six, newest first.
  const QString curate = QString::fromLatin1(kCurateAssetsPath);
  ASSERT_TRUE(advanceUntil([&] { return container->state(assetSuggestionsProvider).countOf(ledgerKey) == 6; }));
  const auto requests = hub.requestsTo(curate);
  ASSERT_EQ(requests.size(), 1u);
  const Json body = requests.front().json().value_or(Json::object());
  QStringList sent;
  for (const Json& c : body["candidates"]) sent << QString::fromStdString(c["target"].get<std::string>());
  EXPECT_EQ(sent, expected);
  ASSERT_TRUE(advanceUntil([&] {
    auto* chip = harness->find<TerminalChromeChip>(QStringLiteral("rail-assets"));
    return chip && chip->shownLabel() == QStringLiteral("6");
  }));
  harness->renderToPng(QStringLiteral("tmux-pane-assets-badge"));

  // The rail's button opens the sheet on them; what is removed there leaves the ledger.
  ASSERT_TRUE(harness->click(QStringLiteral("rail-assets")));
  ASSERT_TRUE(advanceUntil([&] { return harness->window().findChild<PaneAssetsSheet*>() != nullptr; }));
  container->read(paneAssetLedgerProvider).remove(ledgerKey, ledger.state().assetsOf(ledgerKey).front().key());
  EXPECT_EQ(ledger.state().assetsOf(ledgerKey).size(), 5);
}

// A full-screen program in a pane that runs a (non-conversational) agent: entering it
// unlocks the keys row and reveals direct input, and the coach says so once; the
// next full-screen program shows no coach.
TEST_F(TmuxPaneRoad, VimRevealsTheKeysRowAndTheCoachComesOnce) {
  TerminalScreen* screen = openDemoPane();
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(waitForPrompt(screen));
  // The agent hook tags the pane, as it does for a pane an agent harness runs in.
  daemon->tmux().run({QStringLiteral("set-option"), QStringLiteral("-p"), QStringLiteral("-t"), daemon->demoPaneId(),
                      QStringLiteral("@agent"), QStringLiteral("openclaw")});
  fleet->pushSnapshot();
  auto agentKnown = [&] {
    const auto& tree = container->state(hubProvider).treeSnapshot;
    if (!tree) return false;
    for (const auto& m : tree->machines)
      for (const auto& s : m.sessions)
        for (const auto& w : s.windows)
          for (const auto& p : w.panes)
            if (p.paneId == daemon->demoPaneId() && p.agent == QStringLiteral("openclaw")) return true;
    return false;
  };
  ASSERT_TRUE(advanceUntil(agentKnown));
  const AppSettings before = container->state(settingsProvider);
  ASSERT_FALSE(before.keysUnlocked || before.directInputRevealed || before.inputKeysCoachSeen);

  OverlayHost* overlay = OverlayHost::of(screen);
  ASSERT_NE(overlay, nullptr);
  auto coachShown = [&] {
    const SnackBar* bar = overlay->snackBars().current();
    return bar && bar->text == QString::fromUtf8(kInputKeysCoachText);
  };
  type(screen, QStringLiteral("vim"), true);
  ASSERT_TRUE(advanceUntil([&] { return screen->state().viewData().alternateOn; })) << "vim is on the alternate screen";
  ASSERT_TRUE(advanceUntil(coachShown));
  const AppSettings after = container->state(settingsProvider);
  EXPECT_TRUE(after.keysUnlocked);
  EXPECT_TRUE(after.directInputRevealed);
  EXPECT_TRUE(after.inputKeysCoachSeen);
  harness->renderToPng(QStringLiteral("tmux-vim-keys-coach"));

  QTest::keyClick(viewOf(screen), Qt::Key_Escape);
  type(screen, QStringLiteral(":q!"), true);
  ASSERT_TRUE(advanceUntil([&] { return !screen->state().viewData().alternateOn; }));
  overlay->snackBars().clear();
  type(screen, QStringLiteral("vim"), true);
  ASSERT_TRUE(advanceUntil([&] { return screen->state().viewData().alternateOn; }));
  advance(Millis(1000));
  harness->settle();
  EXPECT_FALSE(coachShown()) << "the coach comes once";
  QTest::keyClick(viewOf(screen), Qt::Key_Escape);
  type(screen, QStringLiteral(":q!"), true);
}

}  // namespace
}  // namespace wendrake
