/*
 * Runs in-place pane switches against a fake screen and checks how each one ends. The coordinator
 * flushes voice input, asks the selector to change pane, then compares the confirmed active pane
 * with the intent. The screen can change state during the flush or the selection, so the tests act
 * inside those two steps and expect the coordinator to notice before it goes on. The fake records
 * every intent it receives, which shows how far a switch got.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "app/screens/terminal/pane_switch/pane_switch_coordinator.h"
#include "runtime/async/completer.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

// The three ports as a terminal screen would implement them, with hooks that let a
// test act while the switch waits.
class RecordingSwitchScreen : public PaneSelector, public PaneTransitionPresentation, public PaneSwitchInterlock {
 public:
  // The intent is recorded before the hook runs, so a switch superseded during the selection still
  // counts as one selection. The transport result is read after the hook.
  QCoro::Task<PaneSwitchTransportResult> selectTransport(const PaneSwitchIntent& intent) override {
    selected.push_back(intent);
    if (duringSelect) duringSelect();
    co_return transport;
  }
  std::optional<QString> confirmedActivePane(const QString&) override { return active; }
  void acceptOutcome(const PaneSwitchIntent& intent) override { accepted.push_back(intent); }
  void acceptFailure(const PaneSwitchIntent& intent, const std::optional<QString>& activePane,
                     const PaneSwitchTransportResult& result) override {
    failed.push_back(intent);
    failureActive = activePane;
    failureReason = paneSwitchFailureReason(result);
  }
  void beginSwitch(const PaneSwitchIntent& intent) override { begun.push_back(intent); }
  // Nothing awaited is not a divergence; only a wait for a different pane is.
  bool hasDivergentAwaitingTarget(const QString& paneId) override { return awaiting && *awaiting != paneId; }
  qint64 switchGeneration() override { return generation; }
  bool isScreenUsable() override { return usable; }
  QCoro::Task<void> flushVoiceBeforeSwitch() override {
    if (duringFlush) duringFlush();
    co_return;
  }

  // The transport succeeds by default, so a failure in the table comes from the state of the
  // screen and not from the selector.
  PaneSwitchTransportResult transport{.ok = true};
  std::optional<QString> active;
  std::optional<QString> awaiting;
  qint64 generation = 1;
  bool usable = true;
  std::function<void()> duringFlush;
  std::function<void()> duringSelect;
  std::vector<PaneSwitchIntent> begun, selected, accepted, failed;
  std::optional<QString> failureActive;
  QString failureReason;
};

// Starts the coroutine and waits until it has stored an outcome. On a timeout the expectation
// fails and detached is returned merely to have a value, so a case that expects detached cannot
// pass by timing out.
PaneSwitchOutcome runSwitch(PaneSwitchCoordinator& coordinator, const PaneSwitchIntent& intent) {
  auto outcome = testing::start(coordinator.switchInPlace(intent));
  EXPECT_TRUE(testing::waitFor([&] { return outcome->has_value(); }));
  return outcome->value_or(PaneSwitchOutcome::detached);
}

// A change of generation or a closed screen during the flush ends the switch before the selector
// is asked, hence no selections. A change during the selection leaves one selection but neither an
// acceptance nor a failure, even where the active pane already matches "%2".
TEST(PaneSwitchCoordinatorTest, OutcomesOfAnInPlaceSwitch) {
  struct Case {
    const char* name;
    std::function<void(RecordingSwitchScreen&)> arrange;
    PaneSwitchOutcome expected;
    std::size_t selects, accepts, failures;
  };
  const Case cases[] = {
      {"confirmed", [](RecordingSwitchScreen& s) { s.active = "%2"; }, PaneSwitchOutcome::confirmed, 1, 1, 0},
      {"navigated during the flush",
       [](RecordingSwitchScreen& s) { s.duringFlush = [&s] { ++s.generation; }; },
       PaneSwitchOutcome::superseded, 0, 0, 0},
      {"navigated during the selection",
       [](RecordingSwitchScreen& s) {
         s.active = "%2";
         s.duringSelect = [&s] { ++s.generation; };
       },
       PaneSwitchOutcome::superseded, 1, 0, 0},
      {"awaiting another pane",
       [](RecordingSwitchScreen& s) { s.duringSelect = [&s] { s.awaiting = "%7"; }; },
       PaneSwitchOutcome::superseded, 1, 0, 0},
      {"closed during the flush",
       [](RecordingSwitchScreen& s) { s.duringFlush = [&s] { s.usable = false; }; },
       PaneSwitchOutcome::detached, 0, 0, 0},
      {"tmux keeps another pane", [](RecordingSwitchScreen& s) { s.active = "%1"; }, PaneSwitchOutcome::mismatch, 1,
       0, 1},
  };
  for (const Case& c : cases) {
    // A fresh screen for each case keeps the counters apart. It is declared before the coordinator
    // that refers to it, and the hooks set by arrange hold references to it too.
    RecordingSwitchScreen screen;
    c.arrange(screen);
    PaneSwitchCoordinator coordinator(screen, screen, screen);
    const auto intent = PaneSwitchIntent::pane("c1", "%2", "history");
    EXPECT_EQ(runSwitch(coordinator, intent), c.expected) << c.name;
    EXPECT_EQ(screen.begun.size(), 1u) << c.name;
    EXPECT_EQ(screen.selected.size(), c.selects) << c.name;
    EXPECT_EQ(screen.accepted.size(), c.accepts) << c.name;
    EXPECT_EQ(screen.failed.size(), c.failures) << c.name;
    // The selector reported ok, yet tmux has "%1" active where "%2" was asked for. The failure
    // must carry the pane that is really active, so that the screen can go back to it.
    if (c.failures) {
      EXPECT_EQ(screen.failureActive, QStringLiteral("%1"));
      EXPECT_EQ(screen.failureReason, "state_mismatch");
    }
  }
}

TEST(PaneSwitchCoordinatorTest, TextForms) {
  EXPECT_EQ(PaneSwitchIntent::pane("c1", "%2", "history").toString(),
            "PaneSwitchIntent(pane, conn=c1, pane=%2, via=history, preview=false)");
  const auto address = PaneSwitchIntent::address("c1", "%2", "main", "queue-dock", 3);
  EXPECT_EQ(address.sessionName, QStringLiteral("main"));
  EXPECT_EQ(address.windowIndex, 3);
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  // Missing optional values are printed as null.
  EXPECT_EQ((PaneSwitchTransportResult{.ok = false, .reason = QStringLiteral("busy")}).toString(),
            "PaneSwitchTransportResult(ok=false, reason=busy, error=null)");
  // A failure without a reason still gets a word, so callers never handle an empty one.
  EXPECT_EQ(paneSwitchFailureReason({.ok = false}), "unknown");
  EXPECT_EQ(paneSwitchFailureReason({.ok = false, .reason = QStringLiteral("busy")}), "busy");
}

}  // namespace
}  // namespace wendrake
