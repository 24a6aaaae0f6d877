#pragma once
// The pure rules of transport recovery and stale panes: which pane to re-attach, the
// retry delays, network flapping and the stale-pane error texts.

#include <optional>

#include <QString>

#include "app/services/session/session_state.h"
#include "runtime/clock/clock.h"

namespace wendrake {

struct MachineState;

// Where a recovery re-attaches.
struct DaemonAttachTarget {
  QString session;
  int windowIndex = 0;
  QString paneId;
  bool operator==(const DaemonAttachTarget&) const = default;
};

// The first pick of the named session (its window first, else its active or first
// window), else the first pick over the whole tree. A window's pick is its first
// active pane that is not avoided, else its first pane that is not avoided.
std::optional<DaemonAttachTarget> firstTreeAttachTarget(const MachineState* machine,
                                                        const std::optional<QString>& avoidPane,
                                                        const std::optional<QString>& sessionName,
                                                        std::optional<int> windowIndex);

// The focused pane when the tree holds it, else the cursor pane (when it is not the
// attached one), else the attached pane, else the first tree pick, else the cursor.
// An avoided pane is never chosen.
std::optional<DaemonAttachTarget> resolveDaemonRecoveryTarget(const MachineState* machine,
                                                              const std::optional<QString>& focusedPane,
                                                              const std::optional<QString>& avoidPane,
                                                              const std::optional<AttachAttached>& attached);

// 1 s, 2 s, 5 s, then 10 s for every later retry.
Millis daemonRecoveryRetryDelay(int retryCount);

// A network change less than 15 s after the last network-triggered recovery; a clock
// set back counts as not flapping.
bool isNetworkChangeFlapping(std::optional<qint64> lastMs, qint64 nowMs);

// Daemon texts that say the attached pane, window or session is gone.
bool isStaleDaemonPaneError(const std::optional<QString>& text);
// The first tmux pane id ("%" and digits) in the text.
std::optional<QString> paneIdInDaemonError(const QString& text);

// The attached pane of the session: attached, or the previous of a resync.
std::optional<AttachAttached> sessionAttachedPane(const AttachState& attach);

}  // namespace wendrake
