// The command grid while one machine of the account has not reported yet (granted
// to the account, its daemon silent: no tree for it anywhere), over a pane open on
// the canvas, with a project whose program keeps printing. The grid holds still
// under the user's hands: a tapped project unfolds its work items at once, an open
// project menu stays open (also on the project that keeps changing), a machine
// header opens the tiles view with its panes, and a row of the needs-you sheet opens
// its pane.
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include "runtime/clock/clock.h"
#include "tests/app/journeys/journey_fixture.h"
#include "tests/peers/tmux_server.h"
#include "tests/peers/tmux_test_daemon.h"

namespace wendrake::testing {
namespace {

class GridJourney : public JourneyTest {
 protected:
  // The open popup menu, or null.
  static QMenu* openMenu() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (auto* menu = qobject_cast<QMenu*>(top); menu && menu->isVisible()) return menu;
    }
    return nullptr;
  }

  // Waits `ms` on the client's clock (which follows real time) unless `broken` holds
  // first; true when it held out.
  bool holdsFor(Millis ms, const std::function<bool()>& broken) {
    const Millis until = Clock::current().monotonic() + ms;
    (void)waitUntil([&] { return broken() || Clock::current().monotonic() >= until; }, 2 * static_cast<int>(ms.count()));
    return !broken();
  }

  // The "Project actions" button on the row of the project `name` reads.
  QWidget* projectActions(const QString& name) const {
    for (QWidget* w = find(name); w; w = w->parentWidget()) {
      for (QWidget* button : w->findChildren<QWidget*>()) {
        if (button->accessibleName() == QStringLiteral("Project actions") && button->isVisible()) return button;
      }
    }
    return nullptr;
  }

  // Opens the menu of the project `name` reads, as a user does who clicks its
  // actions button again when the first click showed nothing; the open menu, or null.
  QMenu* openProjectMenu(const QString& name) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      QWidget* button = projectActions(name);
      if (!button) return nullptr;
      click(button);
      if (waitUntil([&] { return openMenu() != nullptr; }, 2000)) return openMenu();
    }
    return nullptr;
  }

  // A row of the open needs-you sheet whose name contains `part`.
  QWidget* inSheet(const QString& part) const {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      for (QWidget* sheet : top->findChildren<QWidget*>(QStringLiteral("needs-you-view"))) {
        if (!sheet->isVisible()) continue;
        for (QWidget* w : sheet->findChildren<QWidget*>())
          if (w->isVisible() && w->accessibleName().contains(part)) return w;
      }
    }
    return nullptr;
  }

  // A pane header on screen names `part` in its title rows.
  bool headersName(const QString& part) const {
    for (const QWidget* header : findAll(QStringLiteral("Select project or work item"))) {
      for (const QWidget* w : header->findChildren<QWidget*>())
        if (w->isVisible() && w->toolTip().contains(part)) return true;
    }
    return false;
  }

  // Drawn whole: shown, and not cut by any folding or scrolling parent.
  static bool shownInFull(const QWidget* w) {
    return w && w->isVisible() && !w->rect().isEmpty() && w->visibleRegion().boundingRect() == w->rect();
  }

  // The grid, reached from the Work tab as a user reaches it.
  bool openGrid() {
    if (!click(QStringLiteral("All panes"))) return false;
    return waitForWidget(QStringLiteral("demo")) != nullptr;
  }
};

