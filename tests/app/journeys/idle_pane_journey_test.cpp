// A pane left open and untouched: while nothing in the pane changes, its terminal
// lays out nothing again and draws no more than the cursor's cell, whatever the
// fleet, the hub's heartbeat and the link's latency publish meanwhile (the screen
// passes its inputs on every rebuild), nor for what the canvas behind it repaints.
#include <QApplication>
#include <QWidget>

#include "app/components/terminal_text/ansi_text_view.h"
#include "runtime/clock/fake_clock.h"
#include "tests/app/journeys/journey_fixture.h"
#include "tests/peers/tmux_server.h"
#include "tests/peers/tmux_test_daemon.h"

namespace wendrake::testing {
namespace {

class IdlePaneJourney : public JourneyTest {
 protected:
  // The terminal views on screen (the pane screen's, and a canvas tile's if shown).
  QList<AnsiTextView*> terminals() const {
    QList<AnsiTextView*> out;
    for (QWidget* top : QApplication::topLevelWidgets()) {
      for (QWidget* w : top->findChildren<QWidget*>()) {
        if (auto* view = dynamic_cast<AnsiTextView*>(w); view && view->isVisible()) out << view;
      }
    }
    return out;
  }
  // A terminal on screen has a line that is exactly `text` (output, not its echo).
  bool shows(const QString& text) const {
    for (const AnsiTextView* view : terminals()) {
      if (showsLine(view->layout().plainLines.join(u'\n'), text)) return true;
    }
    return false;
  }
  AnsiTextViewPaints counts() const {
    AnsiTextViewPaints sum;
    for (const AnsiTextView* view : terminals()) sum += view->paintCounts();
    return sum;
  }
  // Idle time on the client's clock, in steps, each followed by the events it brought
  // (the hub and the daemon answer on loopback at once); no real time passes.
  void idle(Millis total) {
    auto* clock = dynamic_cast<FakeClock*>(&Clock::current());
    ASSERT_NE(clock, nullptr);
    for (Millis spent{0}; spent < total; spent += kIdleStep) {
      clock->advance(kIdleStep);
      for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
  }
  static constexpr Millis kIdleStep{100};
};

TEST_F(IdlePaneJourney, AnOpenPaneThatShowsNothingNewIsNotLaidOutOrDrawnAgain) {
  signIn();
  ASSERT_TRUE(openDemoPane()) << "the demo pane did not open from its card";
  type(QStringLiteral("echo settled"));
  press(Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return showsLine(capturePane(demoPane()), QStringLiteral("settled")); }));
  ASSERT_TRUE(waitUntil([&] { return shows(QStringLiteral("settled")); })) << "the pane did not show the output";
  ASSERT_FALSE(terminals().isEmpty()) << "no terminal on screen";
  // What the answer and the echo brought is drawn; then the pane stays as it is.
  idle(Millis(10'000));

  const AnsiTextViewPaints before = counts();
  idle(Millis(12'000));
  const AnsiTextViewPaints after = counts();
  EXPECT_EQ(after.builds, before.builds) << "the terminal was laid out again while its content stayed the same";
  EXPECT_GT(after.paints, before.paints) << "the cursor blinks";
  // The blinks are bar paints; a content paint here came from a repaint behind it
  // (the canvas under the pane laid out again for a beat of the fleet's).
  EXPECT_EQ(after.contentPaints, before.contentPaints) << "the terminal was drawn again while its content stayed the same";
  RecordProperty("idle_content_paints", after.contentPaints - before.contentPaints);
  RecordProperty("idle_paints", after.paints - before.paints);
}

}  // namespace
}  // namespace wendrake::testing
