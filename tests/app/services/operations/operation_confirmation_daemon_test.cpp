// The confirmation holder as the application wires it: frames from a DaemonClient
// authenticated to the test daemon reach it through the polling service's content
// stream, on a fake clock.

#include "app/models/tmux_cursor.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/operation_confirmation_provider.h"
#include "app/providers/operation_journal_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/terminal_polling_provider.h"
#include "app/services/daemon/daemon_client_provider.h"
#include "app/services/operations/operation_confirmation_notifier.h"
#include "app/services/operations/operation_journal_notifier.h"
#include "app/services/terminal/terminal_polling_service.h"
#include "app/services/tmux/tmux_parser.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "tests/app/services/terminal/polling_daemon_fixture.h"
#include "tests/app/services/terminal/terminal_polling_port.h"
#include "tests/peers/test_daemon_pane.h"

namespace wendrake {
namespace {

// Adds the journal and the confirmation holder to the polling fixture. Both are read from the
// fixture's container, so the holder acts on the same journal the tests write to.
class ConfirmationOverDaemon : public testing::PollingDaemonFixture {
 protected:
  void SetUp() override {
    PollingDaemonFixture::SetUp();
    pane.setText(QStringLiteral("$ ls"));
  }

  OperationJournalNotifier& journal() { return container->read(operationJournalProvider); }
  OperationConfirmationNotifier& confirmation() { return container->read(operationConfirmationProvider); }
  // Looks the operation up again by id, because the object returned on acceptance is a copy that
  // later transitions do not reach. The id must still be in the journal, as the result is
  // dereferenced unchecked.
  UserOperationStatus statusOf(const UserOperation& op) { return journal().state().find(op.id)->status; }

  // The confirmation holder is created as the terminal screen's first read creates it.
  void startPolling() {
    PollingDaemonFixture::startPolling([this] { (void)confirmation(); });
  }

  // A text sent and tracked, as the composer does it.
  UserOperation sent(const char* conn, const char* paneId) {
    const auto op = journal().acceptTerminalText(conn, QString::fromLatin1(paneId), std::nullopt, true,
                                                 UserOperationSource::modalInput, QStringLiteral("ls"));
    journal().markSentUnconfirmed(op.id);
    confirmation().trackSentUnconfirmed(op.id, conn, paneId);
    clock.advance(Millis(1));  // later ones are newer, so no confirmation supersedes them
    return op;
  }

  // Each poll advances the clock by zero, which runs work that is already due without bringing any
  // deadline closer while the test waits for the daemon.
  bool until(const std::function<bool()>& done) {
    return testing::waitFor([&] {
      clock.advance(Millis(0));
      return done();
    });
  }
  // Moves the clock in steps of 100 ms and lets Qt events run in between, so timers and daemon
  // traffic interleave instead of all timers firing in one jump. The time is rounded up to a whole
  // step: 250 ms moves the clock by 300 ms.
  void advance(Millis by) {
    for (Millis done{0}; done < by; done += Millis(100)) {
      clock.advance(Millis(100));
      QCoreApplication::processEvents();
    }
    settle();
  }

};

TEST_F(ConfirmationOverDaemon, ACheckpointConfirmsItsOwnPaneOnly) {
  startPolling();
  // The frame will be for "c1" and "%1". Only a1 fits it in full: b1 differs in the connection, a2
  // in the pane, and failed in its status.
  const auto a1 = sent("c1", "%1");
  const auto b1 = sent("B", "%1");
  const auto a2 = sent("c1", "%2");
  const auto failed = sent("c1", "%1");
  journal().markFailed(failed.id, QStringLiteral("daemon refused"));

  pane.pushCheckpoint();
  // This has to be an ASSERT, since published[0] is read next.
  ASSERT_TRUE(until([&] { return !published.empty(); }));
  EXPECT_FALSE(published[0].fromCache());
  EXPECT_EQ(statusOf(a1), UserOperationStatus::confirmed);
  EXPECT_EQ(statusOf(b1), UserOperationStatus::sentUnconfirmed);
  EXPECT_EQ(statusOf(a2), UserOperationStatus::sentUnconfirmed);
  EXPECT_EQ(statusOf(failed), UserOperationStatus::failed) << "a frame does not revive a failed operation";
  // An operation the frame did not match keeps its tracking and can still be confirmed later.
  EXPECT_TRUE(confirmation().isTracked(b1.id));
}

TEST_F(ConfirmationOverDaemon, ACachedFrameConfirmsNothingAndTheDeadlineMakesItUncertain) {
  startPolling();
  pane.pushCheckpoint();
  ASSERT_TRUE(until([&] { return !published.empty(); }));
  advance(Millis(500));  // the history fetch that follows the first frame settles
  // Counted only after the history fetch, so that the next rise comes from the frame added below.
  const std::size_t before = published.size();

  const auto op = sent("c1", "%1");
  // A copy of the first live frame, so connection and pane match the operation and fromCache alone
  // keeps it from confirming.
  client->outputStream().add(published[0].copyWith({.scrollbackHistory = std::nullopt, .fromCache = true}));
  ASSERT_TRUE(until([&] { return published.size() > before; }));
  EXPECT_TRUE(published.back().fromCache());
  EXPECT_EQ(statusOf(op), UserOperationStatus::sentUnconfirmed);

  // With the 1 ms that sent adds, this carries the clock past the twelve-second deadline that
  // began with the tracking.
  advance(Millis(12'000));
  EXPECT_EQ(statusOf(op), UserOperationStatus::uncertain);
  EXPECT_EQ(journal().state().find(op.id)->statusDetail, QStringLiteral("Sent, but terminal output has not refreshed yet"));
}

}  // namespace
}  // namespace wendrake
