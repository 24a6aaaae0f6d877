/*
 * Checks the decisions that keep a terminal screen attached to the pane it should show. The
 * watchdog is a small state machine: repeated evaluate calls on one object move it from immediate
 * redrives through a report to spaced retries, and one healthy evaluation clears it. The takeover
 * policy and the frame guard are stateless checks on pane ids. The geometry scope is looked up
 * through widget parents and tells listeners about changes.
 */
#include <gtest/gtest.h>

#include <QWidget>

#include "app/screens/terminal/pane_switch/attach_divergence_watchdog.h"
#include "app/screens/terminal/pane_switch/host_owns_pane_geometry.h"

namespace wendrake {
namespace {

using A = AttachDivergenceAction;

// Divergence needs an awaited pane and a non-empty attached pane; without both the answer is
// false, even when the connections differ. After that, either a different pane or a different
// session connection is enough, as "%1" on "%1" with c1 against c2 shows.
TEST(AttachDivergence, DivergenceCases) {
  struct Case {
    std::optional<QString> attached, awaited;
    QString screenConn;
    std::optional<QString> sessionConn;
    bool diverged;
  };
  const Case cases[] = {
      {"%2", std::nullopt, "c1", "c2", false},  // nothing awaited
      {"", "%1", "c1", "c1", false},             // an empty attached pane
      {std::nullopt, "%1", "c1", "c1", false},
      {"%1", "%1", "c1", "c2", true},            // another session connection
      {"%2", "%1", "c1", std::nullopt, true},
      {"%1", "%1", "c1", "c1", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(paneAttachDiverged(c.attached, c.awaited, c.screenConn, c.sessionConn), c.diverged)
        << c.attached.value_or("-").toStdString() << " " << c.awaited.value_or("-").toStdString();
  }
}

// Counting evaluations from 1, redrives fall on 1, 2, 3, 5, 7, 11 and 19, and 4 is the single
// report. The waits between the later redrives are 1, 3 and 7, so the distance between redrives
// doubles: 2, 4, 8.
TEST(AttachDivergence, APersistentDivergenceBacksOff) {
  std::vector<A> expected = {A::redrive, A::redrive, A::redrive, A::reportUnhealed, A::redrive, A::waitingBackoff,
                             A::redrive};
  expected.insert(expected.end(), 3, A::waitingBackoff);
  expected.push_back(A::redrive);
  expected.insert(expected.end(), 7, A::waitingBackoff);
  expected.push_back(A::redrive);
  expected.push_back(A::waitingBackoff);
  ASSERT_EQ(expected.size(), 20u);
  AttachDivergenceWatchdog watchdog;
  const auto diverged = [&] { return watchdog.evaluate("%2", "%1", "c1", "c1"); };
  std::vector<A> got;
  for (int i = 0; i < 20; ++i) got.push_back(diverged());
  EXPECT_EQ(got, expected);

  // Matching pane and connection must clear the redrive count, the reported flag and the backoff
  // position together. If one survived, the second run of 20 would not repeat the first.
  EXPECT_EQ(watchdog.evaluate("%1", "%1", "c1", "c1"), A::none);
  EXPECT_EQ(watchdog.redrives(), 0);
  EXPECT_FALSE(watchdog.reported());
  got.clear();
  for (int i = 0; i < 20; ++i) got.push_back(diverged());
  EXPECT_EQ(got, expected) << "a healthy evaluation starts again from the beginning";

  // Pauses stay at 12 once they reach it.
  int waiting = 0;
  // A distance of 12 means 11 waits and then a redrive, hence the limit below. The first pause
  // counts 10, because the run above already used one of its waits.
  for (int i = 0; i < 40; ++i) {
    const A a = diverged();
    if (a == A::waitingBackoff) ++waiting;
    if (a == A::redrive) {
      EXPECT_LE(waiting, 11);
      waiting = 0;
    }
  }
}

// The second argument is the blocked pane and the third is the frame's own tag. A tag decides by
// itself; without one the first argument is compared instead. An empty or missing blocked pane
// blocks nothing.
TEST(DesktopTakeover, BlockedFramesAndTheTakeControlKey) {
  using P = DesktopTakeoverPolicy;
  EXPECT_FALSE(P::frameTargetsBlockedPane("%1", "", "%1"));
  EXPECT_FALSE(P::frameTargetsBlockedPane("%1", std::nullopt, std::nullopt));
  EXPECT_TRUE(P::frameTargetsBlockedPane(std::nullopt, "%1", "%1"));
  EXPECT_FALSE(P::frameTargetsBlockedPane("%1", "%1", "%2")) << "tagged with another pane";
  EXPECT_TRUE(P::frameTargetsBlockedPane("%1", "%1", std::nullopt));
  EXPECT_FALSE(P::frameTargetsBlockedPane("%2", "%1", std::nullopt));
  EXPECT_TRUE(P::specialKeyRequestsTakeControl("Escape"));
  // Key names are trimmed and compared without regard to case, and both the long and the short
  // spelling count.
  EXPECT_TRUE(P::specialKeyRequestsTakeControl("  ESC "));
  EXPECT_FALSE(P::specialKeyRequestsTakeControl("enter"));
}

// Empty strings count as no target, and one non-empty id among the four is enough. Retargeting
// needs a confirmed pane, and a current target on connection B may not move to one on connection A
// even though both are "%1".
TEST(PaneFrameGuardTest, ConcreteTargetsAndRetargeting) {
  using G = PaneFrameGuard;
  EXPECT_FALSE(G::hasConcretePaneTarget(std::nullopt, "", std::nullopt, ""));
  EXPECT_TRUE(G::hasConcretePaneTarget(std::nullopt, std::nullopt, "%3", std::nullopt));
  const PaneRef a1{"A", "%1"};
  EXPECT_TRUE(G::mayRetargetToConfirmedPane(std::nullopt, a1));
  EXPECT_FALSE(G::mayRetargetToConfirmedPane(a1, std::nullopt));
  EXPECT_FALSE(G::mayRetargetToConfirmedPane(PaneRef{"B", "%1"}, a1));
  EXPECT_TRUE(G::mayRetargetToConfirmedPane(a1, a1));
  EXPECT_FALSE(PaneRef::tryOf("A", QString()).has_value());
}

TEST(HostOwnsPaneGeometryTest, FoundUpTheParentsAndNotifiesOnGeometryOnly) {
  QWidget host;
  auto* middle = new QWidget(&host);
  auto* screen = new QWidget(middle);
  EXPECT_EQ(HostOwnsPaneGeometry::maybeOf(screen), nullptr);
  auto* scope = new HostOwnsPaneGeometry(
      &host, {.cols = 80, .rows = 24, .phase = WallGeometryPhase::connecting, .reportsGuestRows = false});
  ASSERT_EQ(HostOwnsPaneGeometry::maybeOf(screen), scope);

  // The vector is declared before the subscription, so it is destroyed after the subscription
  // whose listener writes to it.
  std::vector<HostPaneGeometry> seen;
  Subscription sub = scope->changes().listen([&](const HostPaneGeometry& g) { seen.push_back(g); });
  scope->update({.cols = 80, .rows = 24, .phase = WallGeometryPhase::connecting, .reportsGuestRows = true});
  EXPECT_TRUE(seen.empty()) << "reportsGuestRows alone notifies nobody";
  EXPECT_TRUE(scope->geometry().reportsGuestRows);
  // Each entry changes one of cols, rows, phase or generation against the one before it, so four
  // updates must give four notifications.
  const HostPaneGeometry changes[] = {
      {.cols = 100, .rows = 24, .phase = WallGeometryPhase::connecting},
      {.cols = 100, .rows = 30, .phase = WallGeometryPhase::connecting},
      {.cols = 100, .rows = 30, .phase = WallGeometryPhase::asserting},
      {.cols = 100, .rows = 30, .phase = WallGeometryPhase::asserting, .generation = 1},
  };
  for (const auto& g : changes) scope->update(g);
  EXPECT_EQ(seen.size(), 4u);

  // This scope sits on the middle widget, closer to the screen than the one on the host, so the
  // upward search must stop here.
  auto* inner = new HostOwnsPaneGeometry(middle, {.cols = 10, .rows = 5});
  EXPECT_EQ(HostOwnsPaneGeometry::maybeOf(screen), inner) << "the nearest scope";
}

}  // namespace
}  // namespace wendrake
