// The launch phase wording table, and what the card's activity tail shows.
#include "app/components/operation_progress_card.h"
#include "app/components/operation_progress_copy.h"

#include <gtest/gtest.h>

#include "app/services/pane_plan/work_launch_intent.h"
#include "app/theme/design_colors.h"

namespace wendrake {
namespace {

// Feeds hand-built operation states and activity events through two pure lookups and compares what
// comes back with tables of expected values. The first table fixes title, detail, colour and
// progress for each listed launch phase, with the machine name woven into some details. The second
// fixes which part of an event, if either, reaches the activity tail. No widget is created, so a
// mismatch points at the wording rules and not at painting.
TEST(OperationProgressCopy, EachPhaseHasItsWordingColourAndProgress) {
  struct Case {
    OperationPhase phase;
    const char* title;
    const char* detail;
    QColor color;
    // Empty for retryWait and reconciling, the two amber rows, which have no fraction to report. A
    // failed launch still reports 1.0, so full progress means finished, not successful.
    std::optional<double> progress;
  };
  const QColor primary = DesignColors::primary();
  const QColor amber = QColor::fromRgba(0xFFF59E0B);
  const Case cases[] = {
      {OperationPhase::resolvingTarget, "Finding the machine", "Resolving box for the launch", primary, 0.1},
      {OperationPhase::runningRoutine, "Creating the work item", "Running the launch routine on box", primary, 0.35},
      {OperationPhase::retryWait, "Reconnecting…", "box dropped offline; holding the launch", amber, std::nullopt},
      {OperationPhase::syncingTree, "Syncing the work tree", "Fetching the latest session tree", primary, 0.65},
      {OperationPhase::resolvingPane, "Opening the work item", "Locating the new pane", primary, 0.85},
      {OperationPhase::reconciling, "Checking the result",
       "The connection dropped after the launch was sent — checking whether the work was created", amber, std::nullopt},
      {OperationPhase::succeeded, "Work item ready", "Opening the terminal", QColor::fromRgba(0xFF22C55E), 1.0},
      {OperationPhase::failed, "Could not create the work item", "Unknown error", QColor::fromRgba(0xFFEF4444), 1.0},
  };
  // Each row sets just the connection name and the phase. The error stays unset, which is why the
  // failed row expects the fallback "Unknown error".
  for (const auto& c : cases) {
    OperationProgressState state;
    state.intent.connectionName = QStringLiteral("box");
    state.phase = c.phase;
    const auto copy = OperationProgressCopy::from(state);
    EXPECT_EQ(copy.title, QString::fromUtf8(c.title));
    EXPECT_EQ(copy.detail, QString::fromUtf8(c.detail));
    EXPECT_EQ(copy.color, c.color) << c.title;
    EXPECT_EQ(copy.progress, c.progress) << c.title;
  }
  // With an error present, its text replaces the fallback detail word for word.
  OperationProgressState failed;
  failed.phase = OperationPhase::failed;
  failed.error = QStringLiteral("Pick a machine");
  EXPECT_EQ(OperationProgressCopy::from(failed).detail, "Pick a machine");
}

// Telemetry mirrors its event names as titles; the card shows sentences only.
TEST(OperationProgressCopy, TheActivityTailShowsSentencesNeverBareNames) {
  struct Case {
    const char* title;
    const char* message;
    const char* shown;
  };
  // A dotted, underscored or single lowercase word counts as a name and is dropped, so "reconnect"
  // gives an empty text while "Reconnected" is shown. A sentence in the title wins over a name in
  // the message, and with an empty title a sentence in the message is used.
  const Case cases[] = {
      {"daemon_attach_proven", "daemon_attach_proven", ""},
      {"backoff_reset", "backoff_reset", ""},
      {"hub.health", "", ""},
      {"operation.step", "operation.step", ""},
      {"", "viewport_release_suppressed", ""},
      {"reconnect", "reconnect", ""},
      {"Resolving the launch target", "operation.step", "Resolving the launch target"},
      {"Syncing the work tree", "operation.step", "Syncing the work tree"},
      {"Create work item on box", "operation.started", "Create work item on box"},
      {"", "Upload finished", "Upload finished"},
      {"Activity log ready", "activity.initialized", "Activity log ready"},
      {"Reconnected", "", "Reconnected"},
  };
  for (const Case& c : cases) {
    ActivityEvent event;
    event.title = QString::fromUtf8(c.title);
    event.message = QString::fromUtf8(c.message);
    EXPECT_EQ(progressActivityText(event), QString::fromUtf8(c.shown)) << c.title << " / " << c.message;
  }
}

}  // namespace
}  // namespace wendrake
