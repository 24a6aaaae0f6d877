// An outage mid-word: the user types into a pane while the link to its machine drops
// (the peers' daemon sockets reset, as `scripts/peers-control ... reset` does) and
// keeps typing. The word arrives whole, once and in order; once it is delivered the
// operations list holds nothing, so nothing is offered for Retry.
#include <QTest>
#include <QWidget>

#include "tests/app/journeys/journey_fixture.h"
#include "tests/peers/tmux_server.h"
#include "tests/peers/tmux_test_daemon.h"

namespace wendrake::testing {
namespace {

class OutageJourney : public JourneyTest {
 protected:
  // The pane's link control: its name starts so and tells what is queued.
  QWidget* linkControl() const { return findContaining(QStringLiteral("Terminal controls")); }

  // Types `text` one key at a time, the daemon's sockets reset before the keys at
  // the positions in `resetsBefore`.
  void typeThroughResets(const QString& text, const QList<int>& resetsBefore) {
    for (int i = 0; i < text.size(); ++i) {
      if (resetsBefore.contains(i)) daemon().abortAll();
      type(text.mid(i, 1));
    }
  }
};

TEST_F(OutageJourney, AWordTypedThroughAnOutageArrivesOnceAndLeavesNothingToRetry) {
  signIn();
  ASSERT_TRUE(openDemoPane()) << "the demo pane did not open from its card";
  // The pane is live: a first command runs.
  type(QStringLiteral("echo ready"));
  press(Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return showsLine(capturePane(demoPane()), QStringLiteral("ready")); }))
      << capturePane(demoPane()).toStdString();

  // The link drops twice in the middle of the word; the user types on.
  const std::size_t links = daemon().connections().size();
  const QString word = QStringLiteral("outage-word-42");
  typeThroughResets(QStringLiteral("echo ") + word, {7, 12});
  press(Qt::Key_Return);
  EXPECT_TRUE(waitUntil([&] { return showsLine(capturePane(demoPane()), word); }, 3 * kStepMs))
      << "the word did not arrive whole and in order:\n"
      << capturePane(demoPane()).toStdString();
  const QString screen = capturePane(demoPane());
  EXPECT_EQ(screen.count(QStringLiteral("echo ") + word), 1) << "typed once, it arrived more often:\n"
                                                             << screen.toStdString();
  EXPECT_GT(daemon().connections().size(), links) << "the link never came back after the resets";
  picture(QStringLiteral("delivered"));

  // Delivered, nothing is queued: the link control counts nothing, and the
  // operations list, opened from it as its right click does, offers nothing to retry.
  EXPECT_TRUE(waitUntil([&] {
    QWidget* link = linkControl();
    return link && !link->accessibleName().contains(QStringLiteral("queued"));
  })) << "the link control still counts queued operations: "
      << (linkControl() ? linkControl()->accessibleName().toStdString() : std::string("none"));
  QWidget* link = linkControl();
  ASSERT_NE(link, nullptr) << "no link control on the pane";
  QTest::mouseClick(link, Qt::RightButton, Qt::NoModifier, link->rect().center());
  ASSERT_NE(waitForWidget(QStringLiteral("Work item operations")), nullptr) << "the operations list did not open";
  picture(QStringLiteral("operations"));
  EXPECT_TRUE(waitForText(QStringLiteral("No pending operations"))) << "the operations list is not empty";
  EXPECT_EQ(find(QStringLiteral("Retry")), nullptr) << "Retry is offered for keys that were delivered";
  EXPECT_EQ(findContaining(QStringLiteral("Waiting for terminal input")), nullptr)
      << "a delivered key is still listed as waiting";
  EXPECT_EQ(capturePane(demoPane()).count(QStringLiteral("echo ") + word), 1);
}

}  // namespace
}  // namespace wendrake::testing
