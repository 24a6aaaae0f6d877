#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTest>

#include "app/components/terminal_text/ansi_scroll_input.h"
#include "app/components/terminal_text/ansi_text_selection.h"
#include "app/components/terminal_text/ansi_text_view.h"
#include "app/components/terminal_text/throttle_gauge_painter.h"
#include "app/services/terminal/terminal_cell_metrics.h"
#include "app/theme/design_colors.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/ui/scroll_model.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

TEST(AnsiTextSelectionTest, CutsTheSelectedCellsOutOfEachRow) {
  const QStringList rows = {QStringLiteral("alpha beta   "), QStringLiteral("\u4e2d\u6587 wide"),
                            QStringLiteral("gamma"), QString()};
  const auto rowText = [&rows](int row) { return rows.value(row); };
  struct Case {
    const char* name;
    AnsiTextSelectionPoint from;
    AnsiTextSelectionPoint to;
    QString text;
  };
  const Case cases[] = {
      {"inside one row", {0, 2}, {0, 7}, QStringLiteral("pha b")},
      {"dragged backwards", {0, 7}, {0, 2}, QStringLiteral("pha b")},
      {"trailing blanks dropped", {0, 6}, {0, 13}, QStringLiteral("beta")},
      {"across rows, middle row whole", {0, 6}, {2, 3}, QStringLiteral("beta\n\u4e2d\u6587 wide\ngam")},
      // A wide character comes whole when its first cell is in, and not at all when only its second is.
      {"wide character by its first cell", {1, 0}, {1, 1}, QStringLiteral("\u4e2d")},
      {"wide character by its second cell", {1, 1}, {1, 2}, QString()},
      {"wide characters then text", {1, 2}, {1, 9}, QStringLiteral("\u6587 wide")},
      {"an empty row keeps its line", {2, 0}, {3, 5}, QStringLiteral("gamma\n")},
      {"no cells", {2, 3}, {2, 3}, QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnsiTextSelection selection;
    selection.begin(c.from);
    selection.extend(c.to);
    EXPECT_EQ(selection.text(rowText), c.text);
    EXPECT_EQ(selection.hasSelection(), c.from != c.to);
  }

  AnsiTextSelection all;
  all.selectAll(3, 80);
  EXPECT_EQ(all.text(rowText), QStringLiteral("alpha beta\n\u4e2d\u6587 wide\ngamma"));
  EXPECT_EQ(all.columnsOnRow(1, 80), (std::pair{0, 80}));
  EXPECT_FALSE(all.columnsOnRow(3, 80).has_value());

  AnsiTextSelection word;
  word.selectWordAt(0, 7, rows[0]);
  EXPECT_EQ(word.text(rowText), QStringLiteral("beta"));
  word.selectWordAt(1, 1, rows[1]);  // the second cell of a wide character
  EXPECT_EQ(word.text(rowText), QStringLiteral("中文"));
  word.selectWordAt(0, 5, rows[0]);  // the blank between two words
  EXPECT_FALSE(word.hasSelection());
  word.selectWordAt(2, 30, rows[2]);  // past the text
  EXPECT_FALSE(word.hasSelection());
}

class AnsiTextViewGesturesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view = new AnsiTextView;
    view->setDisplaySettings(14, QStringLiteral("JetBrains Mono"), true);
    harness.mount(view);
    harness.resize(800, 480);
    view->setFixedSize(800, 480);
    harness.settle();
  }
  AnsiTextViewInputs base(const QString& text) {
    AnsiTextViewInputs in;
    in.cols = 80;
    in.rows = 24;
    in.text = text;
    in.onTap = [this] { ++taps; };
    return in;
  }
  void show(AnsiTextViewInputs in) {
    view->setInputs(std::move(in));
    view->prepareVisibleRows();
  }
  // The local point of cell boundary (column, row) of the laid-out rows, a little
  // below the row's top.
  QPointF cellPoint(int column, int row) const {
    const TerminalCellMetrics& m = view->cellMetrics();
    return QPointF(column * m.cellWidth, view->layout().topPadding + row * view->rowHeight() + 3 -
                                             view->scrollModel().offset());
  }
  QPointF cellCentre(int column, int row) const {
    return cellPoint(column, row) + QPointF(view->cellMetrics().cellWidth / 2, view->rowHeight() / 2 - 3);
  }
  void mouse(QEvent::Type type, QPointF local, Qt::MouseButtons buttons,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const QPointF global = local + QPointF(1000, 1000);
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, local, local, global, button, buttons, modifiers);
    QCoreApplication::sendEvent(view, &event);
  }
  void drag(QPointF from, QPointF to) {
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
    mouse(QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
    mouse(QEvent::MouseMove, to, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
  }
  void ticks(int count) {
    for (int i = 0; i < count; ++i) clock.advance(Millis(16));
  }

  FakeClock clock;
  testing::WidgetHarness harness;
  AnsiTextView* view = nullptr;
  int taps = 0;
};

TEST_F(AnsiTextViewGesturesTest, ScrollModeDragSelectsCellsAndCopyPutsTheirTextOnTheClipboard) {
  QStringList rows;
  for (int i = 0; i < 24; ++i) rows.append(QStringLiteral("row %1 text").arg(i, 2, 10, QLatin1Char('0')));
  AnsiTextViewInputs in = base(rows.join(QLatin1Char('\n')));
  in.mode = TerminalMode::scroll;
  show(in);
  QGuiApplication::clipboard()->setText(QStringLiteral("before"));

  drag(cellPoint(4, 2), cellPoint(6, 4));
  EXPECT_EQ(view->selectedText(), QStringLiteral("02 text\nrow 03 text\nrow 04"));
  // The selected cells are tinted with the accent colour; the rest keep the background.
  view->prepareVisibleRows();
  const QImage image = view->grab().toImage();
  QColor tint = DesignColors::primary();
  tint.setAlphaF(0.35f);
  const QColor background = in.backgroundColor;
  const auto blended = [&](int channel, int over) { return int(std::lround(channel * 0.35 + over * 0.65)); };
  const QColor inside = image.pixelColor(cellCentre(20, 3).toPoint());
  EXPECT_NEAR(inside.red(), blended(tint.red(), background.red()), 2);
  EXPECT_NEAR(inside.blue(), blended(tint.blue(), background.blue()), 2);
  const QColor outside = image.pixelColor(cellCentre(20, 5).toPoint());
  EXPECT_EQ(outside.rgb(), background.rgb());

  view->setFocus();
  QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("02 text\nrow 03 text\nrow 04"));

  // Shift extends from the same anchor; select all takes every row.
  mouse(QEvent::MouseButtonPress, cellPoint(4, 1), Qt::LeftButton, Qt::ShiftModifier);
  mouse(QEvent::MouseButtonRelease, cellPoint(4, 1), Qt::NoButton, Qt::ShiftModifier);
  EXPECT_EQ(view->selectedText(), QStringLiteral("01 text\nrow"));
  QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
  EXPECT_TRUE(view->selectedText().startsWith(QStringLiteral("row 00 text\nrow 01 text")));
  EXPECT_TRUE(view->selectedText().endsWith(QStringLiteral("row 23 text")));

  // A double click takes the word under the pointer.
  mouse(QEvent::MouseButtonPress, cellPoint(5, 7) + QPointF(2, 0), Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, cellPoint(5, 7) + QPointF(2, 0), Qt::NoButton);
  mouse(QEvent::MouseButtonDblClick, cellPoint(5, 7) + QPointF(2, 0), Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, cellPoint(5, 7) + QPointF(2, 0), Qt::NoButton);
  EXPECT_EQ(view->selectedText(), QStringLiteral("07"));

  // A click without a drag clears it, and the copy then leaves the clipboard alone.
  mouse(QEvent::MouseButtonPress, cellPoint(2, 2), Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, cellPoint(2, 2), Qt::NoButton);
  EXPECT_TRUE(view->selectedText().isEmpty());
  EXPECT_FALSE(view->copySelection());
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("02 text\nrow 03 text\nrow 04"));
  EXPECT_EQ(taps, 0);  // scroll mode has no tap handler of its own

  // Leaving scroll mode drops the selection; a drag in normal mode selects nothing.
  drag(cellPoint(0, 0), cellPoint(5, 0));
  EXPECT_FALSE(view->selectedText().isEmpty());
  in.mode = TerminalMode::normal;
  show(in);
  EXPECT_TRUE(view->selectedText().isEmpty());
  drag(cellPoint(0, 0), cellPoint(5, 3));
  EXPECT_TRUE(view->selectedText().isEmpty());
}

