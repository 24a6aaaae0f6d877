// The pane a row names is the pane that opens. The demo project gets a second window
// with a pane of its own; the user unfolds the project in the grid and presses the
// row of the window-1 pane: that pane opens (its screen and its header), and what is
// typed then runs there. A needs-you row of another project opens that project's
// pane under a header that names it.
#include <QApplication>
#include <QWidget>

#include "app/components/terminal_text/ansi_text_view.h"
#include "app/main/my_app.h"
#include "tests/app/journeys/journey_fixture.h"
#include "tests/peers/tmux_server.h"
#include "tests/peers/tmux_test_daemon.h"

namespace wendrake::testing {
namespace {

class PaneRowsJourney : public JourneyTest {
 protected:
  // A second window of the demo project, working in the tmux home; its pane id.
  QString secondDemoWindow() {
    const peers::TmuxServer& tmux = daemon().tmux();
    QStringList args{QStringLiteral("new-window"), QStringLiteral("-d"), QStringLiteral("-P"), QStringLiteral("-F"),
                     QStringLiteral("#{pane_id}"), QStringLiteral("-t"), daemon().sessionName() + u':',
                     QStringLiteral("-c"), tmux.homePath(), QStringLiteral("--")};
    args << tmux.shellCommand();
    const peers::TmuxCall call = tmux.run(args);
    return call.ok ? call.out.trimmed() : QString();
  }

  bool run(const QString& pane, const QString& command) {
    return daemon().tmux().run({QStringLiteral("send-keys"), QStringLiteral("-t"), pane, command,
                                QStringLiteral("Enter")}).ok;
  }

  // The rows a terminal view draws in view.
  static QString drawnRows(const AnsiTextView* view) {
    const QStringList rows = view->inputs().text.split(QLatin1Char('\n'));
    const auto [first, last] = view->visibleRowRange();
    return rows.mid(first, last - first).join(QLatin1Char('\n'));
  }

  // What the visible terminal views draw, joined.
  QString drawn() {
    QString out;
    for (QWidget* w : window().findChildren<QWidget*>()) {
      auto* view = dynamic_cast<AnsiTextView*>(w);
      if (view && view->isVisible() && view->width() > 0 && view->height() > 0) out += drawnRows(view) + u'\n';
    }
    return out;
  }

  // The title rows of the pane headers on screen.
  QString headerTitles() const {
    QString out;
    for (const QWidget* header : findAll(QStringLiteral("Select project or work item"))) out += titlesOf(header);
    return out;
  }

  static QString titlesOf(const QWidget* header) {
    QString out;
    for (const QWidget* w : header->findChildren<QWidget*>())
      if (w->isVisible() && !w->toolTip().isEmpty()) out += w->toolTip() + u'\n';
    return out;
  }

