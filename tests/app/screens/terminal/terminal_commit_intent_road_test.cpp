// A commit intent from elsewhere with two terminal screens mounted, one over the
// other: which screen takes it, and the outcome its sender hears back.
#include "app/providers/pane_input_commit_intent_provider.h"
#include "tests/app/screens/terminal/terminal_input_road_fixture.h"

namespace wendrake {
namespace {

using testing::TerminalInputRoad;

// Both screens sit on connection c1 and show the same pane %1, so the pane's input list cannot
// tell which of them sent. The block set on the lower screen settles that: had it taken an intent,
// the outcome would not be delivered.
TEST_F(TerminalInputRoad, ACommitIntentGoesToThePresentedScreenOrTheOneAttachedToItsTarget) {
  TerminalScreen* below = openLive();
  ASSERT_NE(below, nullptr);
  auto* shown = new TerminalScreen(TerminalScreenParams{.connectionId = QStringLiteral("c1")});
  (void)navigator->push(shown, QString::fromLatin1(kTerminalScreenPageName));
  harness->settle();
  ASSERT_TRUE(advanceUntil([&] { return shown->state().viewData().content.contains(QStringLiteral("$ ready")); }));
  // The lower screen has to lose its presentation before the first request, or two screens would
  // count as presented in the row without a target.
  ASSERT_TRUE(advanceUntil([&] { return !below->state().isPresentationActive(); }, 20));
  ASSERT_TRUE(shown->state().isPresentationActive());
  // The screen below refuses every commit, so a commit it took shows as a failure.
  below->state()._desktopTakeoverBlockedPaneId = QStringLiteral("%1");

  PaneInputCommitIntentNotifier& intents = container->read(paneInputCommitIntentProvider);
  std::vector<PaneInputCommitOutcome> outcomes;
  // The lambda writes into outcomes, which is declared first and so outlives the subscription.
  Subscription heard = intents.outcomes().listen([&](const PaneInputCommitOutcome& o) { outcomes.push_back(o); });

  struct Row {
    const char* name;
    QString text;
    std::optional<PaneInputCommitTarget> target;
    bool taken;
  };
  const std::vector<Row> rows = {
      {"no target: the presented screen", "uptime", std::nullopt, true},
      {"the pane both show: the presented one", "whoami", PaneInputCommitTarget{"c1", "%1"}, true},
      {"a pane no screen is attached to", "date", PaneInputCommitTarget{"c1", "%2"}, false},
      {"another machine", "df", PaneInputCommitTarget{"c9", "%1"}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const int before = static_cast<int>(pane.inputs().size());
    const size_t heardBefore = outcomes.size();
    const QString id = intents.request(row.text, true, row.target);
    if (row.taken) {
      ASSERT_TRUE(advanceUntil([&] { return outcomes.size() > heardBefore; }));
      // The wait ends on one outcome or more; the exact count shows that the two screens did not
      // both answer.
      ASSERT_EQ(outcomes.size(), heardBefore + 1);
      EXPECT_EQ(outcomes.back().requestId, id);
      EXPECT_EQ(outcomes.back().status, PaneInputCommitStatus::delivered) << outcomes.back().message.toStdString();
      // With Enter asked for, the text and the carriage return arrive as two inputs: uptime gives
      // "uptime", then "\r".
      EXPECT_EQ(pane.inputs().mid(before), (QStringList{row.text, "\r"}));
      EXPECT_EQ(container->state(paneInputCommitIntentProvider), nullptr);
    } else {
      // There is no event to wait for when nothing should happen, so a fixed second of fake time
      // passes first.
      advance(Millis(1000));
      harness->settle();
      EXPECT_EQ(outcomes.size(), heardBefore) << "nobody took it";
      EXPECT_EQ(static_cast<int>(pane.inputs().size()), before);
      ASSERT_NE(container->state(paneInputCommitIntentProvider), nullptr);
      EXPECT_EQ(container->state(paneInputCommitIntentProvider)->requestId, id) << "it waits for its screen";
      // An intent that nobody took stays in the provider; clearing it keeps it out of the next row
      // and of the final request.
      intents.clear();
    }
  }
  EXPECT_TRUE(diagLines(QStringLiteral("input_suppressed_desktop_takeover")).isEmpty()) << "the screen below took none";

  // With the screen over it gone, the one below is presented again and takes the next.
  below->state()._desktopTakeoverBlockedPaneId.reset();
  navigator->pop();
  harness->settle();
  ASSERT_TRUE(advanceUntil([&] { return below->state().isPresentationActive(); }, 40));
  const int before = static_cast<int>(pane.inputs().size());
  // Enter is off here, so the pane gets "ls" with no "\r" after it.
  const QString id = intents.request(QStringLiteral("ls"), false);
  ASSERT_TRUE(advanceUntil([&] { return !outcomes.empty() && outcomes.back().requestId == id; }));
  EXPECT_EQ(outcomes.back().status, PaneInputCommitStatus::delivered);
  EXPECT_EQ(pane.inputs().mid(before), QStringList{"ls"});
}

}  // namespace
}  // namespace wendrake
