#pragma once
// How the terminal screen turns its display health into what the user sees of the
// link: the published link condition, the short relative times of the pane pickers
// and the texts of the unread bell. Pure functions.

#include <optional>

#include <QString>

#include "app/providers/link_state_provider.h"
#include "app/services/session/session_capabilities.h"
#include "app/services/terminal/terminal_display_proof.h"

namespace wendrake {

struct DaemonTopologyState;
struct MachineState;
struct OperationJournalState;

// What the link control adds to the published state.
struct LinkControlSegments {
  int pending = 0;
  bool viaCloud = false;
  bool operator==(const LinkControlSegments&) const = default;
};

// With an active terminal's connection: the operations pending on the machine
// cursor's pane (by connection, pane id and pane key); without one, every pending
// operation. Via cloud while the route goes through the hub although a direct
// address of the machine is known.
LinkControlSegments linkControlSegments(const std::optional<QString>& activeConnectionId, const MachineState* machine,
                                        const OperationJournalState& journal, const DaemonTopologyState& topology);

// A live display at this latency or more is slow.
inline constexpr qint64 kSlowLinkLatencyMs = 800;

// The first rule that matches: unavailable (inactive health or no stream), reconnecting,
// live (slow by latency, else ready when input is ready or degraded, else
// inputLimited), otherwise changing.
LinkCondition terminalLinkCondition(TerminalDisplayHealth health, CapabilityState input, CapabilityState stream,
                                    qint64 latencyMs);
// The link state the screen publishes: no queued count and no via-cloud flag (the
// link control adds both).
LinkState terminalPublishedLinkState(TerminalDisplayHealth health, CapabilityState input, CapabilityState stream,
                                     qint64 latencyMs);

// "now", "3m ago", "5h ago", "2d ago" (up to six days), then "1w ago", ...
QString formatRelativeTimeShort(qint64 nowMs, qint64 thenMs);

// "1 work item with unread activity", "12 work items ...", "No unread work items".
QString unreadIndicatorTooltip(qsizetype unread);
// The badge: N below 10, else "9+"; empty without unread items.
QString unreadBadgeText(qsizetype unread);

}  // namespace wendrake
