/*
 * Decides from pane and connection ids whether a terminal screen is attached where it should be,
 * and how to react when it is not. The watchdog keeps its counters between calls and counts
 * evaluations rather than time, so its pacing follows how often the caller evaluates. The
 * remaining rules are stateless, and most treat an empty id like an absent one.
 */
#include "app/screens/terminal/pane_switch/attach_divergence_watchdog.h"

#include <algorithm>

namespace wendrake {
namespace {

bool paneGuardIdPresent(const std::optional<QString>& id) { return id && !id->isEmpty(); }

}  // namespace

bool paneAttachDiverged(const std::optional<QString>& attachedPaneId, const std::optional<QString>& awaitedPaneId,
                        const QString& screenConnectionId, const std::optional<QString>& sessionConnectionId) {
  if (!awaitedPaneId) return false;
  // A known session on another connection diverges whatever the pane ids say; an unknown one
  // leaves the decision to the panes.
  if (sessionConnectionId && *sessionConnectionId != screenConnectionId) return true;
  return paneGuardIdPresent(attachedPaneId) && *attachedPaneId != *awaitedPaneId;
}

AttachDivergenceAction AttachDivergenceWatchdog::evaluate(const std::optional<QString>& attachedPaneId,
                                                          const std::optional<QString>& awaitedPaneId,
                                                          const QString& screenConnectionId,
                                                          const std::optional<QString>& sessionConnectionId) {
  // Only an evaluation without divergence resets the counters, so the next divergence starts with
  // a full set of quick re-drives and may be reported again.
  if (!paneAttachDiverged(attachedPaneId, awaitedPaneId, screenConnectionId, sessionConnectionId)) {
    redrives_ = 0;
    waits_ = 0;
    reported_ = false;
    return AttachDivergenceAction::none;
  }
  if (redrives_ < kMaxConsecutiveRedrives) {
    ++redrives_;
    return AttachDivergenceAction::redrive;
  }
  if (!reported_) {
    reported_ = true;
    waits_ = 0;
    return AttachDivergenceAction::reportUnhealed;
  }
  ++waits_;
  // With redrives_ at 3 the pause is 1, so the evaluation right after the report re-drives. At 4,
  // 5 and 6 it is 2, 4 and 8, and from 7 on 16 is cut to 12. Limiting the shift keeps it valid
  // however far redrives_ grows.
  const int shift = std::min(redrives_ - kMaxConsecutiveRedrives, 4);  // 2^4 already passes the cap
  const int pause = std::min(1 << shift, kMaxBackoffEvaluations);
  // The evaluation that reaches the pause re-drives itself: a pause of 4 gives three
  // waitingBackoff results, then redrive.
  if (waits_ < pause) return AttachDivergenceAction::waitingBackoff;
  waits_ = 0;
  ++redrives_;
  return AttachDivergenceAction::redrive;
}

bool DesktopTakeoverPolicy::frameTargetsBlockedPane(const std::optional<QString>& activePaneId,
                                                    const std::optional<QString>& blockedPaneId,
                                                    const std::optional<QString>& framePaneId) {
  if (!paneGuardIdPresent(blockedPaneId)) return false;
  // The frame's own id is decisive: a frame of another pane does not match even while the blocked
  // pane is active.
  if (paneGuardIdPresent(framePaneId)) return *framePaneId == *blockedPaneId;
  return activePaneId && *activePaneId == *blockedPaneId;
}

bool DesktopTakeoverPolicy::specialKeyRequestsTakeControl(const QString& keyName) {
  const QString key = keyName.trimmed().toLower();
  return key == u"escape" || key == u"esc";
}

bool PaneFrameGuard::hasConcretePaneTarget(const std::optional<QString>& activePaneId,
                                           const std::optional<QString>& awaitedPaneId,
                                           const std::optional<QString>& expectedDaemonPaneId,
                                           const std::optional<QString>& shownPaneId) {
  return paneGuardIdPresent(activePaneId) || paneGuardIdPresent(awaitedPaneId) ||
         paneGuardIdPresent(expectedDaemonPaneId) || paneGuardIdPresent(shownPaneId);
}

bool PaneFrameGuard::mayRetargetToConfirmedPane(const std::optional<PaneRef>& awaited,
                                                const std::optional<PaneRef>& frame) {
  if (!frame) return false;
  // Without an await, any present frame qualifies.
  return !awaited || awaited->samePane(*frame);
}

}  // namespace wendrake
