// The wall of tiles over two panes of one machine: from the pane grid's Tiles view the
// user puts both panes on the wall. Each tile shows its own pane's output, and what is
// typed into a tile runs in that pane, and only there. Where the wall holds one tile,
// the second pane piles on the first, and the pile brings either to the front.
#include <algorithm>

#include <QApplication>
#include <QLabel>
#include <QWidget>

#include "app/components/terminal_text/ansi_text_view.h"
#include "app/main/my_app.h"
#include "tests/app/journeys/journey_fixture.h"
#include "tests/peers/tmux_server.h"
#include "tests/peers/tmux_test_daemon.h"

namespace wendrake::testing {
namespace {

class WallTilesJourney : public JourneyTest {
 protected:
  // The rows a terminal view draws in view.
  static QString drawnRows(const AnsiTextView* view) {
    const QStringList rows = view->inputs().text.split(QLatin1Char('\n'));
    const auto [first, last] = view->visibleRowRange();
    return rows.mid(first, last - first).join(QLatin1Char('\n'));
  }

  // The visible terminal views of the main window (they have no meta-object of
  // their own, so they are told apart by a cast).
  QList<AnsiTextView*> terminalViews() {
    QList<AnsiTextView*> out;
    for (QWidget* w : window().findChildren<QWidget*>()) {
      auto* view = dynamic_cast<AnsiTextView*>(w);
      if (view && view->isVisible() && view->width() > 0 && view->height() > 0) out << view;
    }
    return out;
  }

  // The one view on the wall that draws `mine` and not `other`.
  AnsiTextView* viewShowing(const QString& mine, const QString& other) {
    AnsiTextView* found = nullptr;
    for (AnsiTextView* view : terminalViews()) {
      const QString rows = drawnRows(view);
      if (rows.contains(mine) && !rows.contains(other)) found = view;
    }
    return found;
  }

  // What each visible terminal view draws, for a failure message.
  QString drawnByEach() {
    QString out;
    for (AnsiTextView* view : terminalViews()) out += drawnRows(view).trimmed() + QStringLiteral("\n--\n");
    return out;
  }

  // The view that holds the keyboard, or null.
  AnsiTextView* focusedView() const {
    for (QWidget* w = keyboardFocus(); w; w = w->parentWidget()) {
      if (auto* view = dynamic_cast<AnsiTextView*>(w)) return view;
    }
    return nullptr;
  }

  bool run(const QString& pane, const QString& command) {
    const peers::TmuxCall call = daemon().tmux().run({QStringLiteral("send-keys"), QStringLiteral("-t"), pane, command,
                                                      QStringLiteral("Enter")});
    return call.ok;
  }

  // The visible widgets named `name` (a sheet's parts have no text of their own).
  static QList<QWidget*> named(const QString& name) {
    QList<QWidget*> out;
    for (QWidget* w : QApplication::allWidgets())
      if (w->objectName() == name && w->isVisible()) out << w;
    return out;
  }

  // The texts of the pile sheet's labels named `name`, in order.
  static QStringList pileRowTexts(const char* name) {
    QStringList out;
    for (QWidget* sheet : named(QStringLiteral("pile-fanout-sheet"))) {
      for (QLabel* label : sheet->findChildren<QLabel*>(QString::fromLatin1(name)))
        if (label->isVisible()) out << label->text();
    }
    return out;
  }

  // What the wall's visible terminal views draw, together.
  QString wallShows() {
    QString out;
    for (AnsiTextView* view : terminalViews()) out += drawnRows(view) + u'\n';
    return out;
  }
};

TEST_F(WallTilesJourney, EachTileOfTwoPanesOfOneMachineShowsAndTypesIntoItsOwnPane) {
  // A second pane beside the demo pane, in a folder of its own.
  const QString second = splitDemoPane(QStringLiteral("wall-work"));
  ASSERT_FALSE(second.isEmpty()) << "tmux made no second pane";

  signIn();
  // A window wide enough for two tiles side by side (at 1280 px the wall holds one, and
  // the second pane lies on the first).
  window().resize(1920, 1000);
  ASSERT_TRUE(click(QStringLiteral("All panes")));
  ASSERT_TRUE(click(QStringLiteral("Tiles view")));
  ASSERT_TRUE(addToWall(demoPane()));
  ASSERT_TRUE(addToWall(second));

  // Each pane says something of its own.
  const QStringList panes{demoPane(), second};
  QStringList marks;
  for (const QString& pane : panes) {
    const QString mark = QStringLiteral("tile-is-live-") + QString(pane).remove(QLatin1Char('%'));
    marks << mark;
    ASSERT_TRUE(run(pane, QStringLiteral("echo ") + mark));
  }

  // A click into the tile of pane `i`, then a command typed: it runs there, only there,
  // and the tile shows it.
  const auto typeInto = [&](int i) {
    const QString mine = panes[i];
    const QString other = panes[1 - i];
    AnsiTextView* tile = viewShowing(marks[i], marks[1 - i]);
    ASSERT_NE(tile, nullptr) << "no tile shows " << mine.toStdString();
    click(tile);
    ASSERT_TRUE(waitUntil([&] {
      AnsiTextView* focused = focusedView();
      return focused && drawnRows(focused).contains(marks[i]) && !drawnRows(focused).contains(marks[1 - i]);
    })) << "the keyboard is not in the tile of " << mine.toStdString();
    const QString word = QStringLiteral("typed-into-") + QString(mine).remove(QLatin1Char('%'));
    type(QStringLiteral("echo ") + word);
    press(Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return showsLine(capturePane(mine), word); }))
        << "typed into the tile of " << mine.toStdString() << ", it has:\n"
        << capturePane(mine).toStdString();
    EXPECT_FALSE(capturePane(other).contains(word)) << "typed into the tile of " << mine.toStdString()
                                                    << ", it ran in " << other.toStdString() << ":\n"
                                                    << capturePane(other).toStdString();
    EXPECT_TRUE(waitUntil([&] {
      AnsiTextView* shown = viewShowing(marks[i], marks[1 - i]);
      return shown && drawnRows(shown).contains(word);
    })) << "the tile of " << mine.toStdString() << " does not show what ran there";
  };

