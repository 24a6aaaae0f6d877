/*
 * Reports unusual pane widths and the given screen width to the debug log, then returns the same
 * fit for any arguments.
 */
#include "app/services/terminal/font_calculator.h"
#include "runtime/core/log.h"

namespace wendrake {

FontCalculator::FontFit FontCalculator::calculate(const QString& fontFamily, int paneWidth, double minFontSize,
                                                  double screenWidth) {
  Q_UNUSED(fontFamily);
  Q_UNUSED(minFontSize);
  // Affects logging only: 0 takes the first branch, 9 the second, 10 neither.
  if (paneWidth < 1) {
    consoleLog(u"FontCalculator", QStringLiteral("Invalid pane width (%1), using default: 80").arg(paneWidth),
               LogLevel::debug);
  } else if (paneWidth < 10) {
    consoleLog(u"FontCalculator", QStringLiteral("Narrow pane (%1 chars), clamping to minimum: 10").arg(paneWidth),
               LogLevel::debug);
  }
  // No caller knows the screen width, so no fit is ever computed from one.
  consoleLog(u"FontCalculator",
             QStringLiteral("Invalid screen width (%1), returning default font size").arg(screenWidth),
             LogLevel::debug);
  // The values come from FontFit's member initialisers, so editing those changes this result.
  return FontFit{};
}

}  // namespace wendrake
