/*
 * Drives the controller that decides whether a terminal pane is still waiting for content or
 * already showing it. Every reset starts a new wait with its own trace id, frames end the wait
 * when they match the target, and a fake clock fires the recovery callback while nothing arrives.
 * The fixture records recoveries and telemetry events, so the tests can check both the resulting
 * state and the reason logged for it. Events pile up over a whole test, which is why lookups start
 * from the newest.
 */
#include <gtest/gtest.h>

#include "app/screens/terminal/pane_switch/pane_content_controller.h"
#include "app/services/telemetry/telemetry_service.h"
#include "runtime/clock/fake_clock.h"

namespace wendrake {
namespace {

using namespace std::chrono_literals;

struct LoggedSwitchEvent {
  QString event;
  Json ctx;
  std::optional<QString> traceId;
};

// Holds the clock, the recorders and the controller whose two callbacks write into them. The
// callbacks capture this, so the recorders are declared ahead of the controller and outlive it.
class PaneContentControllerTest : public ::testing::Test {
 protected:
  // Member initialisers run before this body, so the controller already exists when the fake clock
  // goes in. The resets that start a wait come later, from the tests.
  PaneContentControllerTest() { Clock::install(&clock); }
  ~PaneContentControllerTest() override {
    // The controller goes first, while the fake clock is still installed. Left to member
    // destruction it would be destroyed after the clock had been uninstalled.
    controller.reset();
    Clock::install(nullptr);
  }

  std::vector<QString> eventNames() const {
    std::vector<QString> names;
    for (const auto& e : events) names.push_back(e.event);
    return names;
  }
  // Returns the newest event of that name, or null if there is none. The pointer leads into the
  // vector, so a later event may invalidate it.
  const LoggedSwitchEvent* last(const char* name) const {
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
      if (it->event == QLatin1String(name)) return &*it;
    }
    return nullptr;
  }
  // Text, no pane id of its own unless given.
  void frame(const std::optional<QString>& contentPane, qsizetype length = 4, bool authoritative = false,
             const std::optional<QString>& active = std::nullopt, bool confirms = false) {
    controller->onContentArrived(authoritative, active, confirms, length, contentPane);
  }

  FakeClock clock;
  int recoveries = 0;
  std::vector<LoggedSwitchEvent> events;
  std::unique_ptr<PaneContentController> controller = std::make_unique<PaneContentController>(
      [this] { ++recoveries; },
      [this](TelemetryLevel, const QString& e, const Json& ctx, const std::optional<QString>& trace) {
        events.push_back({e, ctx, trace});
      });
};

// One controller runs through the whole table, and the reset before each frame begins a fresh
// wait. Empty content ends a wait only when it is authoritative. A frame with no pane id borrows
// the active pane, and a confirmed attachment may show "%2" although "%1" was awaited.
TEST_F(PaneContentControllerTest, ArrivalMatchesTheAwaitedPane) {
  struct Case {
    const char* name;
    std::optional<QString> target;
    std::optional<QString> contentPane;
    qsizetype length;
    bool authoritative;
    std::optional<QString> active;
    bool confirms;
    std::optional<QString> shows;  // none: still awaiting
  };
  const Case cases[] = {
      {"any pane, text", std::nullopt, "%1", 3, false, std::nullopt, false, "%1"},
      {"other pane ignored", "%1", "%2", 3, false, std::nullopt, false, std::nullopt},
      {"empty not authoritative", "%1", "%1", 0, false, std::nullopt, false, std::nullopt},
      {"empty authoritative", "%1", "%1", 0, true, std::nullopt, false, "%1"},
      {"paneless by active", "%1", std::nullopt, 3, false, "%1", false, "%1"},
      {"confirmed attachment", "%1", "%2", 3, false, "%2", true, "%2"},
      {"nothing observed", std::nullopt, std::nullopt, 3, false, std::nullopt, false, std::nullopt},
  };
  for (const Case& c : cases) {
    controller->reset("fresh-open", false, c.target);
    frame(c.contentPane, c.length, c.authoritative, c.active, c.confirms);
    if (c.shows) {
      EXPECT_EQ(controller->state(), PaneContentState(PaneShowing{*c.shows})) << c.name;
    } else {
      EXPECT_TRUE(controller->isAwaiting()) << c.name;
    }
  }
  EXPECT_EQ(last("empty_content_ignored")->ctx["reason"], "empty-not-authoritative");
  EXPECT_NE(last("content_without_pane"), nullptr);
  // The last row never shows anything, so the newest first_content comes from the confirmed
  // attachment and names the pane really shown, "%2", not the target.
  const LoggedSwitchEvent* first = last("first_content");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->ctx["pane_id"], "%2");
}

