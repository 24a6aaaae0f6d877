#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "app/components/terminal_text/ansi_text_view.h"
#include "runtime/ui/scroll_model.h"
#include "tests/app/services/diagnostics/diagnostics_fixture.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

QString anchorTestRows(int count, int from = 0) {
  QStringList rows;
  for (int i = from; i < from + count; ++i) rows.append(QStringLiteral("anchor row %1").arg(i));
  return rows.join(QLatin1Char('\n'));
}

// The scroll-anchor reports of a reader scrolled up while output arrives.
class AnsiTextViewAnchorTest : public testing::DiagnosticsFixture {
 protected:
  void SetUp() override {
    DiagnosticsFixture::SetUp();
    run(PhoneDiagnosticLog::instance().init());
    run(Telemetry::instance().init());
    harness = std::make_unique<testing::WidgetHarness>();
    view = new AnsiTextView;
    view->setDisplaySettings(14, QStringLiteral("JetBrains Mono"), true);
    harness->mount(view);
    harness->resize(800, 300);
    view->setFixedSize(800, 240);
    harness->settle();
  }
  void TearDown() override {
    harness.reset();
    DiagnosticsFixture::TearDown();
  }
  void show(const QString& text, const std::optional<QString>& history = std::nullopt) {
    AnsiTextViewInputs in;
    in.cols = 80;
    in.rows = 10;
    in.text = text;
    in.scrollbackHistory = history;
    in.paneKey = QStringLiteral("c:s:%1");
    view->setInputs(std::move(in));
    view->prepareVisibleRows();
  }
  void frames(int count) {
    for (int i = 0; i < count; ++i) {
      clock.advance(Millis(16));
      harness->settle();
    }
  }
  // The reader drags the list up by `pixels` and lets go.
  void readerScrollsUp(double pixels) {
    view->scrollModel().dragBy(-pixels);
    view->scrollModel().dragEnd();
  }
  // The anchor reports since the last call, oldest first.
  std::vector<ActivityEvent> reports() {
    std::vector<ActivityEvent> out;
    for (const ActivityEvent& event : ActivityLogService::instance().recent({.limit = 10000})) {
      if (event.ctx.contains("generation") && event.ctx.contains("scrollback_mode")) out.insert(out.begin(), event);
    }
    std::vector<ActivityEvent> fresh(out.begin() + std::min(seen, out.size()), out.end());
    seen = out.size();
    return fresh;
  }
  static std::string ctx(const ActivityEvent& e, const char* key) {
    return e.ctx.contains(key) && e.ctx[key].is_string() ? e.ctx[key].get<std::string>() : std::string("<none>");
  }

  std::unique_ptr<testing::WidgetHarness> harness;
  AnsiTextView* view = nullptr;
  std::size_t seen = 0;
};

TEST_F(AnsiTextViewAnchorTest, AMoveThatNoReaderMadeIsReportedEveryTime) {
  show(anchorTestRows(100));
  frames(2);
  readerScrollsUp(400);
  show(anchorTestRows(100));
  frames(2);  // the settle record takes the reader's position
  reports();

  // New output while the list stands where the reader left it: one "hold", no drift.
  show(anchorTestRows(101));
  frames(2);
  std::vector<ActivityEvent> got = reports();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].message, QStringLiteral("hold"));
  EXPECT_EQ(ctx(got[0], "strategy"), "unchanged");

  // 300 ms later another hold is not sent.
  clock.advance(Millis(300));
  show(anchorTestRows(102));
  frames(2);
  EXPECT_TRUE(reports().empty());

  // Something else moves the list by three rows without a reader's scroll: the drift is
  // reported at once, inside the 400 ms limit of the other reports.
  const double h = view->rowHeight();
  const double settled = view->scrollModel().offset();
  view->scrollModel().jumpTo(settled - 3 * h);
  show(anchorTestRows(103));
  got = reports();
  ASSERT_GE(got.size(), 1u);
  EXPECT_EQ(got[0].message, QStringLiteral("unexplained_move"));
  EXPECT_EQ(ctx(got[0], "expected_pixels"), std::to_string(std::lround(settled)));
  EXPECT_EQ(ctx(got[0], "actual_pixels"), std::to_string(std::lround(settled - 3 * h)));
  EXPECT_EQ(ctx(got[0], "drift_px"), std::to_string(std::lround(-3 * h)));
  EXPECT_EQ(ctx(got[0], "drift_rows"), "-3");
  EXPECT_EQ(ctx(got[0], "pane_id"), "c:s:%1");
  frames(2);

  // A reader's own scroll is explained.
  clock.advance(Millis(500));
  readerScrollsUp(2 * h);
  show(anchorTestRows(104));
  got = reports();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].message, QStringLiteral("hold"));
}

TEST_F(AnsiTextViewAnchorTest, RowsAddedAboveTheReaderKeepTheRowsOnScreen) {
  const QString screen = anchorTestRows(10, 100);
  show(screen, anchorTestRows(90, 10));
  frames(2);
  const double h = view->rowHeight();
  readerScrollsUp(40 * h);
  show(screen, anchorTestRows(90, 10));
  frames(2);
  reports();
  const double reading = view->scrollModel().offset();

  show(screen, anchorTestRows(93, 7));  // three history rows come in at the top
  std::vector<ActivityEvent> got = reports();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].message, QStringLiteral("correct"));
  EXPECT_EQ(ctx(got[0], "strategy"), "prepend");
  EXPECT_EQ(ctx(got[0], "row_delta"), "3");
  EXPECT_EQ(ctx(got[0], "hist_rows"), "90->93");
  EXPECT_DOUBLE_EQ(view->scrollModel().offset(), reading + 3 * h);
  frames(2);

  // With another row height in between the anchor cannot be carried over.
  clock.advance(Millis(500));
  view->setDisplaySettings(16, QStringLiteral("JetBrains Mono"), true);
  show(screen, anchorTestRows(96, 4));
  got = reports();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back().message, QStringLiteral("skip"));
  EXPECT_EQ(ctx(got.back(), "blocker"), "line_height_changed");
}

}  // namespace
}  // namespace wendrake
