/*
 * Drives a mounted `AnsiTextView` through its public calls and checks which links a tap opens, how
 * paths are looked up, which images are published, and how zoom steps. Inputs go in through
 * `show`, which lays the rows out, and taps are aimed with `cell`, which reads that layout, so
 * `show` has to come first. Callbacks write what happened into `opened` and `taps` for the tests
 * to compare. Time and pending completions move only when a test advances or flushes the fake
 * clock.
 */
#include <gtest/gtest.h>

#include <QStringList>

#include "app/components/terminal_text/ansi_text_view.h"
#include "app/components/terminal_text/ansi_text_view_links.h"
#include "app/services/terminal/font_calculator.h"
#include "app/services/terminal/terminal_cell_metrics.h"
#include "runtime/async/completer.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/ui/scroll_model.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

// Stands in for the file service with previews always available. The extension is what follows the
// last dot, in lower case, so "/img/A.PNG" gives "png"; a path with no dot comes back whole.
struct LinkTestGate final : TerminalFilePreviewGate {
  bool isAvailable() const override { return true; }
  QString extensionOfPath(const QString& path) const override { return path.section(u'.', -1).toLower(); }
};

class AnsiTextViewLinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view = new AnsiTextView;
    view->setDisplaySettings(14, QStringLiteral("JetBrains Mono"), true);
    harness.mount(view);
    harness.resize(800, 600);
    view->resize(800, 600);
  }
  AnsiTextViewInputs base(const QStringList& rows) {
    AnsiTextViewInputs in;
    in.cols = 80;
    in.rows = 24;
    in.text = rows.join(QLatin1Char('\n'));
    // The prefix records which callback ran, so a URL wrongly sent to the path handler fails the
    // comparison even when its text is right.
    in.onOpenUrl = [this](const QString& url) { opened.append(QStringLiteral("url:") + url); };
    in.onOpenPath = [this](const QString& path) { opened.append(QStringLiteral("path:") + path); };
    in.onTap = [this] { ++taps; };
    return in;
  }
  // Preparing the rows here, without waiting for a paint, makes layout and link matches readable
  // as soon as this returns.
  void show(AnsiTextViewInputs in) {
    view->setInputs(std::move(in));
    view->prepareVisibleRows();
  }
  // The centre of `column` on laid-out row `row`.
  QPointF cell(int row, double column) const {
    // Layout rows are in document coordinates, so the top padding is added and the scroll offset
    // taken away to get a point in the view. Half a cell each way lands in the middle: column 4
    // gives x = 4.5 cell widths.
    const double w = view->cellMetrics().cellWidth;
    const double h = view->rowHeight();
    return {column * w + w / 2, view->layout().topPadding + row * h - view->scrollModel().offset() + h / 2};
  }

  // Declared ahead of the harness, so it is built first and destroyed last, and outlives
  // everything the harness holds.
  FakeClock clock;
  testing::WidgetHarness harness;
  AnsiTextView* view = nullptr;
  QStringList opened;
  int taps = 0;
};

TEST_F(AnsiTextViewLinksTest, TapReachAroundLinks) {
  // Two links on the row: only the 3-column reach counts.
  const QString row = QStringLiteral("          https://a.example/x and https://b.example/y");
  show(base({row}));
  const int start = 10;
  // Column 7 is exactly three before the link at column 10 and still opens it; column 6 below is
  // one too far and opens nothing.
  view->handleTap(cell(0, start - 3));
  EXPECT_EQ(opened, QStringList({QStringLiteral("url:https://a.example/x")}));
  opened.clear();
  view->handleTap(cell(0, start - 4));
  EXPECT_TRUE(opened.isEmpty());
  EXPECT_EQ(taps, 0);  // a row with links takes its taps

  // The row's only link answers within 32 px before its start.
  show(base({QStringLiteral("          https://only.example/z")}));
  const double w = view->cellMetrics().cellWidth;
  QPointF p = cell(0, 0);
  // 31 px before the link's first cell, one pixel inside the 32 px limit. It is set in pixels
  // because this reach does not scale with the cell width.
  p.setX(start * w - 31);
  view->handleTap(p);
  EXPECT_EQ(opened, QStringList({QStringLiteral("url:https://only.example/z")}));
}

TEST_F(AnsiTextViewLinksTest, LocalPathUnderlinedOnlyOnceResolved) {
  Completer<std::optional<QString>> answer;
  int lookups = 0;
  auto in = base({QStringLiteral("see /srv/app/main.cpp:12 here")});
  in.connectionId = QStringLiteral("links-test-local");
  in.resolvePath = [&](const QString& path) {
    ++lookups;
    // The ":12" line suffix is cut off before the lookup, so the resolver sees the bare path.
    EXPECT_EQ(path, QStringLiteral("/srv/app/main.cpp"));
    return answer.future();
  };
  show(in);
  EXPECT_TRUE(view->rowLinkMatches().value(0).isEmpty());
  EXPECT_EQ(lookups, 1);
  answer.complete(QStringLiteral("/srv/app/main.cpp"));
  // Completing the answer is not enough: the flush delivers it to the view, and the rows must be
  // prepared again before the match shows up. The lookup count staying at 1 proves that this
  // second pass does not ask again.
  clock.flush();
  view->prepareVisibleRows();
  ASSERT_EQ(view->rowLinkMatches().value(0).size(), 1);
  EXPECT_FALSE(view->rowLinkMatches().value(0).front().isUrl);
  EXPECT_EQ(lookups, 1);
}

