// The keyboard comes back to what is in front. With the demo pane open the user opens
// the operations sheet and closes it with its close button: the keys typed next run
// in the pane. From the pane grid (a pushed page) the user opens a page over it, and
// Escape, pressed twice, leaves the page and then the grid, with no click between.
#include <QTest>
#include <QWidget>

#include "tests/app/journeys/journey_fixture.h"
#include "tests/peers/tmux_server.h"
#include "tests/peers/tmux_test_daemon.h"

namespace wendrake::testing {
namespace {

class FocusReturnJourney : public JourneyTest {
 protected:
  QWidget* linkControl() const { return findContaining(QStringLiteral("Terminal controls")); }

  // Types a command into whatever holds the keyboard; true when it ran in the pane.
  bool typedRunsInPane(const QString& word) {
    type(QStringLiteral("echo ") + word);
    press(Qt::Key_Return);
    return waitUntil([&] { return showsLine(capturePane(demoPane()), word); }, 5000);
  }

  static QString describe(const QWidget* w) {
    if (!w) return QStringLiteral("nothing");
    return QString::fromLatin1(w->metaObject()->className()) + u' ' + w->objectName() + u' ' + w->accessibleName();
  }
};

TEST_F(FocusReturnJourney, ClosingASheetOrAPageGivesTheKeyboardBackToWhatIsInFront) {
  signIn();
  ASSERT_TRUE(openDemoPane()) << "the demo pane did not open from its card";
  ASSERT_TRUE(typedRunsInPane(QStringLiteral("pane-has-keys"))) << capturePane(demoPane()).toStdString();

  // The operations sheet, opened from the link control as its right click does, and
  // closed with its close button.
  QWidget* link = linkControl();
  ASSERT_NE(link, nullptr) << "no link control on the pane";
  QTest::mouseClick(link, Qt::RightButton, Qt::NoModifier, link->rect().center());
  ASSERT_NE(waitForWidget(QStringLiteral("Work item operations")), nullptr) << "the operations sheet did not open";
  picture(QStringLiteral("sheet"));
  QWidget* close = nullptr;
  for (QWidget* w : findAll(QStringLiteral("Close")))
    if (w->objectName() == QStringLiteral("queue-close")) close = w;
  ASSERT_NE(close, nullptr) << "the sheet has no close button";
  click(close);
  ASSERT_TRUE(waitUntil([&] { return !find(QStringLiteral("Work item operations")); }));
  EXPECT_TRUE(typedRunsInPane(QStringLiteral("after-sheet")))
      << "keys typed after the sheet closed went to " << describe(keyboardFocus()).toStdString() << "; the pane has:\n"
      << capturePane(demoPane()).toStdString();

  // A page over a pushed page: Add machine's pairing page over the pane grid.
  ASSERT_TRUE(click(QStringLiteral("All panes")));
  ASSERT_TRUE(click(QStringLiteral("Add machine")));
  ASSERT_TRUE(click(QStringLiteral("Get a code from that computer")));
  ASSERT_NE(waitForWidget(QStringLiteral("Connect a new computer")), nullptr) << "the pairing page did not open";
  picture(QStringLiteral("pairing"));
  press(Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return !find(QStringLiteral("Connect a new computer")); }))
      << "Escape did not leave the pairing page";
  ASSERT_NE(waitForWidget(QStringLiteral("Tiles view")), nullptr) << "the pane grid is not in front";
  picture(QStringLiteral("grid-again"));
  press(Qt::Key_Escape);
  EXPECT_TRUE(waitUntil([&] { return !find(QStringLiteral("Tiles view")); }, 5000))
      << "Escape on the grid did nothing; the keyboard is at " << describe(keyboardFocus()).toStdString();
  picture(QStringLiteral("home"));
}

}  // namespace
}  // namespace wendrake::testing
