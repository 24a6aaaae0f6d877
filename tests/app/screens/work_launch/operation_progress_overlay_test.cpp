// The launch overlay over a real controller on the fake clock: chips, failure
// buttons, the back guard, Try again and the single hand-off to the new pane.
#include "app/screens/work_launch/operation_progress_overlay.h"

#include <gtest/gtest.h>

#include <deque>

#include "app/components/operation_progress_card.h"
#include "app/providers/operation_progress_provider.h"
#include "app/screens/terminal/pane_switch/pane_open_router.h"
#include "app/services/pane_plan/operation_progress_controller.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/ui/navigator.h"
#include "tests/support/test_support.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

using testing::start;
using testing::waitFor;

// A machine that answers every routine; `targets` says per attempt whether the hub
// can address it (none: offline), the last entry repeating.
struct OverlayLaunchWorld {
  // Must never be empty, because the port calls front() unconditionally. A lone nullopt keeps the
  // machine offline for good, while {nullopt, "atlas"} is offline for the first query and
  // reachable from the second on.
  std::deque<std::optional<QString>> targets{QStringLiteral("atlas")};
  MachineState machine;

  // Puts the machine online as a side effect, then returns callbacks of which several capture
  // this. The world therefore has to outlive the controller that holds them, and later edits to
  // targets or machine reach a controller that already exists.
  WorkLaunchPorts ports() {
    machine.connectionId = QStringLiteral("c1");
    machine.liveness = MachineLiveness::online;
    // An engaged optional holding an empty list says the tree is known and has no sessions, which
    // is different from an absent tree.
    machine.sessionTree = QList<TmuxSession>{};
    WorkLaunchPorts p;
    p.connectionById = [](const QString& id) -> std::optional<Connection> {
      Connection c;
      c.id = id;
      c.name = QStringLiteral("Atlas");
      return c;
    };
    p.daemonTarget = [this](const QString&) {
      auto t = targets.front();
      if (targets.size() > 1) targets.pop_front();
      return t;
    };
    p.daemonBuild = [](const QString&) -> std::optional<qint64> { return 2300; };
    // The arguments are taken by value so that they live in the coroutine frame, and the lambda
    // captures nothing that could dangle.
    p.runRoutine = [](Json, QString, std::optional<Millis>) -> QCoro::Task<std::optional<Json>> {
      co_return Json{{"success", true}, {"result", {{"ok", true}}}};
    };
    p.fetchTree = []() -> QCoro::Task<void> { co_return; };
    p.machineState = [this](const QString&) -> std::optional<MachineState> { return machine; };
    p.allPanes = [this] { return machine.allPanes(); };
    p.runnerTakesPrompt = [](const QString&) { return false; };
    p.setLastPaneTui = [](const QString&) {};
    p.recordIntent = [](const Json&) {};
    p.startOperation = [](const QString&, const Json&, const QString&) { return QString(); };
    p.step = [](const QString&, const QString&) {};
    p.finishOperation = [](const QString&, bool, const std::optional<QString>&) {};
    return p;
  }
};

// Stands in for real navigation so that a test can count the hand-offs. Only openWithContainer is
// recorded; a call to open would leave no trace.
class HandOffRecordingRouter final : public PaneOpenRouter {
 public:
  QCoro::Task<void> open(QWidget*, const QString&, PaneOpenOptions) override { co_return; }
  QCoro::Task<void> openWithContainer(Navigator&, ProviderContainer&, const QString& connectionId,
                                      PaneOpenOptions request) override {
    // The id is copied and the request moved before the coroutine finishes, so the record does not
    // depend on the caller's references.
    opened.emplace_back(connectionId, std::move(request));
    co_return;
  }
  std::vector<std::pair<QString, PaneOpenOptions>> opened;
};

class OperationProgressOverlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The controller is built from world's ports and the router is passed as a plain pointer, so
    // the container inside the harness owns neither the world nor the router.
    harness = std::make_unique<testing::WidgetHarness>(std::vector<Override>{
        overrideWith(operationProgressProvider,
                     [this](Ref&) { return std::make_unique<OperationProgressController>(world.ports()); }),
        overrideWithValue(paneOpenRouterProvider, static_cast<PaneOpenRouter*>(&router))});
    navigator = harness->mount(new Navigator(new QWidget, QStringLiteral("home")));
    navigator->resize(900, 700);
    (void)OperationProgressOverlay::route(*navigator, harness->container());
    overlay = qobject_cast<OperationProgressOverlay*>(navigator->currentPage());
    // A fatal failure in SetUp keeps the test body from running, so the tests can use overlay
    // without checking it.
    ASSERT_NE(overlay, nullptr);
  }

  // The task name comes back as the session name in the hand-off, which the retry test checks.
  static WorkLaunchIntent shellIntent() {
    WorkLaunchIntent intent;
    intent.connectionId = QStringLiteral("c1");
    intent.connectionName = QStringLiteral("Atlas");
    intent.cwd = QStringLiteral("/home/ada");
    intent.runner = QStringLiteral("none");
    intent.shell = QStringLiteral("default");
    intent.taskName = QStringLiteral("deploy");
    return intent;
  }
  OperationProgressController& controller() { return harness->container().read(operationProgressProvider); }
  // Gives nullopt while the controller has no state. Such a value equals no phase, but it does
  // satisfy a != comparison.
  std::optional<OperationPhase> phase() {
    const auto& s = controller().state();
    return s ? std::optional<OperationPhase>(s->phase) : std::nullopt;
  }
  // Advances the fake clock until `done`, letting the overlay rebuild on the way.
  bool runUntil(const std::function<bool()>& done) {
    // Each poll moves time by 100 ms before it tests the condition, so even a condition that
    // already holds costs one step.
    const bool ok = waitFor([&] {
      clock.advance(Millis(100));
      return done();
    });
    harness->settle();
    return ok;
  }
  // Reads the inputs last given to the card, not the controller, so a phase change shows here only
  // after the overlay has rebuilt.
  QStringList chipLabels() const {
    QStringList out;
    for (const auto& chip : overlay->card()->inputs().chips) out << chip.label;
    return out;
  }
  // The pop is asynchronous, and its result is an optional filled on completion. A pop that never
  // finishes also returns false, but the expectation above the return has then already failed the
  // test.
  bool back() {
    auto popped = start(navigator->maybePop());
    EXPECT_TRUE(waitFor([&] { return popped->has_value(); }));
    return popped->value_or(false);
  }

  // Members are destroyed in reverse order: the harness goes first, while the router, world and
  // clock its providers use still exist.
  FakeClock clock;
  OverlayLaunchWorld world;
  HandOffRecordingRouter router;
  std::unique_ptr<testing::WidgetHarness> harness;
  Navigator* navigator = nullptr;
  OperationProgressOverlay* overlay = nullptr;
};

