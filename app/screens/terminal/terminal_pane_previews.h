#pragma once
// The per-screen state of pane previews and blank recovery: the pane content cache
// and the one pending recovery timer with its serial.

#include <memory>

#include "app/screens/terminal/pane_content_cache.h"
#include "runtime/clock/timer.h"

namespace wendrake {

inline constexpr Millis kBlankRecoveryDelay{300};
// Previews may differ from the target by this many rows; remembered frames by none.
inline constexpr int kPreviewRowTolerance = 3;

struct TerminalPanePreviewState {
  PaneContentCache paneContentCache;
  int blankRecoverySerial = 0;
  std::unique_ptr<Timer> blankRecoveryTimer;
};

}  // namespace wendrake