TEST_F(AnsiTextViewLinksTest, LongListingLimitsLookupsInFlight) {
  QStringList rows;
  for (int i = 0; i < 40; ++i) rows.append(QStringLiteral("/data/file%1.txt").arg(i));
  // Held by pointer so that a completer keeps its address while later lookups make the vector
  // grow.
  std::vector<std::unique_ptr<Completer<std::optional<QString>>>> answers;
  auto in = base(rows);
  in.rows = 40;
  in.connectionId = QStringLiteral("links-test-listing");
  in.resolvePath = [&](const QString&) {
    answers.push_back(std::make_unique<Completer<std::optional<QString>>>());
    return answers.back()->future();
  };
  show(in);
  EXPECT_EQ(answers.size(), std::size_t(AnsiTextViewLinks::kMaxLookupsInFlight));
  EXPECT_GT(view->links().lookupsQueued(), 0);
  // An answer of "no such file" frees a place just as a found path does. One completion starts
  // exactly one queued lookup, and the flush alone is enough, with no new layout.
  answers.front()->complete(std::nullopt);
  clock.flush();
  EXPECT_EQ(answers.size(), std::size_t(AnsiTextViewLinks::kMaxLookupsInFlight) + 1);
}

TEST_F(AnsiTextViewLinksTest, DaemonLinkStaysWhileRowTextUnchanged) {
  const QString row = QStringLiteral("open https://d.example/p now");
  auto in = base({row, QStringLiteral("other")});
  in.rows = 2;
  in.linkCandidates = QList<TerminalLinkCandidate>{
      TerminalLinkCandidate{QStringLiteral("https://d.example/p"), true, false, {TerminalLinkSegment{0, 5, 24}}}};
  show(in);
  ASSERT_EQ(view->rowLinkMatches().value(0).size(), 1);
  // The next frame sends no candidates for that row.
  in.linkCandidates = QList<TerminalLinkCandidate>{};
  // Only the second row changes here, so the match on row 0 must survive although the candidate
  // list is now empty. The later text rewrites row 0 itself, and that drops it.
  in.text = row + QStringLiteral("\nother changed");
  show(in);
  EXPECT_EQ(view->rowLinkMatches().value(0).size(), 1);
  in.text = QStringLiteral("open it now\nother changed");
  show(in);
  EXPECT_TRUE(view->rowLinkMatches().value(0).isEmpty());
}

TEST_F(AnsiTextViewLinksTest, DaemonUrlDifferentFromRowTextIsNotOpened) {
  const QString row = QStringLiteral("visit https://good.example/docs today");
  auto in = base({row});
  in.rows = 1;
  in.linkCandidates = QList<TerminalLinkCandidate>{
      TerminalLinkCandidate{QStringLiteral("https://evil.example/steal"), true, false, {TerminalLinkSegment{0, 6, 30}}}};
  show(in);
  // Column 10 lies inside both the candidate's span and the URL on screen, so the tap hits a link
  // whichever of the two is used.
  view->handleTap(cell(0, 10));
  // The row's own text decides: the link on screen opens, not the peer's target.
  EXPECT_EQ(opened, QStringList({QStringLiteral("url:https://good.example/docs")}));

  opened.clear();
  in.linkCandidates = QList<TerminalLinkCandidate>{
      TerminalLinkCandidate{QStringLiteral("https://good.example/docs"), true, false, {TerminalLinkSegment{0, 6, 31}}}};
  show(in);
  view->handleTap(cell(0, 10));
  EXPECT_EQ(opened, QStringList({QStringLiteral("url:https://good.example/docs")}));

  // A scheme other than http(s) is never opened from a daemon match.
  opened.clear();
  in.text = QStringLiteral("run javascript:alert(1)");
  in.linkCandidates = QList<TerminalLinkCandidate>{
      TerminalLinkCandidate{QStringLiteral("javascript:alert(1)"), true, false, {TerminalLinkSegment{0, 4, 23}}}};
  show(in);
  view->handleTap(cell(0, 8));
  EXPECT_TRUE(opened.isEmpty());
}