TEST_F(AnsiTextViewGesturesTest, ThrottleGaugeIsDrawnGreyThenBlueWithHaloAndChevron) {
  std::vector<int> remote;
  AnsiTextViewInputs in = base(QStringLiteral("$ "));
  in.onRemoteScroll = [&remote](int lines, int, int) { remote.push_back(lines); };
  show(in);
  ASSERT_EQ(view->scrollInput().gestureTarget(), AnsiScrollGestureTarget::remotePane);
  const QPointF anchor(200, 200);
  const auto pixel = [this](QPointF at) {
    view->prepareVisibleRows();
    return view->grab().toImage().pixelColor(at.toPoint());
  };
  const QColor background = in.backgroundColor;

  mouse(QEvent::MouseButtonPress, anchor, Qt::LeftButton);
  mouse(QEvent::MouseMove, anchor + QPointF(0, 5), Qt::LeftButton);
  EXPECT_FALSE(view->throttleGauge().has_value());
  EXPECT_EQ(pixel(anchor + QPointF(0, 5)).rgb(), background.rgb());

  // 8 px away: the grey gauge, its knob at the pointer's height above the press point.
  mouse(QEvent::MouseMove, anchor + QPointF(0, 8), Qt::LeftButton);
  ASSERT_TRUE(view->throttleGauge().has_value());
  // Beside the line to the pointer, inside the knob.
  const QColor grey = pixel(anchor + QPointF(3, 8));
  EXPECT_NEAR(grey.red(), std::lround(0x9E * 0.7 + background.red() * 0.3), 3);
  EXPECT_EQ(grey.red(), grey.green());

  // Resting 20 px below engages the throttle: blue knob, halo and chevron.
  mouse(QEvent::MouseMove, anchor + QPointF(0, 20), Qt::LeftButton);
  ticks(8);
  ASSERT_TRUE(view->throttleGauge()->engaged);
  const QPointF knob = anchor + QPointF(0, 20);
  const QColor active = QColor::fromRgba(ThrottleGaugePainter::kActiveColor);
  EXPECT_EQ(pixel(knob).rgb(), active.rgb());
  // The halo's radius is 20 / 6 + 9, about 12.3 px.
  const QColor inHalo = pixel(knob + QPointF(11, 0));
  const QColor pastHalo = pixel(knob + QPointF(14, 0));
  EXPECT_GT(inHalo.blue(), background.blue() + 10);
  EXPECT_EQ(pastHalo.rgb(), background.rgb());
  // The chevron's tip lies 14 px past the knob, away from the press point.
  EXPECT_GT(pixel(knob + QPointF(0, 13)).blue(), background.blue() + 60);

  // Back within the dead zone by small steps it stays engaged but turns grey.
  for (double y = 19; y >= 12; y -= 1) mouse(QEvent::MouseMove, anchor + QPointF(0, y), Qt::LeftButton);
  ASSERT_TRUE(view->throttleGauge()->engaged);
  EXPECT_TRUE(view->throttleGauge()->inDeadZone);
  const QColor back = pixel(anchor + QPointF(0, 12));
  EXPECT_EQ(back.red(), back.green());

  mouse(QEvent::MouseButtonRelease, anchor + QPointF(0, 12), Qt::NoButton);
  EXPECT_FALSE(view->throttleGauge().has_value());
  EXPECT_EQ(pixel(anchor + QPointF(0, 12)).rgb(), background.rgb());
}

