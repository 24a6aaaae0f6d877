#include "app/screens/terminal/terminal_link_state.h"

namespace wendrake {

LinkCondition terminalLinkCondition(TerminalDisplayHealth health, CapabilityState input, CapabilityState stream,
                                    qint64 latencyMs) {
  if (health == TerminalDisplayHealth::inactive || stream == CapabilityState::unavailable) {
    return LinkCondition::unavailable;
  }
  if (health == TerminalDisplayHealth::reconnecting) return LinkCondition::reconnecting;
  if (health == TerminalDisplayHealth::live) {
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
  const qint64 seconds = std::max<qint64>(0, (nowMs - thenMs) / 1000);
  if (seconds < 60) return QStringLiteral("now");
  const qint64 minutes = seconds / 60;
  if (minutes < 60) return QString::number(minutes) + QStringLiteral("m ago");
  const qint64 hours = minutes / 60;
  if (hours < 24) return QString::number(hours) + QStringLiteral("h ago");
  const qint64 days = hours / 24;
  if (days <= 6) return QString::number(days) + QStringLiteral("d ago");
  return QString::number(days / 7) + QStringLiteral("w ago");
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
