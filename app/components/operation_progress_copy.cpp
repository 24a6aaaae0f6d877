/*
 * Turns the phase of a work launch into the title, detail, glyph, colour and progress shown for
 * it. The progress values are fixed marks for each phase, not measurements; the two amber phases
 * have none and count as indeterminate.
 */
#include "app/components/operation_progress_copy.h"

#include "app/services/pane_plan/work_launch_intent.h"
#include "app/theme/design_colors.h"

namespace wendrake {

namespace {
constexpr QRgb kLaunchAmber = 0xFFF59E0B;
constexpr QRgb kLaunchGreen = 0xFF22C55E;
constexpr QRgb kLaunchRed = 0xFFEF4444;
}  // namespace

OperationProgressCopy OperationProgressCopy::from(const OperationProgressState& state) {
  const QString& name = state.intent.connectionName;
  const QColor primary = DesignColors::primary();
  // There is no default label, so a compiler that warns about unhandled enumerators can point out
  // a newly added phase.
  switch (state.phase) {
    case OperationPhase::resolvingTarget:
      // The values fill the struct by position, so reordering its fields means reordering every
      // return here.
      return {QStringLiteral("Finding the machine"), QStringLiteral("Resolving ") + name + QStringLiteral(" for the launch"),
              Glyph::server, primary, 0.1};
    case OperationPhase::runningRoutine:
      return {QStringLiteral("Creating the work item"), QStringLiteral("Running the launch routine on ") + name,
              Glyph::terminal, primary, 0.35};
    case OperationPhase::retryWait:
      return {QStringLiteral("Reconnecting…"), name + QStringLiteral(" dropped offline; holding the launch"), Glyph::sync,
              QColor::fromRgba(kLaunchAmber), std::nullopt};
    case OperationPhase::syncingTree:
      return {QStringLiteral("Syncing the work tree"), QStringLiteral("Fetching the latest session tree"),
              Glyph::accountTree, primary, 0.65};
    case OperationPhase::resolvingPane:
      return {QStringLiteral("Opening the work item"), QStringLiteral("Locating the new pane"), Glyph::update, primary,
              0.85};
    case OperationPhase::reconciling:
      return {QStringLiteral("Checking the result"),
              QStringLiteral("The connection dropped after the launch was sent — checking whether the work was created"),
              Glyph::info, QColor::fromRgba(kLaunchAmber), std::nullopt};
    case OperationPhase::succeeded:
      return {QStringLiteral("Work item ready"), QStringLiteral("Opening the terminal"), Glyph::checkCircle,
              QColor::fromRgba(kLaunchGreen), 1.0};
    case OperationPhase::failed:
      // An empty error text counts as a missing one, so the detail is never blank. The progress of
      // 1.0 marks the end of the run, not success; red tells the two apart.
      return {QStringLiteral("Could not create the work item"),
              state.error && !state.error->isEmpty() ? *state.error : QStringLiteral("Unknown error"), Glyph::error,
              QColor::fromRgba(kLaunchRed), 1.0};
  }
  // Taken by a value that matches no case: empty texts, no glyph, an invalid colour and
  // indeterminate progress.
  return {};
}

}  // namespace wendrake