TEST_F(AnsiTextViewGesturesTest, ANativelyScrolledListHasNoThrottle) {
  QStringList rows;
  for (int i = 0; i < 60; ++i) rows.append(QStringLiteral("line %1").arg(i));
  std::vector<int> remote;
  AnsiTextViewInputs in = base(rows.join(QLatin1Char('\n')));
  in.onRemoteScroll = [&remote](int lines, int, int) { remote.push_back(lines); };
  in.scrollbackHistory = QStringLiteral("older");
  in.preferRemotePaneScroll = false;
  show(in);
  ASSERT_EQ(view->scrollInput().gestureTarget(), AnsiScrollGestureTarget::local);
  view->scrollModel().jumpTo(view->scrollModel().maxExtent());
  const double bottom = view->scrollModel().offset();
  ASSERT_GT(bottom, 40);
  mouse(QEvent::MouseButtonPress, {200, 200}, Qt::LeftButton);
  mouse(QEvent::MouseMove, {200, 240}, Qt::LeftButton);
  ticks(30);
  EXPECT_FALSE(view->throttleGauge().has_value());
  mouse(QEvent::MouseButtonRelease, {200, 240}, Qt::NoButton);
  EXPECT_TRUE(remote.empty());
  EXPECT_DOUBLE_EQ(view->scrollModel().offset(), bottom - 40);  // the drag moved the list itself
}

