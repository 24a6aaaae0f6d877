// What the app says of a machine's liveness agrees with what it found: a machine
// paired by code whose daemon never answers is not drawn live in the pane grid nor
// listed online among the daemons of the route sheet once its routes have failed; a
// machine whose tmux server ended shows no live projects and keeps saying so.
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QTest>

#include "runtime/clock/clock.h"
#include "tests/app/journeys/silent_machine_steps.h"
#include "tests/peers/tmux_server.h"
#include "tests/peers/tmux_test_daemon.h"

namespace wendrake::testing {
namespace {

class LivenessJourney : public SilentMachineJourney {
 protected:
  // The colour of the dot before the machine's name in the grid's machine header.
  QColor gridMachineDot(const QString& name) const {
    QWidget* label = find(name);
    if (!label || !label->parentWidget()) return {};
    QWidget* header = label->parentWidget();
    const QImage image = header->grab().toImage();
    const QPoint dot = QPoint(12, label->geometry().center().y()) * image.devicePixelRatio();
    return image.valid(dot) ? image.pixelColor(dot) : QColor();
  }
  static bool greenish(const QColor& c) { return c.isValid() && c.green() > c.red() + 60 && c.green() > c.blue() + 40; }

  // The detail the route sheet's daemon list gives the machine `node`, or none.
  QString daemonListDetail(const QString& node) const {
    QWidget* list = find(QStringLiteral("control-daemon-list"));
    if (!list) {
      for (QWidget* w : QApplication::allWidgets())
        if (w->isVisible() && w->objectName() == QStringLiteral("control-daemon-list")) list = w;
    }
    if (!list) return {};
    for (QWidget* row : list->findChildren<QWidget*>(QStringLiteral("control-daemon-row"))) {
      if (row->property("node").toString() != node) continue;
      if (auto* value = row->findChild<QLabel*>(QStringLiteral("value"))) return value->text();
    }
    return {};
  }
};

TEST_F(LivenessJourney, AMachineWhoseDaemonNeverAnswersIsNotShownLiveOrOnline) {
  offerSilentMachine();
  signIn();
  ASSERT_TRUE(openDemoPane()) << "the demo pane did not open from its card";
  ASSERT_TRUE(click(QStringLiteral("All panes")));
  ASSERT_TRUE(pairByCode()) << "pairing by code did not finish";
  ASSERT_NE(waitForWidget(QString::fromLatin1(kSilentMachine)), nullptr) << "the grid does not show the paired machine";

  // Its pane on the wall: the app tries the machine's routes, and they all fail.
  ASSERT_TRUE(click(QStringLiteral("Tiles view")));
  ASSERT_TRUE(addToWall(QStringLiteral("%1")));
  ASSERT_TRUE(waitUntil([&] { return foreignError() != nullptr; }, 8000)) << "the silent machine's routes never failed";
  picture(QStringLiteral("failed"));
  ASSERT_TRUE(click(QStringLiteral("Exit tiles")));

  // The grid: the demo machine's dot is live, the silent machine's is not.
  ASSERT_NE(waitForWidget(QString::fromLatin1(kSilentMachine)), nullptr) << "the grid no longer shows the paired machine";
  picture(QStringLiteral("grid"));
  EXPECT_TRUE(waitUntil([&] { return !greenish(gridMachineDot(QString::fromLatin1(kSilentMachine))); }, 3000))
      << "the silent machine's dot is drawn live: " << gridMachineDot(QString::fromLatin1(kSilentMachine)).name().toStdString();

  // The route sheet of the demo pane lists the silent machine's daemon as offline.
  ASSERT_TRUE(click(QStringLiteral("Back")));
  ASSERT_NE(waitForWidget(QStringLiteral("Select project or work item")), nullptr) << "no pane is shown at home";
  QWidget* link = findContaining(QStringLiteral("Terminal controls"));
  ASSERT_NE(link, nullptr) << "no link control on the pane";
  click(link);
  ASSERT_TRUE(waitUntil([&] { return !daemonListDetail(QString::fromLatin1(kSilentMachine)).isEmpty(); }))
      << "the route sheet does not list the silent machine";
  picture(QStringLiteral("route-sheet"));
  EXPECT_EQ(daemonListDetail(QString::fromLatin1(kSilentMachine)), QStringLiteral("offline"));
}

// A machine whose tmux server ended: its daemon still answers, with no sessions, while
// the hub goes on describing the panes it knew. The grid settles on "No live projects"
// for it and never brings its old tree back.
TEST_F(LivenessJourney, AMachineWhoseTmuxServerDiedSettlesOnNoLiveProjects) {
  // A second machine with a project of its own, so the grid lists machines rather
  // than its empty state once the demo machine has none.
  FixtureMachine other{.node = QStringLiteral("quartz"), .nodeIp = QStringLiteral("10.255.255.2"),
                       .hostId = QStringLiteral("quartz")};
  other.sessions = {FixtureSession{
      QStringLiteral("notes"), {FixtureWindow{0, QStringLiteral("zsh"), {FixturePane{.id = QStringLiteral("%1"), .active = true}}}}}};
  fleet().setExtraMachines({other});
  signIn();
  ASSERT_TRUE(openDemoPane()) << "the demo pane did not open from its card";
  ASSERT_TRUE(click(QStringLiteral("All panes")));
  ASSERT_NE(waitForWidget(QStringLiteral("demo")), nullptr) << "the grid shows no demo project";
  ASSERT_NE(waitForWidget(QStringLiteral("notes")), nullptr) << "the grid shows no project of the other machine";

  ASSERT_TRUE(daemon().tmux().run({QStringLiteral("kill-server")}).ok);
  const QString noProjects = QStringLiteral("No live projects");
  ASSERT_TRUE(waitUntil([&] { return findContaining(noProjects) && !find(QStringLiteral("demo")); }))
      << "the grid never said the machine has no live projects";
  picture(QStringLiteral("no-projects"));

  // Several rounds of the terminal's tree polls and the hub's pushes later, it still
  // says so and the old project never showed again.
  const Millis until = Clock::current().monotonic() + Millis(20'000);
  bool flipped = false;
  (void)waitUntil([&] {
    if (!flipped && (find(QStringLiteral("demo")) || !findContaining(noProjects))) {
      flipped = true;
      picture(QStringLiteral("flipped"));
    }
    return flipped || Clock::current().monotonic() >= until;
  }, 40'000);
  EXPECT_FALSE(flipped) << "the grid showed the machine's old tree again";
  EXPECT_TRUE(findContaining(noProjects)) << "the grid no longer says the machine has no live projects";
}

}  // namespace
}  // namespace wendrake::testing
