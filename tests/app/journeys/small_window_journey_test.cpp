// Small windows: a user starts the client in a small window, signs in and opens the
// demo pane. Nothing is ever laid out larger first. The client never asks the daemon
// for a size below a terminal's least (30 columns, 5 rows); the pane's own screen
// leases it at the size of its view and tmux takes that size; a command typed right
// away runs. At the program's smallest window (640 x 480) the command's output shows
// in the pane at once, and the card that introduces the project's plugins leaves the
// row the user types on uncovered; below it (600 x 400, where a bare X server lets the
// window go) the pane is still fitted and types.
#include <cstdlib>

#include <QWidget>

#include "app/components/terminal_text/ansi_text_view.h"
#include "runtime/ui/scroll_model.h"
#include "app/models/app_settings.h"
#include "app/providers/settings_provider.h"
#include "app/services/terminal/terminal_cell_metrics.h"
#include "runtime/providers/provider_container.h"
#include "runtime/json/json.h"
#include "tests/app/journeys/journey_fixture.h"
#include "tests/peers/test_daemon.h"
#include "tests/peers/tmux_server.h"
#include "tests/peers/tmux_test_daemon.h"

namespace wendrake::testing {
namespace {

struct WindowCase {
  const char* name;
  QSize size;
  bool outputShows;  // the pane's box holds a terminal's least rows
};
void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }

class SmallWindowJourney : public JourneyTest, public ::testing::WithParamInterface<WindowCase> {
 protected:
  // The window is this small from its first show on.
  SmallWindowJourney() { startSize_ = GetParam().size; }

  // The resize requests the daemon got so far, as "cols rows", split by whether they
  // reach the least size a terminal is fitted to; `leased`: only the leases the
  // pane's screen asks for (a tile's own connection asks in place).
  QStringList requests(bool undersized, bool leased = false) {
    QStringList out;
    for (const peers::DaemonMessage& m : daemon().messagesOfType(QStringLiteral("Resize"))) {
      const qint64 cols = json::readInt(m.map, "cols").value_or(0);
      const qint64 rows = json::readInt(m.map, "rows").value_or(0);
      if (leased && json::readQString(m.map, "mode") != QStringLiteral("projection-lease")) continue;
      if ((cols < 30 || rows < 5) == undersized) out << QStringLiteral("%1 %2").arg(cols).arg(rows);
    }
    return out;
  }

  // The pane's terminal view (the home shows no other).
  const AnsiTextView* paneView() {
    for (QWidget* w : window().findChildren<QWidget*>()) {
      const auto* view = dynamic_cast<const AnsiTextView*>(w);
      if (view && view->isVisible() && view->height() > 0) return view;
    }
    return nullptr;
  }

  // The columns of the terminal font that the pane's view is wide.
  int viewColumns() {
    const AnsiTextView* view = paneView();
    const AppSettings& settings = container().state(settingsProvider);
    const double cell = TerminalCellMetrics::of(settings.fontFamily, settings.fontSize).cellWidth;
    return view && cell > 0 ? int(view->width() / cell) : 0;
  }

  // Whether the pane's view draws a row that is exactly `line` in view.
  bool drawsLine(const QString& line) {
    if (const AnsiTextView* view = paneView()) {
      const QStringList rows = view->inputs().text.split(QLatin1Char('\n'));
      const auto [first, last] = view->visibleRowRange();
      return rows.mid(first, last - first).contains(line);
    }
    return false;
  }

  // Where in the window the view draws the row the cursor is on (where a user types).
  QRect cursorRowOnScreen() {
    auto* view = const_cast<AnsiTextView*>(paneView());
    if (!view) return {};
    const AnsiTextViewLayout& layout = view->layout();
    const double top = layout.topPadding + layout.cursorRow * view->rowHeight() - view->scrollModel().offset();
    return QRect(view->mapTo(&window(), QPoint(0, int(top))), QSize(view->width(), int(std::ceil(view->rowHeight()))));
  }

  // Where in the window the card named `title` is (its largest widget of that name).
  QRect cardOnScreen(const QString& title) {
    QRect out;
    for (QWidget* w : findAll(title)) {
      const QRect at(w->mapTo(&window(), QPoint(0, 0)), w->size());
      if (at.width() * at.height() > out.width() * out.height()) out = at;
    }
    return out;
  }

  // The demo pane's size in tmux, as "cols rows".
  QString paneSize() {
    return daemon()
        .tmux()
        .run({QStringLiteral("display-message"), QStringLiteral("-p"), QStringLiteral("-t"), demoPane(),
              QStringLiteral("#{pane_width} #{pane_height}")})
        .out.trimmed();
  }
};

TEST_P(SmallWindowJourney, ThePaneIsFittedAndTypes) {
  const WindowCase& size = GetParam();
  ASSERT_EQ(window().size(), size.size);
  signIn();
  ASSERT_TRUE(openDemoPane()) << "the demo pane did not open from its card";
  picture(QStringLiteral("opened"));

  // Usable at once: typed right away, the command runs.
  type(QStringLiteral("echo small-window-ok"));
  press(Qt::Key_Return);
  EXPECT_TRUE(waitUntil([&] { return showsLine(capturePane(demoPane()), QStringLiteral("small-window-ok")); }, 5000))
      << capturePane(demoPane()).toStdString();

  // The pane's screen leases the pane, and tmux has the size it asked for, within a
  // few seconds.
  EXPECT_TRUE(waitUntil([&] { return requests(false, true).contains(paneSize()); }, 5000))
      << "tmux has " << paneSize().toStdString() << ", the screen leased "
      << requests(false, true).join(QStringLiteral(", ")).toStdString() << " (all asks: "
      << requests(false).join(QStringLiteral(", ")).toStdString() << ")";
  // And it is the size of the terminal that shows it: as wide as the view, within a
  // column (the view sits inside the slot's border).
  EXPECT_TRUE(waitUntil([&] { return std::abs(paneSize().section(u' ', 0, 0).toInt() - viewColumns()) <= 1; }, 5000))
      << "tmux has " << paneSize().toStdString() << ", the view is " << viewColumns() << " columns wide";
  if (size.outputShows) {
    EXPECT_TRUE(waitUntil([&] { return drawsLine(QStringLiteral("small-window-ok")); }, 5000))
        << "the pane does not show what ran";
    // The plugins' card shows, and not over the row the user types on.
    const QString card = QStringLiteral("Project controls are available");
    EXPECT_TRUE(waitForWidget(card)) << "the plugins' card never showed";
    EXPECT_TRUE(waitUntil([&] { return !cardOnScreen(card).intersects(cursorRowOnScreen()); }, 3000))
        << "the card at y " << cardOnScreen(card).top() << ".." << cardOnScreen(card).bottom()
        << " covers the cursor's row at y " << cursorRowOnScreen().top() << ".." << cursorRowOnScreen().bottom();
  }
  picture(QStringLiteral("typed"));

  // A little longer in this window asks for no impossible size either.
  (void)waitUntil([] { return false; }, 2000);
  EXPECT_TRUE(requests(true).isEmpty()) << requests(true).size() << " resize requests below 30 x 5: "
                                        << requests(true).mid(0, 10).join(QStringLiteral(", ")).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Windows, SmallWindowJourney,
                         ::testing::Values(WindowCase{"AtTheSmallestWindow", QSize(640, 480), true},
                                           WindowCase{"BelowTheSmallestWindow", QSize(600, 400), false}),
                         [](const ::testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wendrake::testing
