#pragma once
// Small rules that keep a terminal screen bound to the right pane: the pacing of
// re-drives when the daemon attachment landed elsewhere, the take-over policy, and
// the frame gate's two pane tests.

#include <optional>

#include <QString>

#include "app/models/pane_ref.h"

namespace wendrake {

// An awaited pane exists and the attachment is on another connection or pane; an
// empty attached pane id does not count.
bool paneAttachDiverged(const std::optional<QString>& attachedPaneId, const std::optional<QString>& awaitedPaneId,
                        const QString& screenConnectionId, const std::optional<QString>& sessionConnectionId);

enum class AttachDivergenceAction { none, redrive, reportUnhealed, waitingBackoff };

// One per terminal screen. A divergence is re-driven 3 times in a row, reported once,
// then re-driven after pauses of 2, 4, 8 and at most 12 evaluations.
class AttachDivergenceWatchdog {
 public:
  static constexpr int kMaxConsecutiveRedrives = 3;
  static constexpr int kMaxBackoffEvaluations = 12;

  AttachDivergenceAction evaluate(const std::optional<QString>& attachedPaneId,
                                  const std::optional<QString>& awaitedPaneId, const QString& screenConnectionId,
                                  const std::optional<QString>& sessionConnectionId);

  int redrives() const { return redrives_; }
  int waits() const { return waits_; }
  bool reported() const { return reported_; }

 private:
  int redrives_ = 0;
  int waits_ = 0;
  bool reported_ = false;
};

// While another device has taken over a pane.
struct DesktopTakeoverPolicy {
  // The frame belongs to the blocked pane: by its own pane id, else by the active pane.
  static bool frameTargetsBlockedPane(const std::optional<QString>& activePaneId,
                                      const std::optional<QString>& blockedPaneId,
                                      const std::optional<QString>& framePaneId);
  // "escape" or "esc", in any case and with blanks around it.
  static bool specialKeyRequestsTakeControl(const QString& keyName);
};

struct PaneFrameGuard {
  // Any of the four ids is present and not empty.
  static bool hasConcretePaneTarget(const std::optional<QString>& activePaneId,
                                    const std::optional<QString>& awaitedPaneId,
                                    const std::optional<QString>& expectedDaemonPaneId,
                                    const std::optional<QString>& shownPaneId);
  // A frame of a confirmed pane may retarget an await unless the await names another pane.
  static bool mayRetargetToConfirmedPane(const std::optional<PaneRef>& awaited, const std::optional<PaneRef>& frame);
};

}  // namespace wendrake
