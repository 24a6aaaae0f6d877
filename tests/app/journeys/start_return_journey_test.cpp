// Starting and coming back: a second start whose stored session the hub refuses, a
// start with a pane's location link while the hub answers in the orders that broke
// it, quitting by the platform's quit key against closing the window, and a start
// with a hub address of the user's own. Each is a run of the program and the next
// run over the same folders, as `make run` twice.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWidget>

#include "app/components/progress_spinner.h"
#include "app/config/hub_endpoints.h"
#include "app/main/my_app.h"
#include "app/models/app_settings.h"
#include "app/providers/connections_provider.h"
#include "runtime/platform/app_folders.h"
#include "runtime/storage/preference_store.h"
#include "runtime/ui/motion_clock.h"
#include "tests/app/journeys/journey_fixture.h"
#include "tests/peers/hub_accounts.h"
#include "tests/peers/test_hub.h"
#include "tests/peers/tmux_hub_fleet.h"
#include "tests/peers/tmux_server.h"
#include "tests/peers/tmux_test_daemon.h"

namespace wendrake::testing {
namespace {

using namespace std::chrono_literals;

class StartReturnJourney : public JourneyTest {
 protected:
  // The card of the demo pane on the home's canvas: "<command> in <folder>, <state>, ...".
  QWidget* demoCard() {
    QWidget* found = nullptr;
    (void)waitUntil([&] { return (found = findContaining(daemon().tmux().homePath() + QStringLiteral(", "))) != nullptr; });
    return found;
  }

  // A pane's page or stage is up with the keyboard in its terminal, as a user sees
  // the cursor there before typing.
  bool paneHasKeyboard() const {
    if (!find(QStringLiteral("Select project or work item"))) return false;
    for (const QWidget* w = keyboardFocus(); w; w = w->parentWidget()) {
      if (w->objectName() == QLatin1String("terminal-screen")) return w->isVisible();
    }
    return false;
  }

  // Types a command into what holds the keyboard and waits for its output in the demo pane.
  bool runsInDemo(const QString& word) {
    type(QStringLiteral("echo ") + word);
    press(Qt::Key_Return);
    return waitUntil([&] { return showsLine(capturePane(demoPane()), word); });
  }

  // Anything that asks for frames or turns: the shared motion clock and the spinners.
  bool somethingMoves() {
    if (MotionClock::instance().isRunning()) return true;
    for (QWidget* widget : window().findChildren<QWidget*>()) {
      auto* spinner = dynamic_cast<ProgressSpinner*>(widget);
      if (spinner && spinner->turning()) return true;
    }
    return false;
  }

  // What a new install holds once the session is stored: the hub address and the
  // keyring's session (and the saved machine when known), no place, no cached cards.
  // Only the link names the pane.
  void freshHomeWithTheSession(bool machineKnown) {
    const std::optional<QString> machines = preferences().getString(QString::fromLatin1(kConnectionsPreferenceKey));
    ASSERT_TRUE(preferences().clear().ok());
    if (machineKnown && machines) {
      ASSERT_TRUE(preferences().setString(QString::fromLatin1(kConnectionsPreferenceKey), *machines).ok());
    }
    ASSERT_TRUE(preferences().setString(QString::fromLatin1(settings_keys::kHubUrlOverride), hub().wsUrl()).ok());
    QDir support(AppFolders::applicationSupport());
    for (const QFileInfo& entry : support.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
      if (entry.fileName().startsWith(QStringLiteral("preferences.sqlite"))) continue;
      if (entry.isDir()) {
        ASSERT_TRUE(QDir(entry.filePath()).removeRecursively()) << entry.filePath().toStdString();
      } else {
        ASSERT_TRUE(QFile::remove(entry.filePath())) << entry.filePath().toStdString();
      }
    }
  }