TEST_F(PaneContentControllerTest, StuckRecoveryRunsEvery5sUntilContentArrives) {
  const QString first = controller->reset("fresh-open", true, QStringLiteral("%1"), Json{{"conn_id", "c1"}});
  EXPECT_TRUE(controller->isShowingPreview());
  EXPECT_EQ(events.front().event, "reset");
  EXPECT_EQ(events.front().ctx["conn_id"], "c1");
  EXPECT_EQ(events.front().traceId, first);
  // One millisecond short of the period nothing may fire; the next one brings the first recovery.
  // Ten more seconds add those at 10 s and 15 s, which makes three.
  clock.advance(4999ms);
  EXPECT_EQ(recoveries, 0);
  clock.advance(1ms);
  EXPECT_EQ(recoveries, 1);
  EXPECT_EQ(last("stuck_empty")->ctx["ms_elapsed"], 5000);
  clock.advance(10s);
  EXPECT_EQ(recoveries, 3);
  frame(QStringLiteral("%1"));
  clock.advance(60s);
  EXPECT_EQ(recoveries, 3) << "never after content";

  // A new reset arms the timer again after content had stopped it, with a different trace id.
  // Disposing must stop it as well, so the count stays at 4.
  const QString second = controller->reset("history-back", false, std::nullopt);
  EXPECT_NE(second, first);
  EXPECT_EQ(controller->currentTraceId(), second);
  clock.advance(5s);
  EXPECT_EQ(recoveries, 4);
  controller->dispose();
  clock.advance(30s);
  EXPECT_EQ(recoveries, 4);
}

// A wait for any pane may be narrowed to one pane, but a concrete target stays until the next
// reset. Both ways of changing it are refused and logged: refineTarget gives its own reason, while
// retargetToConfirmedPane passes on the caller's.
TEST_F(PaneContentControllerTest, RefiningAndRetargeting) {
  controller->reset("address-open", false, std::nullopt);
  controller->refineTarget(QStringLiteral("%2"));
  EXPECT_EQ(controller->awaitingTargetPaneId(), QStringLiteral("%2"));
  const std::size_t before = events.size();
  controller->refineTarget(QStringLiteral("%2"));
  EXPECT_EQ(events.size(), before) << "the same target does nothing";
  controller->refineTarget(QStringLiteral("%3"));
  EXPECT_EQ(controller->awaitingTargetPaneId(), QStringLiteral("%2"));
  EXPECT_EQ(last("refine_target_ignored")->ctx["reason"], "concrete_target");
  controller->retargetToConfirmedPane(QStringLiteral("%3"), "confirmed-frame");
  EXPECT_EQ(last("retarget_ignored_concrete_target")->ctx["reason"], "confirmed-frame");

  controller->reset("queue-dock", false, std::nullopt);
  controller->retargetToConfirmedPane(QStringLiteral("%5"), "session-select-resolved");
  EXPECT_EQ(controller->awaitingTargetPaneId(), QStringLiteral("%5"));
  EXPECT_EQ(last("retarget_confirmed_pane")->ctx["from"], "__any__");
}

// Cached content is refused in just one situation here: a concrete pane is awaited and the cached
// content belongs to another. Once content shows, the former target no longer restricts it.
TEST_F(PaneContentControllerTest, PreloadedPaint) {
  EXPECT_TRUE(controller->allowsPreloadedPaint("%9")) << "empty";
  controller->reset("fresh-open", false, std::nullopt);
  EXPECT_TRUE(controller->allowsPreloadedPaint("%9")) << "awaiting any";
  controller->reset("fresh-open", false, QStringLiteral("%1"));
  EXPECT_TRUE(controller->allowsPreloadedPaint("%1"));
  EXPECT_FALSE(controller->allowsPreloadedPaint("%9"));
  frame(QStringLiteral("%1"));
  EXPECT_TRUE(controller->allowsPreloadedPaint("%9")) << "showing";
}

}  // namespace
}  // namespace wendrake