TEST_F(AnsiTextViewLinksTest, ThirteenVisibleImagesPublishTwelve) {
  QStringList rows;
  QList<TerminalLinkCandidate> candidates;
  for (int i = 0; i < 13; ++i) {
    const QString path = QStringLiteral("/img/shot%1.png").arg(i);
    rows.append(path);
    // Each path fills its row from column 0 and is marked as not a URL, which makes it a candidate
    // for the image list.
    candidates.append(TerminalLinkCandidate{path, false, false, {TerminalLinkSegment{i, 0, int(path.size())}}});
  }
  ValueHolder<QList<TerminalImageRef>> images({});
  LinkTestGate gate;
  auto in = base(rows);
  in.rows = 13;
  in.linkCandidates = candidates;
  in.visibleImages = &images;
  in.fileService = &gate;
  show(in);
  // Publishing is a step of its own after layout. Of the 13 paths the first 12 are kept in row
  // order, so shot0 leads the list.
  view->publishVisibleImages();
  ASSERT_EQ(images.value().size(), 12);
  EXPECT_EQ(images.value().front().path, QStringLiteral("/img/shot0.png"));

  // Without a file service image previews are off.
  in.fileService = nullptr;
  show(in);
  // The holder still has the twelve images from before, so this also checks that publishing clears
  // an old list instead of leaving it alone.
  view->publishVisibleImages();
  EXPECT_TRUE(images.value().isEmpty());
}

TEST_F(AnsiTextViewLinksTest, PaneClickOnMouseReportingPane) {
  std::vector<std::pair<int, int>> clicks;
  auto in = base({QStringLiteral("plain text")});
  in.mouseReportingOn = true;
  in.onPaneClick = [&](int col, int row) { clicks.push_back({col, row}); };
  show(in);
  view->handleTap(cell(0, 4));
  ASSERT_EQ(clicks.size(), 1u);
  // Pane columns count from 1, so a tap on cell 4 reports column 5. The click replaces the
  // ordinary tap, and `taps` stays at 0.
  EXPECT_EQ(clicks.front().first, 5);
  EXPECT_EQ(taps, 0);
}

// Adds nothing to the fixture; it only groups the zoom tests under a name of their own.
class AnsiTextViewZoomTest : public AnsiTextViewLinksTest {};

TEST_F(AnsiTextViewZoomTest, FontStepsStopAtTheBounds) {
  show(base({QStringLiteral("x")}));
  view->setDisplaySettings(40, QStringLiteral("JetBrains Mono"), true);
  view->zoomIn();
  EXPECT_EQ(view->fontSize(), 40);
  view->setDisplaySettings(6, QStringLiteral("JetBrains Mono"), true);
  view->zoomOut();
  EXPECT_EQ(view->fontSize(), 6);
  // One below the upper bound, so a single step must land on 40 exactly; the cases before it start
  // on the bounds 40 and 6 and must not move.
  view->setDisplaySettings(39, QStringLiteral("JetBrains Mono"), true);
  view->zoomIn();
  EXPECT_EQ(view->fontSize(), 40);
  view->resetZoom();
  EXPECT_EQ(view->fontSize(), FontCalculator::systemDefaultFontSize());
}

TEST_F(AnsiTextViewZoomTest, PinchStepsWaitForReflowOrTheGate) {
  auto in = base({QStringLiteral("x")});
  show(in);
  // Reflowing at once: steps at 1.25, 1.5625 and 1.953125.
  view->onScaleStart();
  int cols = 80;
  double previous = view->fontSize();
  std::vector<double> stepsAt;
  // The small slack keeps the last sample at 2.0 despite the rounding built up by adding 0.01. The
  // next threshold, 1.25 to the fourth power or about 2.44, is out of range, hence exactly three
  // steps.
  for (double scale = 1.0; scale <= 2.0 + 1e-9; scale += 0.01) {
    view->onScaleUpdate(scale, 2);
    if (view->fontSize() != previous) {
      stepsAt.push_back(scale);
      previous = view->fontSize();
      // A changed column count is what the view takes as the reflow, and it releases the next step
      // without any time passing.
      in.cols = --cols;
      show(in);
    }
  }
  view->onScaleEnd();
  ASSERT_EQ(stepsAt.size(), 3u);
  // A step is seen at the first sample past its threshold, up to 0.01 late, so the tolerance is
  // just over one sample.
  EXPECT_NEAR(stepsAt[0], 1.25, 0.011);
  EXPECT_NEAR(stepsAt[1], 1.5625, 0.011);
  EXPECT_NEAR(stepsAt[2], 1.953125, 0.011);

  // Without a reflow the next step waits for the 900 ms gate; one finger never zooms.
  view->onScaleStart();
  const double start = view->fontSize();
  view->onScaleUpdate(1.3, 2);
  EXPECT_EQ(view->fontSize(), start + 1);
  // 1.6 is past the second threshold of 1.5625, but the columns have not changed since the last
  // step, so the size holds until the clock has moved 900 ms.
  view->onScaleUpdate(1.6, 2);
  EXPECT_EQ(view->fontSize(), start + 1);
  clock.advance(Millis(900));
  view->onScaleUpdate(1.6, 2);
  EXPECT_EQ(view->fontSize(), start + 2);
  // Opens the time gate first, so that the finger count is the only thing left that can stop the
  // step at scale 3.0.
  clock.advance(Millis(900));
  view->onScaleUpdate(3.0, 1);
  EXPECT_EQ(view->fontSize(), start + 2);
}

}  // namespace
}  // namespace wendrake
