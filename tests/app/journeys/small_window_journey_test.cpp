// Small windows: a user signs in and opens the demo pane in a small window. The client
// never asks the daemon for a size below a terminal's least (30 columns, 5 rows), the
// pane's tmux size follows what is asked, and a command typed right away runs. At the
// program's smallest window (640 x 480) the command's output shows in the pane at once;
// below it (600 x 400, where a bare X server lets the window go) the pane is still
// fitted and types.
#include <cstdlib>

#include <QWidget>

#include "app/components/terminal_text/ansi_text_view.h"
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
  int width;
  int height;
  bool outputShows;  // the pane's box holds a terminal's least rows
};

class SmallWindowJourney : public JourneyTest {
 protected:
  // The resize requests the daemon got so far, as "cols rows", split by whether they
  // reach the least size a terminal is fitted to.
  QStringList requests(bool undersized) {
    QStringList out;
    for (const peers::DaemonMessage& m : daemon().messagesOfType(QStringLiteral("Resize"))) {
      const qint64 cols = json::readInt(m.map, "cols").value_or(0);
      const qint64 rows = json::readInt(m.map, "rows").value_or(0);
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

  // The demo pane's size in tmux, as "cols rows".
  QString paneSize() {
    return daemon()
        .tmux()
        .run({QStringLiteral("display-message"), QStringLiteral("-p"), QStringLiteral("-t"), demoPane(),
              QStringLiteral("#{pane_width} #{pane_height}")})
        .out.trimmed();
  }

  // Opens the demo pane in a window of this size and types a command into it.
  void openAndType(const WindowCase& size) {
    window().resize(size.width, size.height);
    signIn();
    EXPECT_TRUE(openDemoPane()) << "the demo pane did not open from its card";
    picture(QStringLiteral("opened"));

    // Usable at once: typed right away, the command runs.
    type(QStringLiteral("echo small-window-ok"));
    press(Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return showsLine(capturePane(demoPane()), QStringLiteral("small-window-ok")); }, 5000))
        << capturePane(demoPane()).toStdString();

    // The pane's tmux size is one the client asked for, within a few seconds.
    EXPECT_TRUE(waitUntil([&] { return requests(false).contains(paneSize()); }, 5000))
        << "tmux has " << paneSize().toStdString() << ", the client asked for "
        << requests(false).join(QStringLiteral(", ")).toStdString();
    // And it is the size of the terminal that shows it: as wide as the view, within a
    // column (the view sits inside the slot's border).
    EXPECT_TRUE(waitUntil([&] { return std::abs(paneSize().section(u' ', 0, 0).toInt() - viewColumns()) <= 1; }, 5000))
        << "tmux has " << paneSize().toStdString() << ", the view is " << viewColumns() << " columns wide";
    if (size.outputShows) {
      EXPECT_TRUE(waitUntil([&] { return drawsLine(QStringLiteral("small-window-ok")); }, 5000))
          << "the pane does not show what ran";
  }
  picture(QStringLiteral("typed"));

  // A little longer in this window asks for no impossible size either.
  (void)waitUntil([] { return false; }, 2000);
  EXPECT_TRUE(requests(true).isEmpty()) << requests(true).size() << " resize requests below 30 x 5: "
                                        << requests(true).mid(0, 10).join(QStringLiteral(", ")).toStdString();
  }
};

TEST_F(SmallWindowJourney, AtTheSmallestWindowThePaneShowsWhatRanAtOnce) { openAndType({640, 480, true}); }

TEST_F(SmallWindowJourney, BelowTheSmallestWindowThePaneIsStillFittedAndTypes) { openAndType({600, 400, false}); }

}  // namespace
}  // namespace wendrake::testing