TEST_F(OperationProgressOverlayTest, TwoOfflineHoldsThenFailureShowAttemptsButtonsAndLetBackLeaveOnlyAtTheEnd) {
  EXPECT_FALSE(overlay->card()->isVisible()) << "no launch yet: an empty view";
  world.targets = {std::nullopt};
  auto done = start(controller().launch(shellIntent()));
  // Unlike runUntil, this wait leaves the fake clock alone, so the first hold is still running
  // when the card is inspected.
  ASSERT_TRUE(waitFor([&] { return phase() == OperationPhase::retryWait; }));
  harness->settle();
  EXPECT_EQ(overlay->card()->inputs().title, "Reconnecting…");
  EXPECT_FALSE(overlay->card()->inputs().progress.has_value()) << "indeterminate while holding";
  // During a hold the chip already names the coming attempt: after the first failure it reads 2/3,
  // not 1/3.
  EXPECT_EQ(chipLabels(), (QStringList{"Atlas", "Attempt 2/3"}));
  EXPECT_EQ(overlay->card()->inputs().chips[1].color, QColor::fromRgba(0xFFF59E0B));
  EXPECT_FALSE(overlay->showsFailureButtons());
  EXPECT_FALSE(back()) << "back is refused before a final phase";
  // Two pages are the home page and the overlay that refused to go.
  EXPECT_EQ(navigator->depth(), 2);

  ASSERT_TRUE(runUntil([&] { return *done; }));
  EXPECT_EQ(phase(), OperationPhase::failed);
  EXPECT_EQ(chipLabels(), (QStringList{"Atlas", "Attempt 3/3"}));
  EXPECT_EQ(overlay->card()->inputs().title, "Could not create the work item");
  EXPECT_TRUE(overlay->showsFailureButtons());
  EXPECT_TRUE(overlay->card()->graphShown());
  harness->renderToPng(QStringLiteral("operation_progress_overlay_failed"), navigator);
  EXPECT_TRUE(back());
  EXPECT_EQ(navigator->depth(), 1);
}

TEST_F(OperationProgressOverlayTest, TryAgainClearsTheButtonsAndHandsOffToTheNewPaneOnce) {
  world.targets = {std::nullopt};
  auto failed = start(controller().launch(shellIntent()));
  ASSERT_TRUE(runUntil([&] { return *failed; }));
  ASSERT_TRUE(overlay->showsFailureButtons());
  EXPECT_TRUE(router.opened.empty());

  // The whole queue is replaced before the click, so the retry's first query already finds the
  // machine.
  world.targets = {QStringLiteral("atlas")};
  ASSERT_TRUE(harness->click(QStringLiteral("operation-progress-retry")));
  // Leaving the failed phase is enough here; the buttons have to vanish before the new launch has
  // finished.
  ASSERT_TRUE(waitFor([&] { return phase() != OperationPhase::failed; }));
  harness->settle();
  EXPECT_FALSE(overlay->showsFailureButtons());
  // Waits for the router's record, the last effect of a launch, and only then checks the phase.
  ASSERT_TRUE(runUntil([&] { return !router.opened.empty(); }));
  EXPECT_EQ(phase(), OperationPhase::succeeded);
  // More frames and rebuilds in the same phase open nothing more.
  for (int i = 0; i < 5; ++i) {
    clock.advance(Millis(50));
    harness->settle();
  }
  // Has to be fatal, because the lines below index the first record.
  ASSERT_EQ(router.opened.size(), 1u);
  EXPECT_EQ(overlay->handOffs(), 1);
  EXPECT_EQ(router.opened[0].first, "c1");
  EXPECT_TRUE(router.opened[0].second.replace);
  EXPECT_EQ(router.opened[0].second.sessionName, QStringLiteral("deploy"));
  EXPECT_EQ(chipLabels(), (QStringList{"Atlas"})) << "the new launch starts at attempt 1";
}

TEST_F(OperationProgressOverlayTest, AFirstAttemptSuccessShowsNoAttemptChip) {
  std::vector<QStringList> seen;
  auto done = start(controller().launch(shellIntent()));
  // Labels are sampled at each poll, since an attempt chip that came and went would escape a check
  // made only at the end.
  ASSERT_TRUE(runUntil([&] {
    seen.push_back(chipLabels());
    return *done;
  }));
  EXPECT_EQ(phase(), OperationPhase::succeeded);
  for (const auto& labels : seen) EXPECT_LE(labels.size(), 1) << labels.join(',').toStdString();
  EXPECT_EQ(chipLabels(), (QStringList{"Atlas"}));
  EXPECT_EQ(overlay->card()->inputs().title, "Work item ready");
}

}  // namespace
}  // namespace wendrake
