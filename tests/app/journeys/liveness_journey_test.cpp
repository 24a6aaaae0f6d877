// What the app says of a machine's liveness agrees with what it found: a machine
// paired by code whose daemon never answers is not drawn live in the pane grid nor
// listed online among the daemons of the route sheet once its routes have failed.
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QTest>

#include "tests/app/journeys/silent_machine_steps.h"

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

}  // namespace
}  // namespace wendrake::testing
