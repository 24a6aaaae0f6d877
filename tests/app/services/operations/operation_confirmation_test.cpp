/*
 * Tests the confirmation holder on its own, with a journal fixture, a fake clock and a content
 * stream that the tests feed by hand. An operation is put into the journal as sentUnconfirmed and
 * tracked unless the test says otherwise; then a frame for its pane may confirm it, or the clock
 * runs to the twelve-second deadline and makes it uncertain. Results are read back from the
 * journal, not from the holder. The last test builds the holder through its provider instead, to
 * cover the wiring.
 */
#include <gtest/gtest.h>

#include "app/providers/operation_confirmation_provider.h"
#include "app/providers/operation_journal_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/services/operations/operation_confirmation_notifier.h"
#include "app/services/terminal/terminal_content.h"
#include "runtime/providers/provider_container.h"
#include "tests/app/services/operations/operation_journal_test_support.h"

namespace wendrake {
namespace {

using namespace std::chrono_literals;

const QString kConfA = QStringLiteral("A");
const QString kConfB = QStringLiteral("B");

class OperationConfirmationTest : public ::testing::Test {
 protected:
  OperationJournalNotifier& journal() { return f_.journal(); }
  FakeClock& clock() { return f_.clock(); }
  // Reads the current status by id, as the operation returned by sent is a copy from before it was
  // marked.
  UserOperationStatus statusOf(const UserOperation& op) { return f_.status(op.id).status; }

  // A text sent to the pane and tracked, as the composer does it.
  UserOperation sent(const QString& conn, const QString& pane, bool track = true) {
    // The third argument joins connection and pane, so "A" and "%1" give "A:s:%1" and equal pane
    // ids on two connections stay apart.
    const auto op = journal().acceptTerminalText(conn, pane, conn + QStringLiteral(":s:") + pane, true,
                                                 UserOperationSource::modalInput, QStringLiteral("ls"));
    journal().markSentUnconfirmed(op.id);
    if (track) confirmation_.trackSentUnconfirmed(op.id, conn, pane);
    return op;
  }
  // Publishes a frame that carries just the fields used for matching; a pane of nullopt makes one
  // that belongs to no pane. The tests check statuses right afterwards without a flush, so they
  // rely on the stream reaching the holder within add.
  void frame(const QString& conn, const std::optional<QString>& pane, bool fromCache = false) {
    TerminalContentFields fields;
    fields.connectionId = conn;
    fields.paneId = pane;
    fields.fromCache = fromCache;
    content_.add(TerminalContent(std::move(fields)));
  }

