/*
 * Checks four small pieces of app state directly, without building a widget. Each notifier test
 * registers a listener or reads state() after a call, so the checks cover both what is stored and
 * how often a change is published. The link test ends by reading its provider from a fresh
 * container to pin the starting value.
 */
#include <gtest/gtest.h>

#include "app/models/tmux_session.h"
#include "app/providers/current_viewport_provider.h"
#include "app/providers/link_state_provider.h"
#include "app/providers/pane_guest_rows_provider.h"
#include "app/providers/terminal_display_provider.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {
namespace {

TEST(TerminalDisplayNotifierTest, SizeChangesPublishOnceWithDefaultFont) {
  int fontReads = 0;
  TerminalDisplayNotifier display([&] {
    ++fontReads;
    return TerminalDisplayNotifier::FontSettings{QStringLiteral("JetBrains Mono"), 8.0};
  });
  int published = 0;
  const Subscription sub = display.addListener([&] { ++published; });
  display.updatePaneDimensions(100, 30);
  display.updatePaneDimensions(100, 30);
  // The second call repeats 100 by 30, so it neither publishes nor reads the font settings again.
  EXPECT_EQ(published, 1);
  EXPECT_EQ(fontReads, 1);
  EXPECT_EQ(display.state().calculatedFontSize, 14.0);
  EXPECT_FALSE(display.state().needsHorizontalScroll);

  TmuxPane pane;
  pane.width = 120;
  pane.height = 40;
  display.updatePane(pane);
  // Fields left out of the expected value take their defaults, so a new pane size must leave the
  // others at theirs.
  EXPECT_EQ(display.state(), (TerminalDisplayState{.paneWidth = 120, .paneHeight = 40}));
}

TEST(ViewportFocusNotifierTest, KeepsValuesNotGiven) {
  ViewportFocusNotifier focus;
  EXPECT_FALSE(focus.state().hasFocus());
  focus.setFocus(QStringLiteral("A"), {.paneId = QStringLiteral("%3"), .windowIndex = 2});
  // Options left out keep their earlier values: pane %3 and window 2 survive the move to
  // connection B.
  focus.setFocus(QStringLiteral("B"), {.sessionName = QStringLiteral("s")});
  EXPECT_EQ(focus.state().connectionId, QStringLiteral("B"));
  EXPECT_EQ(focus.state().paneId, QStringLiteral("%3"));
  EXPECT_EQ(focus.state().windowIndex, 2);
  EXPECT_EQ(focus.state().sessionName, QStringLiteral("s"));
  EXPECT_TRUE(focus.state().hasFocus());
  focus.setFocus(QString());
  EXPECT_FALSE(focus.state().hasFocus());
  focus.clear();
  EXPECT_EQ(focus.state(), ViewportFocus{});
}

TEST(PaneGuestRowsTest, ReportAndRowsFor) {
  PaneGuestRows rows;
  int published = 0;
  const Subscription sub = rows.addListener([&] { ++published; });
  const QString key = PaneGuestRows::paneKey(QStringLiteral("c1"), QStringLiteral("%3"));
  EXPECT_EQ(key, QStringLiteral("c1/%3"));
  const QMap<QString, int> before = rows.state();
  rows.report(key, 0);
  rows.report(key, 30);
  rows.report(key, 30);
  // Of three reports only the first 30 publishes; a zero and a repeated value are both dropped.
  EXPECT_EQ(published, 1);
  EXPECT_EQ(rows.state().value(key), 30);
  EXPECT_TRUE(before.isEmpty());

  struct Case {
    std::optional<int> reported;
    double reserved, rowHeight, available;
    int expected;
  };
  // Results stay within 5 to 200. Without a report, or with a report of 0, rows come from the
  // space left: (150 - 30) / 20 = 6. A row height of 0 gives the minimum.
  const Case cases[] = {
      {3, 30, 20, 150, 5},          {500, 30, 20, 150, 200},        {std::nullopt, 30, 20, 150, 6},
      {std::nullopt, 30, 20, 100, 5}, {std::nullopt, 30, 0, 1000, 5}, {std::nullopt, 0, 1, 5000, 200},
      {0, 0, 20, 200, 10},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PaneGuestRows::paneRowsFor(c.reported, c.reserved, c.rowHeight, c.available), c.expected)
        << c.available << " " << c.rowHeight;
  }
}

TEST(LinkStateTest, SegmentsTextAndProvider) {
  const LinkState slow{LinkCondition::slow, 0, false, 900};
  const LinkState segmented = slow.withSegments(3, true);
  EXPECT_EQ(segmented, (LinkState{LinkCondition::slow, 3, true, 900}));
  EXPECT_EQ(segmented.toText(), QStringLiteral("LinkState(LinkCondition.slow, queued: 3, viaCloudUnexpectedly: true, 900ms)"));
  EXPECT_NE(qHash(segmented), qHash(slow));
  // These checks depend on the order of the enumerators, so reordering LinkCondition can break
  // them.
  EXPECT_LT(LinkCondition::changing, LinkCondition::inputLimited);
  EXPECT_LT(LinkCondition::reconnecting, LinkCondition::unavailable);

  ProviderContainer container;
  EXPECT_EQ(container.read(linkStateProvider).state(), (LinkState{LinkCondition::changing, 0, false, 0}));
}

}  // namespace
}  // namespace wendrake