  // The client's own answer to a register: the ack and the machine's tree, as the fleet gives them.
  void treeWithRegister() {
    hub().onMessage(QStringLiteral("client_register"), [this](const peers::HubWsMessage&) {
      return std::vector<Json>{peers::TestHub::registerAckMessage(), fleet().snapshotFrame()};
    });
  }
};

TEST_F(StartReturnJourney, ASecondStartWithARefusedSessionOpensOnTheSignInFormAndGoesBackToThePane) {
  signIn();
  QWidget* card = demoCard();
  ASSERT_NE(card, nullptr) << "no card for the demo pane";
  click(card);
  ASSERT_TRUE(waitUntil([&] { return paneHasKeyboard(); })) << "the demo pane did not open";
  ASSERT_TRUE(runsInDemo(QStringLiteral("first-run-ok"))) << capturePane(demoPane()).toStdString();

  // The next run's peers never issued this session: its refresh is refused.
  accounts().forgetSessions();
  startAgain();
  ASSERT_NE(waitForWidget(QStringLiteral("Username"), 2000), nullptr) << "no sign-in form within 2 s";
  EXPECT_EQ(find(QStringLiteral("Select project or work item")), nullptr) << "a pane's page over the sign-in form";
  // Waiting for the user costs nothing: nothing turns or asks for frames.
  EXPECT_FALSE(waitUntil([&] { return somethingMoves(); }, 1000)) << "something moves while the form waits";
  EXPECT_FALSE(findContaining(QStringLiteral("Connection not found")));
  picture(QStringLiteral("sign-in-form"));

  // Signing in goes back to the pane of the last run: its machine is still there.
  signIn();
  ASSERT_TRUE(waitUntil([&] { return paneHasKeyboard(); })) << "not back on the pane";
  EXPECT_TRUE(runsInDemo(QStringLiteral("second-run-ok"))) << capturePane(demoPane()).toStdString();
  picture(QStringLiteral("back-on-the-pane"));
}

// The hub pushes its tree and pane states right after the register, often before the
// account's machine list has come: the home then stayed without the machine's tree
// for good, and a press on the pane's card, drawn already, said the machine was not
// connected. Signed in so, a press on the card as soon as it shows opens the pane.
TEST_F(StartReturnJourney, APressOnACardDrawnBeforeTheMachineListCameOpensThePane) {
  accounts().delayNext(QStringLiteral("/v1/auth/me"), 1500ms);
  signIn();
  QWidget* card = demoCard();
  ASSERT_NE(card, nullptr) << "the home stayed empty";
  click(card);
  ASSERT_TRUE(waitUntil([&] { return paneHasKeyboard(); })) << "the demo pane did not open";
  EXPECT_EQ(find(QStringLiteral("demo is not connected")), nullptr);
  EXPECT_TRUE(runsInDemo(QStringLiteral("late-list"))) << capturePane(demoPane()).toStdString();
}

// A start link handled before the machine's tree came was dropped: the pane's card
// stayed closed and nothing attached. Whatever the order the hub answers in, the
// link's pane attaches within 3 s.
TEST_F(StartReturnJourney, AStartLinkAttachesItsPaneWhateverOrderTheHubAnswersIn) {
  signIn();
  ASSERT_NE(demoCard(), nullptr) << "the machine never showed";
  const QString link = fleet().paneLocationLink(demoPane());
  int firstConnectionAfter = 0;
  // The register is answered without the tree, which comes on its own later.
  const auto withholdTree = [&] {
    hub().onMessage(QStringLiteral("client_register"), [](const peers::HubWsMessage&) {
      return std::vector<Json>{peers::TestHub::registerAckMessage()};
    });
  };
  const auto letTreeGo = [&] {
    fleet().pushSnapshot();
    treeWithRegister();
  };
  struct Order {
    const char* what;
    std::function<void()> arrange;
    std::function<void()> release;  // the late answer, 1.5 s after the start; may be empty
    bool machineKnown = false;      // the saved machine list of the last run is kept
  };
  const Order orders[] = {
      {"the tree before the account record",
       [&] { accounts().delayNext(QStringLiteral("/v1/auth/me"), 1500ms); }, {}},
      {"the account record and the link before the tree", withholdTree, letTreeGo},
      {"the saved machine known, the tree late", withholdTree, letTreeGo, true},
      {"the pane states late", [&] { hub().holdPushes(QStringLiteral("pane_state"), true); },
       [&] { hub().holdPushes(QStringLiteral("pane_state"), false); }},
      {"the first WebSocket refused",
       [&] {
         firstConnectionAfter = static_cast<int>(hub().connections().size());
         hub().onConnected([&](const peers::HubWsConnection& connection) {
           if (connection.id == firstConnectionAfter + 1) hub().close(connection.id, 1013, QStringLiteral("try again later"));
         });
       },
       [&] { hub().onConnected([](const peers::HubWsConnection&) {}); }},
  };
  int run = 0;
  for (const Order& order : orders) {
    SCOPED_TRACE(order.what);
    ++run;
    order.arrange();
    startAgain({link}, [&] { freshHomeWithTheSession(order.machineKnown); });
    QElapsedTimer since;
    since.start();
    bool released = !order.release;
    const bool attached = waitUntil(
        [&] {
          if (!released && since.elapsed() >= 1500) {
            released = true;
            order.release();
          }
          return paneHasKeyboard();
        },
        3000);
    if (!released) order.release();
    EXPECT_TRUE(attached) << "the link's pane did not open within 3 s";
    if (!attached) {
      picture(QStringLiteral("link-not-open-") + QString::number(run));
      continue;
    }
    EXPECT_TRUE(runsInDemo(QStringLiteral("link-run-") + QString::number(run))) << capturePane(demoPane()).toStdString();
  }
}

// Quitting by the quit key took no effect; it must end the program as closing its
// window does, keeping what the user typed while the machine was away for the next run.
TEST_F(StartReturnJourney, QuittingByTheQuitKeyKeepsWhatClosingTheWindowKeeps) {
  signIn();
  QWidget* card = demoCard();
  ASSERT_NE(card, nullptr) << "no card for the demo pane";
  click(card);
  ASSERT_TRUE(waitUntil([&] { return paneHasKeyboard(); })) << "the demo pane did not open";
  struct Way {
    const char* what;
    std::function<void()> quit;
  };
  const Way ways[] = {
      {"closing the window", [this] { hostWindow()->close(); }},
      {"the quit key", [this] { press(Qt::Key_Q, Qt::ControlModifier); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    inHostWindow();
    ASSERT_TRUE(waitUntil([&] { return paneHasKeyboard(); })) << "the pane is not open";
    const QString word = QStringLiteral("kept-by-") + QString::fromLatin1(way.what).section(QLatin1Char(' '), -1);
    ASSERT_TRUE(runsInDemo(QStringLiteral("live-before-") + word)) << capturePane(demoPane()).toStdString();
    // The machine goes away: its daemon refuses the client from now on.
    daemon().setTokenCheck([](const QString&) { return false; });
    daemon().abortAll();
    type(QStringLiteral("echo ") + word);
    press(Qt::Key_Return);
    ASSERT_TRUE(runUntilQuit(way.quit)) << "the program did not quit";
    EXPECT_FALSE(hostWindow()->isVisible());
    EXPECT_FALSE(showsLine(capturePane(demoPane()), word)) << "the keys went through before the quit";

    // The next run, with the machine back: the keys typed before the quit arrive.
    daemon().setTokenCheck([this, id = daemon().daemonId()](const QString& token) {
      return accounts().isIssuedDaemonToken(token, id);
    });
    startAgain();
    EXPECT_TRUE(waitUntil([&] { return showsLine(capturePane(demoPane()), word); }))
        << "what was typed before the quit was lost:\n"
        << capturePane(demoPane()).toStdString();
  }
}

// Every start dialled the built-in hub before the stored address was read: a user of
// their own hub announced themselves, refresh token and all, to another server.
TEST_F(StartReturnJourney, AStartWithAHubAddressSetDialsNoOtherHub) {
  // A bare listener: even a dial given up before its handshake is a connection here.
  QTcpServer builtIn;
  ASSERT_TRUE(builtIn.listen(QHostAddress::LocalHost));
  int dialled = 0;
  QObject::connect(&builtIn, &QTcpServer::newConnection, [&] {
    while (QTcpSocket* socket = builtIn.nextPendingConnection()) {
      ++dialled;
      socket->deleteLater();
    }
  });
  struct BuiltInAddress {
    explicit BuiltInAddress(const QString& url) { setDefaultHubUrlForTesting(url); }
    ~BuiltInAddress() { setDefaultHubUrlForTesting(std::nullopt); }
  } pointedAtTheListener(QStringLiteral("ws://127.0.0.1:%1/ws").arg(builtIn.serverPort()));
  // A start signed out, then a start with the stored session, which refreshes it.
  startAgain();
  signIn();
  ASSERT_NE(demoCard(), nullptr) << "the machine never showed";
  startAgain();
  ASSERT_NE(demoCard(), nullptr) << "the second start did not come home";
  EXPECT_EQ(find(QStringLiteral("Username")), nullptr) << "the stored session was not taken";
  EXPECT_FALSE(hub().requestsTo(QStringLiteral("/v1/auth/refresh")).empty()) << "the chosen hub saw no refresh";
  // What was dialled has had its time to arrive.
  EXPECT_FALSE(waitUntil([&] { return dialled > 0; }, 500)) << dialled << " connection(s) to the built-in address";
}

}  // namespace
}  // namespace wendrake::testing