  testing::JournalFixture f_;
  Stream<TerminalContent> content_;
  // Declared after the journal fixture and the stream it is built from, so it is created after
  // them and destroyed before them.
  OperationConfirmationNotifier confirmation_{f_.journal(), content_};
};

TEST_F(OperationConfirmationTest, AFreshFrameConfirmsOnlyItsOwnPane) {
  const auto a1 = sent(kConfA, QStringLiteral("%1"));
  clock().advance(1ms);  // not older than a1, so a1's confirmation does not supersede it
  // Confirmed below although it was never tracked: for terminal input, a frame goes by the pane
  // recorded in the journal as well as by the holder's own tracking.
  const auto a1Untracked = sent(kConfA, QStringLiteral("%1"), false);
  const auto b1 = sent(kConfB, QStringLiteral("%1"));
  const auto a2 = sent(kConfA, QStringLiteral("%2"));
  frame(kConfA, QStringLiteral("%1"), true);
  frame(kConfA, std::nullopt);
  EXPECT_EQ(statusOf(a1), UserOperationStatus::sentUnconfirmed);  // cached or paneless frames prove nothing

  frame(kConfA, QStringLiteral("%1"));
  EXPECT_EQ(statusOf(a1), UserOperationStatus::confirmed);
  EXPECT_EQ(statusOf(a1Untracked), UserOperationStatus::confirmed);
  EXPECT_EQ(statusOf(b1), UserOperationStatus::sentUnconfirmed);
  EXPECT_EQ(statusOf(a2), UserOperationStatus::sentUnconfirmed);
  // Confirming ends the tracking, while b1 is still open and keeps its entry.
  EXPECT_FALSE(confirmation_.isTracked(a1.id));
  EXPECT_TRUE(confirmation_.isTracked(b1.id));
}

TEST_F(OperationConfirmationTest, TheDeadlineMakesStillOpenOperationsUncertain) {
  const auto late = sent(kConfA, QStringLiteral("%1"));
  const auto quiet = sent(kConfA, QStringLiteral("%2"));
  const auto acked = sent(kConfA, QStringLiteral("%3"));
  // Stops 100 ms before the deadline, so the frame for late and the direct confirmation of acked
  // still come in time. The next 100 ms reach exactly 12 s, and quiet is the one left open.
  clock().advance(11'900ms);
  frame(kConfA, QStringLiteral("%1"));
  // Confirmed in the journal without telling the holder, so the deadline has to look at the
  // current status before it marks anything uncertain.
  journal().markConfirmed(acked.id);
  clock().advance(100ms);
  EXPECT_EQ(statusOf(late), UserOperationStatus::confirmed);
  EXPECT_EQ(statusOf(quiet), UserOperationStatus::uncertain);
  EXPECT_EQ(f_.status(quiet.id).statusDetail, QStringLiteral("Sent, but terminal output has not refreshed yet"));
  EXPECT_EQ(statusOf(acked), UserOperationStatus::confirmed);
  // The deadline ends the tracking too, just as a confirmation does.
  EXPECT_FALSE(confirmation_.isTracked(quiet.id));
}

// A matching frame must not overwrite an operation that has already failed: status and detail stay
// as they were. The tracking entry goes all the same, since nothing is left to wait for.
TEST_F(OperationConfirmationTest, AFrameLeavesOperationsThatEndedMeanwhile) {
  const auto failed = sent(kConfA, QStringLiteral("%1"));
  const auto cancelled = sent(kConfA, QStringLiteral("%1"));
  journal().markFailed(failed.id, QStringLiteral("transport closed"));
  journal().markUncertain(cancelled.id, QStringLiteral("x"));
  frame(kConfA, QStringLiteral("%1"));
  EXPECT_EQ(statusOf(failed), UserOperationStatus::failed);
  EXPECT_EQ(f_.status(failed.id).statusDetail, QStringLiteral("transport closed"));
  EXPECT_FALSE(confirmation_.isTracked(failed.id));
}

// An upload is not terminal input, so a frame for its pane does not confirm it by the journal
// record alone. Once it is tracked explicitly, the same kind of frame does.
TEST_F(OperationConfirmationTest, OnlyTrackedNonTerminalInputsAreConfirmed) {
  const auto upload = journal().acceptFileUpload(kConfA, QStringLiteral("/tmp"), {}, Json::array(), QStringLiteral("%1"),
                                                 std::nullopt, std::nullopt, 0);
  journal().markSentUnconfirmed(upload.id);
  frame(kConfA, QStringLiteral("%1"));
  EXPECT_EQ(statusOf(upload), UserOperationStatus::sentUnconfirmed);
  confirmation_.trackSentUnconfirmed(upload.id, kConfA, QStringLiteral("%1"));
  frame(kConfA, QStringLiteral("%1"));
  EXPECT_EQ(statusOf(upload), UserOperationStatus::confirmed);
}

// The pane switch confirms without any frame, and only for the connection and pane it names.
TEST_F(OperationConfirmationTest, LeavingAPaneConfirmsWhatWasSentToIt) {
  const auto p1 = sent(kConfA, QStringLiteral("%1"));
  const auto p2 = sent(kConfA, QStringLiteral("%2"));
  confirmation_.confirmSentUnconfirmedOnPaneSwitch(kConfA, QStringLiteral("%1"));
  EXPECT_EQ(statusOf(p1), UserOperationStatus::confirmed);
  EXPECT_EQ(statusOf(p2), UserOperationStatus::sentUnconfirmed);
  // The full deadline passes for both operations; p1 must not fall back from confirmed to
  // uncertain.
  clock().advance(12s);
  EXPECT_EQ(statusOf(p1), UserOperationStatus::confirmed);
  EXPECT_EQ(statusOf(p2), UserOperationStatus::uncertain);
}

// Tracking starts at 0 s and again at 6 s, which moves the deadline from 12 s to 18 s. At 17 s the
// operation is still open, and at 18 s it turns uncertain.
TEST_F(OperationConfirmationTest, TrackingAgainRestartsTheDeadline) {
  const auto op = sent(kConfA, QStringLiteral("%1"));
  clock().advance(6s);
  confirmation_.trackSentUnconfirmed(op.id, kConfA, QStringLiteral("%1"));
  clock().advance(11s);
  EXPECT_EQ(statusOf(op), UserOperationStatus::sentUnconfirmed);
  clock().advance(1s);
  EXPECT_EQ(statusOf(op), UserOperationStatus::uncertain);
}

TEST_F(OperationConfirmationTest, ConfirmationSupersedesOlderUncertainInputAndTheStallPassRuns) {
  const auto stale = sent(kConfA, QStringLiteral("%1"), false);
  // Uncertain before the later input is made, which is what lets that input's confirmation cancel
  // it.
  journal().markUncertain(stale.id, QStringLiteral("x"));
  // Has no pane and is not tracked, so neither a frame nor the twelve-second deadline can settle
  // it.
  const auto paneless = journal().acceptTerminalText(kConfA, std::nullopt, std::nullopt, true,
                                                     UserOperationSource::modalInput, QStringLiteral("ls"));
  journal().markSentUnconfirmed(paneless.id);
  // Makes fresh strictly later than stale, so it is clear which of the two supersedes the other.
  clock().advance(1ms);
  const auto fresh = sent(kConfA, QStringLiteral("%1"));
  frame(kConfA, QStringLiteral("%1"));
  EXPECT_EQ(statusOf(stale), UserOperationStatus::cancelled);
  EXPECT_EQ(statusOf(fresh), UserOperationStatus::confirmed);
  // Never matched by a frame; the 5 s stall pass makes it uncertain once 20 s passed.
  clock().advance(20s);
  EXPECT_EQ(statusOf(paneless), UserOperationStatus::uncertain);
  EXPECT_EQ(f_.status(paneless.id).statusDetail, QStringLiteral("Sent, but delivery was never confirmed"));
}

TEST(OperationConfirmationProviderTest, TheHolderListensToTheContentSeamAndStaysAlive) {
  FakeClock clock;
  auto prefs = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
  // The container is given pointers to the store and to this stream, so both are declared before
  // it and outlive it.
  Stream<TerminalContent> frames;
  ProviderContainer container({overrideWithValue(preferenceStoreProvider, prefs.get()),
                               overrideWithValue(operationConfirmationContentProvider, &frames)});
  auto& journal = container.read(operationJournalProvider);
  auto& confirmation = container.read(operationConfirmationProvider);
  const auto op = journal.acceptTerminalText(kConfA, QStringLiteral("%1"), std::nullopt, true,
                                             UserOperationSource::modalInput, QStringLiteral("ls"));
  journal.markSentUnconfirmed(op.id);
  confirmation.trackSentUnconfirmed(op.id, kConfA, QStringLiteral("%1"));
  // Runs whatever is due on the clock, so that a disposal scheduled for an unwatched provider
  // would have happened before the check.
  clock.flush();
  EXPECT_TRUE(container.exists(operationConfirmationProvider));  // nobody watches it, it stays
  TerminalContentFields fields;
  fields.connectionId = kConfA;
  fields.paneId = QStringLiteral("%1");
  frames.add(TerminalContent(std::move(fields)));
  EXPECT_EQ(journal.state().find(op.id)->status, UserOperationStatus::confirmed);
}

}  // namespace
}  // namespace wendrake