TEST_F(GridJourney, TheGridHoldsStillWhileAMachineHasNotReported) {
  addAccountMachine(QStringLiteral("quartz"));
  // A second project of the demo machine, "notes".
  {
    const peers::TmuxServer& tmux = daemon().tmux();
    QStringList args{QStringLiteral("new-session"), QStringLiteral("-d"), QStringLiteral("-s"), QStringLiteral("notes"),
                     QStringLiteral("-c"), tmux.homePath(), QStringLiteral("--")};
    args << tmux.shellCommand();
    ASSERT_TRUE(tmux.run(args).ok);
  }
  // A third project, "build", whose program prints a line every second: its
  // project keeps changing what it shows (working, unread, its age).
  {
    const peers::TmuxServer& tmux = daemon().tmux();
    QStringList args{QStringLiteral("new-session"), QStringLiteral("-d"), QStringLiteral("-s"), QStringLiteral("build"),
                     QStringLiteral("-c"), tmux.homePath(), QStringLiteral("--")};
    args << tmux.shellCommand();
    ASSERT_TRUE(tmux.run(args).ok);
    ASSERT_TRUE(tmux.run({QStringLiteral("send-keys"), QStringLiteral("-t"), QStringLiteral("=build:"),
                          QStringLiteral("while :; do echo compiling; sleep 1; done"), QStringLiteral("Enter")})
                    .ok);
  }
  signIn();
  // The demo pane open on the canvas under the grid, as a user has it before
  // looking at all panes.
  ASSERT_TRUE(openDemoPane()) << "the demo pane did not open from its card";
  ASSERT_TRUE(openGrid()) << "the grid shows no demo project";
  // Its start settles: the account, the hub's snapshots, the first frames.
  (void)holdsFor(Millis(2000), [] { return false; });
  picture(QStringLiteral("grid"));

  // A tap on the project shows its work items in full within half a second: the row
  // of the demo pane reads its window, pane and id under its thumbnail.
  const QString demoRow = QStringLiteral("w0.p0 ") + demoPane();
  ASSERT_EQ(find(demoRow), nullptr) << "the project was open before the tap";
  ASSERT_TRUE(click(QStringLiteral("demo")));
  EXPECT_TRUE(waitUntil([&] { return shownInFull(find(demoRow)); }, 500)) << "the project's work items did not unfold";
  picture(QStringLiteral("unfolded"));

  // The menu of the project that keeps printing stays open ten seconds too.
  {
    QPointer<QMenu> printing = openProjectMenu(QStringLiteral("build"));
    ASSERT_FALSE(printing.isNull()) << "no menu on the build project";
    EXPECT_TRUE(holdsFor(Millis(10'000), [&] { return printing.isNull() || !printing->isVisible(); }))
        << "the menu of the printing project closed by itself";
    picture(QStringLiteral("printing-menu-held"));
    if (!printing.isNull()) printing->close();
  }
  // Its work done, the build project goes, so that what needs the user below is the
  // ledger pane alone.
  ASSERT_TRUE(daemon().tmux().run({QStringLiteral("kill-session"), QStringLiteral("-t"), QStringLiteral("=build")}).ok);
  ASSERT_TRUE(waitUntil([&] { return projectActions(QStringLiteral("build")) == nullptr; }))
      << "the grid still shows the build project";

  // The project's menu, opened, is still open ten seconds later; a slow click on
  // Rename (held as a hesitant hand holds it) renames the project it belongs to.
  QPointer<QMenu> menu = openProjectMenu(QStringLiteral("notes"));
  ASSERT_FALSE(menu.isNull()) << "no menu on the notes project";
  EXPECT_TRUE(holdsFor(Millis(10'000), [&] { return menu.isNull() || !menu->isVisible(); }))
      << "the project menu closed by itself";
  picture(QStringLiteral("menu-held"));
  ASSERT_FALSE(menu.isNull());
  QAction* rename = nullptr;
  for (QAction* action : menu->actions())
    if (action->text() == QStringLiteral("Rename")) rename = action;
  ASSERT_NE(rename, nullptr) << "the project menu offers no Rename";
  const QPoint at = menu->actionGeometry(rename).center();
  QTest::mousePress(menu, Qt::LeftButton, {}, at);
  EXPECT_TRUE(holdsFor(Millis(600), [&] { return menu.isNull() || !menu->isVisible(); }))
      << "the menu closed under the held button";
  if (!menu.isNull()) QTest::mouseRelease(menu, Qt::LeftButton, {}, at);
  ASSERT_NE(waitForWidget(QStringLiteral("Rename project")), nullptr) << "Rename opened no dialog";
  // The dialog's field holds the keyboard and the project's name.
  ASSERT_TRUE(waitUntil([&] {
    auto* field = qobject_cast<QLineEdit*>(keyboardFocus());
    return field && field->text() == QStringLiteral("notes");
  })) << "the rename field does not hold the keyboard and the project's name";
  press(Qt::Key_A, Qt::ControlModifier);
  type(QStringLiteral("ledger"));
  ASSERT_TRUE(click(QStringLiteral("Rename")));
  EXPECT_TRUE(waitUntil([&] {
    return daemon().tmux().run({QStringLiteral("list-sessions"), QStringLiteral("-F"), QStringLiteral("#{session_name}")})
        .out.split(QLatin1Char('\n'))
        .contains(QStringLiteral("ledger"));
  })) << "tmux has no session ledger";
  EXPECT_NE(waitForWidget(QStringLiteral("ledger")), nullptr) << "the grid does not show the renamed project";
  picture(QStringLiteral("renamed"));

  // A machine header opens the tiles view with the machine's panes as the panes in
  // view: the set the machine chose, which "All work" offers to leave.
  ASSERT_TRUE(click(QStringLiteral("tmux-demo")));
  EXPECT_NE(waitForWidget(QStringLiteral("Exit tiles")), nullptr) << "the tiles view did not open";
  EXPECT_NE(waitForWidget(QStringLiteral("All work")), nullptr) << "the tiles view does not hold the machine's panes";
  picture(QStringLiteral("tiles"));
  ASSERT_TRUE(click(QStringLiteral("Exit tiles")));
  ASSERT_TRUE(click(QStringLiteral("Back")));

  // A program that finishes in a pane the user has not looked at since needs them;
  // its row in the needs-you sheet opens that pane.
  ASSERT_TRUE(daemon().tmux().run({QStringLiteral("send-keys"), QStringLiteral("-t"), QStringLiteral("ledger"),
                                   QStringLiteral("sleep 3; echo ledger-done"), QStringLiteral("Enter")}).ok);
  ASSERT_NE(waitForWidget(QStringLiteral("Needs you (1)"), 3 * kStepMs), nullptr) << "the bell counts nothing";
  ASSERT_TRUE(click(QStringLiteral("Needs you (1)")));
  ASSERT_NE(waitForWidget(QStringLiteral("1 needs you")), nullptr) << "the sheet does not count the pane";
  picture(QStringLiteral("needs-you"));
  // Back at its prompt the pane may read as quiet already, its row then waiting
  // under the fold.
  QWidget* row = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    if ((row = inSheet(daemon().tmux().homePath())) != nullptr) return true;
    if (QWidget* quiet = find(QStringLiteral("Quiet · 1"))) click(quiet);
    return false;
  }))
      << "the sheet shows no row of the ledger pane";
  picture(QStringLiteral("needs-you-row"));
  click(row);
  EXPECT_TRUE(waitUntil([&] { return headersName(QStringLiteral("ledger")); })) << "the row opened no ledger pane";
  EXPECT_EQ(find(QStringLiteral("1 needs you")), nullptr) << "the sheet stayed open";
  picture(QStringLiteral("needs-you-opened"));
}

}  // namespace
}  // namespace wendrake::testing
