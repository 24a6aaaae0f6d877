#pragma once
// The terminal screen of machine c1 opened through the pane-open router, over the
// hub link signed in to the test hub and the session service on the test daemon,
// on a fake clock: the base of the commit-path, upload-gate, voice and composer tests.

#include <QCoreApplication>
#include <QTemporaryDir>

#include "app/models/connection.h"
#include "app/providers/connections_provider.h"
#include "app/providers/daemon_route_planner_provider.h"
#include "app/providers/operation_journal_provider.h"
#include "app/screens/terminal/terminal_input_commit.h"
#include "app/screens/terminal/terminal_page_open_router.h"
#include "app/screens/terminal/terminal_screen.h"
#include "app/screens/terminal/terminal_screen_state.h"
#include "app/services/operations/operation_journal_notifier.h"
#include "app/services/navigation/address_bar.h"
#include "app/services/session/session_input_delivery.h"
#include "runtime/async/microtask.h"
#include "runtime/platform/app_folders.h"
#include "runtime/ui/navigator.h"
#include "runtime/ui/overlay_host.h"
#include "tests/app/screens/terminal/terminal_screen_road_fixture.h"
#include "tests/app/services/hub/hub_periphery_fixture.h"
#include "tests/peers/hub_tree_fixtures.h"
#include "tests/peers/test_daemon.h"
#include "tests/peers/test_daemon_pane.h"
#include "tests/support/widget_harness.h"

namespace wendrake::testing {

// A send that raises, for the one row where delivery fails with an error.
struct RaisingSendError : std::runtime_error {
  RaisingSendError() : std::runtime_error("daemon link broke mid-send") {}
};

class TerminalInputRoad : public TerminalScreenRoad {
 protected:
  void SetUp() override {
    TerminalScreenRoad::SetUp();
    daemon.setInputAcks(peers::DaemonInputAckScript{});
  }

  // Signs in with c1 on the test daemon (panes %1 and %2 in its tree), opens the
  // screen and waits until the pane's text shows.
  TerminalScreen* openLive() {
    signInWithMachine({}, {raisingSendsOverride()});
    if (::testing::Test::HasFatalFailure()) return nullptr;
    Navigator& nav = mountNavigator();
    overlay = new OverlayHost(&harness->window());
    openPaneThroughRouter(nav, *container, PaneOpenRequest{.connectionId = QStringLiteral("c1")});
    harness->settle();
    TerminalScreen* screen = openedScreen();
    if (!screen) return nullptr;
    if (!advanceUntil([&] { return screen->state().viewData().content.contains(QStringLiteral("$ ready")); })) {
      return nullptr;
    }
    return screen;
  }

  template <class T>
  std::optional<T> await(Outcome<T> out, int steps = 400) {
    (void)advanceUntil([&] { return out->has_value(); }, steps);
    return *out;
  }

  OperationJournalNotifier& journal() { return container->read(operationJournalProvider); }

  // The texts of every "Input" the daemon received, written or not, in order.
  QStringList inputsReceived() const {
    QStringList out;
    for (const auto& m : daemon.messagesOfType(QStringLiteral("Input"))) out << peers::TestDaemon::inputText(m.map);
    return out;
  }

  // The real sends, except that a send of `raiseOn` raises.
  Override raisingSendsOverride() {
    return std::make_shared<ValueOverride<TerminalInputSends>>(&terminalInputSendsProvider, [this](Ref& ref) {
      TerminalInputSends real = sessionInputSends(ref.container());
      auto inner = real.sendKeyDataToPane;
      real.sendKeyDataToPane = [this, inner](QString pane, QString data, QString conn, std::optional<QString> op,
                                             bool paste) -> QCoro::Task<SendResult> {
        if (!raiseOn.isEmpty() && data == raiseOn) throw RaisingSendError();
        auto task = inner(pane, data, conn, op, paste);
        co_return co_await std::move(task);
      };
      return real;
    });
  }

  QString raiseOn;
  QPointer<OverlayHost> overlay;
};

}  // namespace wendrake::testing