  // Two tiles side by side, and none draws the other pane's words: the tile of the first
  // pane shows them, the focused one (the second pane) never shows the first's.
  EXPECT_TRUE(waitUntil([&] {
    const QList<AnsiTextView*> views = terminalViews();
    const bool mixed = std::any_of(views.begin(), views.end(), [&](const AnsiTextView* v) {
      return drawnRows(v).contains(marks[0]) && drawnRows(v).contains(marks[1]);
    });
    return views.size() >= 2 && !mixed && viewShowing(marks[0], marks[1]) != nullptr &&
           std::count_if(views.begin(), views.end(),
                         [&](const AnsiTextView* v) { return !drawnRows(v).contains(marks[0]); }) >= 1;
  })) << "the two tiles do not each show their own pane; they draw:\n"
      << drawnByEach().toStdString() << "tmux has:\n"
      << capturePane(panes[0]).trimmed().toStdString() << "\n--\n"
      << capturePane(panes[1]).trimmed().toStdString();
  picture(QStringLiteral("two-tiles"));
  typeInto(0);
  typeInto(1);
  picture(QStringLiteral("typed"));
}

// At a width that holds one tile, the second pane lies on the first. The pile badge
// lists both panes with their machine's name, and choosing the buried pane brings it
// to the front of the wall.
TEST_F(WallTilesJourney, ChoosingABuriedPaneFromThePileBringsItToTheFront) {
  const QString second = splitDemoPane(QStringLiteral("pile-work"));
  ASSERT_FALSE(second.isEmpty()) << "tmux made no second pane";
  const QString firstMark = QStringLiteral("pile-first-pane");
  const QString secondMark = QStringLiteral("pile-second-pane");
  ASSERT_TRUE(run(demoPane(), QStringLiteral("echo ") + firstMark));
  ASSERT_TRUE(run(second, QStringLiteral("echo ") + secondMark));

  signIn();
  ASSERT_TRUE(click(QStringLiteral("All panes")));
  ASSERT_TRUE(click(QStringLiteral("Tiles view")));
  ASSERT_TRUE(addToWall(demoPane()));
  ASSERT_TRUE(addToWall(second));
  ASSERT_TRUE(waitUntil([&] { return wallShows().contains(secondMark); })) << "the wall does not show the pane on top";

  QWidget* badge = waitForWidget(QStringLiteral("+1"));
  ASSERT_NE(badge, nullptr) << "no pile badge on the tile";
  click(badge);
  ASSERT_TRUE(waitUntil([&] { return pileRowTexts("pile-row-title").size() == 2; })) << "the pile lists no two panes";
  picture(QStringLiteral("pile-sheet"));
  for (const QString& subtitle : pileRowTexts("pile-row-subtitle")) {
    EXPECT_FALSE(subtitle.contains(QStringLiteral("account-machine-")))
        << "a pile row names the machine by its raw id: " << subtitle.toStdString();
  }

  // The second row is the buried pane, the demo pane.
  const QList<QWidget*> rows = named(QStringLiteral("pile-row-1"));
  ASSERT_EQ(rows.size(), 1);
  click(rows.first());
  EXPECT_TRUE(waitUntil([&] { return named(QStringLiteral("pile-fanout-sheet")).isEmpty(); })) << "the sheet stays";
  EXPECT_TRUE(waitUntil([&] {
    const QString shown = wallShows();
    return shown.contains(firstMark) && !shown.contains(secondMark);
  })) << "the chosen pane did not come to the front; the wall draws:\n"
      << wallShows().toStdString();
  picture(QStringLiteral("surfaced"));
}

}  // namespace
}  // namespace wendrake::testing
