/*
 * Checks small state holders that need no clock or window: a retry backoff that grows and runs
 * out, a latch that remembers one refused fit, and a lifecycle that turns active or inactive
 * readings into enter and leave transitions. The lifecycle is tested bare and then through a
 * screen whose hooks return plain fields. There a test sets the fields, calls syncPresentation and
 * compares the recorded calls in order.
 */
#include <gtest/gtest.h>

#include <QStringList>

#include "app/services/terminal/presentation_lifecycle.h"
#include "app/services/terminal/viewport_fit_backoff.h"

namespace wendrake {
namespace {

TEST(ViewportFitBackoffTest, CountedAndFreeRetries) {
  ViewportFitBackoff counted;
  // The delay doubles from 250 up to a ceiling of 4000 and ends after ten attempts; the eleventh
  // returns nothing. reset() restores both the first delay and the attempts.
  const int expected[] = {250, 500, 1000, 2000, 4000, 4000, 4000, 4000, 4000, 4000};
  for (int ms : expected) EXPECT_EQ(counted.nextDelay(), Millis(ms));
  EXPECT_FALSE(counted.nextDelay());
  counted.reset();
  EXPECT_EQ(counted.nextDelay(), Millis(250));

  ViewportFitBackoff free;
  // Free retries stay at 250 but still use up the ten attempts, so a cause that never clears
  // cannot retry for ever.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(free.nextDelay(true), Millis(250)) << i;
  EXPECT_FALSE(free.nextDelay(true));

  // A free retry between failures neither doubles nor shortens the delay.
  ViewportFitBackoff mixed;
  EXPECT_EQ(mixed.nextDelay(), Millis(250));
  EXPECT_EQ(mixed.nextDelay(), Millis(500));
  EXPECT_EQ(mixed.nextDelay(true), Millis(500));
}

TEST(RefusedViewportFitLatchTest, SuppressesOnlyTheSameFitAndCause) {
  RefusedViewportFitLatch latch;
  const QString cause = QStringLiteral("attach:%3");
  EXPECT_FALSE(latch.suppresses(cause, 80, QStringLiteral("%3"), 24));
  latch.refused(cause, 80, QStringLiteral("%3"), QStringLiteral("daemon-attach-target-mismatch"), 24);
  EXPECT_TRUE(latch.suppresses(cause, 80, QStringLiteral("%3"), 24));
  // Each of these four checks changes one argument, so the latch has to compare all of them; a fit
  // that differs in any one must be tried again.
  EXPECT_FALSE(latch.suppresses(cause, 80, QStringLiteral("%3"), 25));
  EXPECT_FALSE(latch.suppresses(cause, 81, QStringLiteral("%3"), 24));
  EXPECT_FALSE(latch.suppresses(cause, 80, QStringLiteral("%4"), 24));
  EXPECT_FALSE(latch.suppresses(QStringLiteral("attach:%4"), 80, QStringLiteral("%3"), 24));
  latch.clear();
  EXPECT_FALSE(latch.suppresses(cause, 80, QStringLiteral("%3"), 24));
  // The reason is no part of the comparison, but it goes with the refusal when the latch is
  // cleared.
  EXPECT_FALSE(latch.reason());
}

TEST(PresentationLifecycleTest, Updates) {
  PresentationLifecycle a;
  EXPECT_EQ(a.update(true), PresentationTransition::entered);
  EXPECT_EQ(a.update(true), PresentationTransition::unchanged);
  EXPECT_EQ(a.update(false), PresentationTransition::left);
  PresentationLifecycle b;
  // A first reading of false is no "left", since nothing was entered. It still marks the lifecycle
  // as initialized, which tells known to be inactive from never updated.
  EXPECT_EQ(b.update(false), PresentationTransition::unchanged);
  EXPECT_TRUE(b.initialized());
  EXPECT_FALSE(b.active());
}

// A screen state whose hooks read plain fields and which records the calls.
class RecordingPresentationScreen final : public PresentationAwareState {
 public:
  bool embedded = false;
  std::optional<bool> routeCurrent;
  std::optional<bool> hostFocused;
  bool allowed = true;
  QStringList calls;

 protected:
  bool presentationEmbedded() const override { return embedded; }
  std::optional<bool> readRouteIsCurrent() const override { return routeCurrent; }
  std::optional<bool> readHostFocusedPane() const override { return hostFocused; }
  bool presentationAllowed() const override { return allowed; }
  void onPresentationEnter() override { calls << QStringLiteral("enter"); }
  void onPresentationLeave() override { calls << QStringLiteral("leave"); }
};

TEST(PresentationAwareStateTest, RoutedEmbeddedAndDisallowed) {
  RecordingPresentationScreen routed;
  routed.routeCurrent = true;
  routed.syncPresentation();
  EXPECT_TRUE(routed.isPresentationActive());
  routed.routeCurrent = false;  // another route pushed on top
  routed.syncPresentation();
  routed.routeCurrent = std::nullopt;  // unreadable: stays as it was
  routed.syncPresentation();
  EXPECT_FALSE(routed.isPresentationActive());
  routed.routeCurrent = true;
  // The route is current again, but a disallowed screen must not enter, so no second "enter" is
  // recorded.
  routed.allowed = false;
  routed.syncPresentation();
  EXPECT_EQ(routed.calls, (QStringList{"enter", "leave"}));

  RecordingPresentationScreen embedded;
  embedded.embedded = true;
  embedded.routeCurrent = false;  // ignored when embedded
  embedded.hostFocused = true;
  embedded.syncPresentation();
  embedded.hostFocused = false;
  embedded.syncPresentation();
  embedded.hostFocused = true;
  embedded.syncPresentation();
  embedded.endPresentation();
  // Ending twice gives one "leave": the second call finds the screen already inactive.
  embedded.endPresentation();
  EXPECT_EQ(embedded.calls, (QStringList{"enter", "leave", "enter", "leave"}));

  RecordingPresentationScreen unknown;  // no route information before the first update
  // An unreadable route counts as active only here, with no earlier state to keep; above, the same
  // reading left the inactive screen inactive.
  unknown.syncPresentation();
  EXPECT_TRUE(unknown.isPresentationActive());
  EXPECT_EQ(unknown.calls, QStringList{"enter"});
}

}  // namespace
}  // namespace wendrake