  // The title rows of the header of the pane screen that draws `mark`.
  QString headerOverPaneDrawing(const QString& mark) {
    for (QWidget* w : window().findChildren<QWidget*>()) {
      auto* view = dynamic_cast<AnsiTextView*>(w);
      if (!view || !view->isVisible() || !drawnRows(view).contains(mark)) continue;
      QWidget* screen = view;
      while (screen && screen->objectName() != QStringLiteral("terminal-screen")) screen = screen->parentWidget();
      if (!screen) continue;
      QString out;
      for (QWidget* header : screen->findChildren<QWidget*>())
        if (header->isVisible() && header->accessibleName() == QStringLiteral("Select project or work item"))
          out += titlesOf(header);
      return out;
    }
    return QString();
  }
};

TEST_F(PaneRowsJourney, TheWindowOneRowOfAProjectOpensTheWindowOnePane) {
  const QString second = secondDemoWindow();
  ASSERT_FALSE(second.isEmpty()) << "tmux made no second window";
  ASSERT_TRUE(run(demoPane(), QStringLiteral("echo window-zero-mark")));
  ASSERT_TRUE(run(second, QStringLiteral("echo window-one-mark")));

  signIn();
  ASSERT_TRUE(click(QStringLiteral("All panes")));
  ASSERT_TRUE(click(QStringLiteral("demo")));
  const QString row = QStringLiteral("w1.p0 ") + second;
  ASSERT_NE(waitForWidget(row), nullptr) << "the unfolded project shows no row " << row.toStdString();
  picture(QStringLiteral("unfolded"));
  ASSERT_TRUE(click(row));

  // The pane of window 1 is shown, not the one of window 0.
  EXPECT_TRUE(waitUntil([&] {
    const QString shown = drawn();
    return shown.contains(QStringLiteral("window-one-mark")) && !shown.contains(QStringLiteral("window-zero-mark"));
  })) << "the row of window 1 opened another pane; the screen draws:\n"
      << drawn().toStdString();
  picture(QStringLiteral("opened"));

  // Keys go to the window-1 pane, and only there.
  type(QStringLiteral("echo typed-into-window-one"));
  press(Qt::Key_Return);
  EXPECT_TRUE(waitUntil([&] { return showsLine(capturePane(second), QStringLiteral("typed-into-window-one")); }))
      << "the window-1 pane has:\n"
      << capturePane(second).toStdString();
  EXPECT_FALSE(capturePane(demoPane()).contains(QStringLiteral("typed-into-window-one")))
      << "typed into the window-1 pane, it ran in the window-0 pane";
  picture(QStringLiteral("typed"));
}

TEST_F(PaneRowsJourney, ANeedsYouRowOpensItsPaneUnderAHeaderThatNamesItsProject) {
  // A second project, "notes", whose pane the user looks at first.
  {
    const peers::TmuxServer& tmux = daemon().tmux();
    QStringList args{QStringLiteral("new-session"), QStringLiteral("-d"), QStringLiteral("-s"), QStringLiteral("notes"),
                     QStringLiteral("-c"), tmux.homePath(), QStringLiteral("--")};
    args << tmux.shellCommand();
    ASSERT_TRUE(tmux.run(args).ok);
  }
  signIn();
  ASSERT_TRUE(click(QStringLiteral("All panes")));
  ASSERT_TRUE(click(QStringLiteral("notes")));
  const QString notesPane =
      daemon().tmux().run({QStringLiteral("display-message"), QStringLiteral("-p"), QStringLiteral("-t"),
                           QStringLiteral("=notes:"), QStringLiteral("#{pane_id}")}).out.trimmed();
  ASSERT_TRUE(click(QStringLiteral("w0.p0 ") + notesPane));
  ASSERT_TRUE(waitUntil([&] { return headerTitles().contains(QStringLiteral("notes @ ")); }))
      << "the notes pane did not open; headers read:\n"
      << headerTitles().toStdString();

  // A program that finishes in the demo pane, which the user has not looked at: its
  // row in the needs-you sheet opens it.
  ASSERT_TRUE(run(demoPane(), QStringLiteral("sleep 3; echo demo-finished")));
  ASSERT_NE(waitForWidget(QStringLiteral("Needs you (1)"), 3 * kStepMs), nullptr) << "the bell counts nothing";
  ASSERT_TRUE(click(QStringLiteral("Needs you (1)")));
  QWidget* row = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      for (QWidget* sheet : top->findChildren<QWidget*>(QStringLiteral("needs-you-view"))) {
        if (!sheet->isVisible()) continue;
        for (QWidget* w : sheet->findChildren<QWidget*>())
          if (w->isVisible() && w->accessibleName().contains(daemon().tmux().homePath())) row = w;
      }
    }
    if (row) return true;
    if (QWidget* quiet = find(QStringLiteral("Quiet · 1"))) click(quiet);
    return false;
  })) << "the sheet shows no row of the demo pane";
  click(row);

  // The demo pane is shown, and the header over it names its project.
  EXPECT_TRUE(waitUntil([&] { return drawn().contains(QStringLiteral("demo-finished")); }))
      << "the row did not open the demo pane; the screen draws:\n"
      << drawn().toStdString();
  EXPECT_TRUE(waitUntil([&] {
    const QString titles = headerOverPaneDrawing(QStringLiteral("demo-finished"));
    return titles.contains(QStringLiteral("demo @ ")) && !titles.contains(QStringLiteral("notes @ "));
  })) << "over the demo pane the header reads:\n"
      << headerOverPaneDrawing(QStringLiteral("demo-finished")).toStdString();
  picture(QStringLiteral("needs-you-opened"));
}

}  // namespace
}  // namespace wendrake::testing