class AnsiTextViewTouchTest : public AnsiTextViewGesturesTest {
 protected:
  void SetUp() override {
    AnsiTextViewGesturesTest::SetUp();
    // One device for the whole run: Qt keeps registered devices until exit.
    static QPointingDevice* const shared = QTest::createTouchDevice();
    device = shared;
  }
  QPoint at(QPointF p) const { return p.toPoint(); }
  QPointingDevice* device = nullptr;
};

TEST_F(AnsiTextViewTouchTest, OneFingerDragsScrollTheRemotePaneAndATouchTaps) {
  std::vector<int> remote;
  AnsiTextViewInputs in = base(QStringLiteral("$ "));
  in.onRemoteScroll = [&remote](int lines, int, int) { remote.push_back(lines); };
  show(in);
  const double h = view->rowHeight();

  // Down by three rows: toward older output, the first count at once.
  QTest::touchEvent(view, device).press(0, at({300, 100}));
  for (int step = 1; step <= 3; ++step) QTest::touchEvent(view, device).move(0, at({300, 100 + step * h}));
  QTest::touchEvent(view, device).release(0, at({300, 100 + 3 * h}));
  int sum = 0;
  for (int lines : remote) sum += lines;
  EXPECT_FALSE(remote.empty());
  EXPECT_EQ(remote.front(), 1);
  EXPECT_EQ(sum, 3);
  EXPECT_EQ(taps, 0);

  // A touch that does not travel is a tap.
  QTest::touchEvent(view, device).press(0, at({300, 100}));
  QTest::touchEvent(view, device).move(0, at({302, 101}));
  QTest::touchEvent(view, device).release(0, at({302, 101}));
  EXPECT_EQ(taps, 1);
}

TEST_F(AnsiTextViewTouchTest, TwoFingersPinchInStepsAndNeverScroll) {
  std::vector<int> remote;
  AnsiTextViewInputs in = base(QStringLiteral("$ "));
  in.onRemoteScroll = [&remote](int lines, int, int) { remote.push_back(lines); };
  in.pinchZoomEnabled = true;
  show(in);
  const double start = view->fontSize();

  // Fingers 100 px apart, spread along the vertical axis (which a one-finger drag scrolls).
  QTest::touchEvent(view, device).press(0, at({300, 150}));
  QTest::touchEvent(view, device).stationary(0).press(1, at({300, 250}));
  auto spread = [&](double distance) {
    QTest::touchEvent(view, device).move(0, at({300, 200 - distance / 2})).move(1, at({300, 200 + distance / 2}));
  };
  spread(120);  // 1.2: no step yet
  EXPECT_DOUBLE_EQ(view->fontSize(), start);
  spread(126);  // 1.26: one step, the gate is armed
  EXPECT_DOUBLE_EQ(view->fontSize(), start + 1);
  EXPECT_TRUE(view->zoomGateArmed());
  spread(160);  // 1.6 passes 1.5625, but the pane has not reflowed
  EXPECT_DOUBLE_EQ(view->fontSize(), start + 1);
  clock.advance(Millis(900));  // the gate opens without a reflow
  spread(161);
  EXPECT_DOUBLE_EQ(view->fontSize(), start + 2);
  QTest::touchEvent(view, device).release(0, at({300, 120})).release(1, at({300, 280}));
  EXPECT_FALSE(view->zoomGateArmed());
  EXPECT_TRUE(remote.empty());
  EXPECT_EQ(taps, 0);

  // Without the zoom layer (scroll mode) two fingers change nothing.
  in.mode = TerminalMode::scroll;
  show(in);
  QTest::touchEvent(view, device).press(0, at({300, 150}));
  QTest::touchEvent(view, device).stationary(0).press(1, at({300, 250}));
  QTest::touchEvent(view, device).stationary(0).move(1, at({300, 400}));
  QTest::touchEvent(view, device).release(0, at({300, 150})).release(1, at({300, 400}));
  EXPECT_DOUBLE_EQ(view->fontSize(), start + 2);
}

}  // namespace
}  // namespace wendrake
