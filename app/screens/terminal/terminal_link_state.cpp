/*
 * Turns raw facts about a terminal's connection into the values its link display shows. The
 * condition comes from health, capabilities and latency; the pending count and cloud flag are
 * worked out separately from the journal and the route, and terminalPublishedLinkState leaves
 * their places neutral. The remaining helpers format ages and unread counts. No state is kept
 * here, so the callers decide when to recompute.
 */
#include "app/screens/terminal/terminal_link_state.h"

#include "app/models/mesh_state.h"
#include "app/services/operations/operation_journal_state.h"
#include "app/services/route/daemon_topology_state.h"
#include "app/utils/relative_age.h"

namespace wendrake {

LinkControlSegments linkControlSegments(const std::optional<QString>& activeConnectionId, const MachineState* machine,
                                        const OperationJournalState& journal, const DaemonTopologyState& topology) {
  LinkControlSegments out;
  std::optional<QString> paneId;
  std::optional<QString> paneKey;
  // Pane id and key are set together or not at all. Connection "c1", session "main" and pane "p3"
  // give the key "c1:main:p3".
  if (activeConnectionId && machine && machine->cursor && machine->cursor->paneId) {
    paneId = machine->cursor->paneId;
    paneKey = *activeConnectionId + QLatin1Char(':') + machine->cursor->session + QLatin1Char(':') + *paneId;
  }
  out.pending = journal.pendingCountForScope(activeConnectionId, paneId, paneKey);
  // An address of blanks only is trimmed to nothing and counts as no direct address.
  out.viaCloud = topology.usesHub && topology.directUrl.has_value() && !topology.directUrl->trimmed().isEmpty();
  return out;
}

LinkCondition terminalLinkCondition(TerminalDisplayHealth health, CapabilityState input, CapabilityState stream,
                                    qint64 latencyMs) {
  // Checked first, so a live display without a stream is unavailable whatever its latency.
  if (health == TerminalDisplayHealth::inactive || stream == CapabilityState::unavailable) {
    return LinkCondition::unavailable;
  }
  if (health == TerminalDisplayHealth::reconnecting) return LinkCondition::reconnecting;
  if (health == TerminalDisplayHealth::live) {
    // Latency is tested before input: with input unavailable, 800 ms gives slow and 799 ms gives
    // inputLimited.
    if (latencyMs >= kSlowLinkLatencyMs) return LinkCondition::slow;
    const bool typable = input == CapabilityState::ready || input == CapabilityState::degraded;
    return typable ? LinkCondition::ready : LinkCondition::inputLimited;
  }
  return LinkCondition::changing;
}

LinkState terminalPublishedLinkState(TerminalDisplayHealth health, CapabilityState input, CapabilityState stream,
                                     qint64 latencyMs) {
  return LinkState{terminalLinkCondition(health, input, stream, latencyMs), 0, false, static_cast<int>(latencyMs)};
}

QString formatRelativeTimeShort(qint64 nowMs, qint64 thenMs) {
  return formatRelativeAge(nowMs, thenMs, kRelativeAgeTerminal);
}

QString unreadIndicatorTooltip(qsizetype unread) {
  if (unread <= 0) return QStringLiteral("No unread work items");
  return QString::number(unread) + QStringLiteral(" work item") + (unread == 1 ? QString() : QStringLiteral("s")) +
         QStringLiteral(" with unread activity");
}

QString unreadBadgeText(qsizetype unread) {
  if (unread <= 0) return QString();
  return unread < 10 ? QString::number(unread) : QStringLiteral("9+");
}

}  // namespace wendrake
