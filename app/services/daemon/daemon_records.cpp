#include "app/services/daemon/daemon_records.h"

#include <algorithm>

#include "app/utils/wire_names.h"

namespace wendrake {
namespace {

constexpr WireNames<DaemonAckKind, 4> kAckKindNames{{{DaemonAckKind::written, "written"},
                                                     {DaemonAckKind::rejected, "rejected"},
                                                     {DaemonAckKind::duplicate, "duplicate"},
                                                     {DaemonAckKind::unknown, "unknown"}}};
constexpr WireNames<DaemonInputObservedStatus, 3> kObservedStatusNames{
    {{DaemonInputObservedStatus::observed, "observed"},
     {DaemonInputObservedStatus::uncertain, "uncertain"},
     {DaemonInputObservedStatus::unknown, "unknown"}}};

}  // namespace

QString daemonConnectionStateName(DaemonConnectionState state) {
  switch (state) {
    case DaemonConnectionState::disconnected:
      return QStringLiteral("disconnected");
    case DaemonConnectionState::connecting:
      return QStringLiteral("connecting");
    case DaemonConnectionState::authenticated:
      return QStringLiteral("authenticated");
  }
  return QStringLiteral("disconnected");
}

QString DaemonProtocolVersionMismatch::toString() const {
  return QStringLiteral("DaemonProtocolVersionMismatch(received=%1, expected=%2)").arg(received).arg(expected);
}

QString DaemonFrameTooLarge::toString() const {
  return QStringLiteral("DaemonFrameTooLarge(length=%1, limit=%2)").arg(declared).arg(limit);
}

QString daemonRouteAttemptStateText(DaemonRouteAttemptState state) {
  switch (state) {
    case DaemonRouteAttemptState::planned:
      return QStringLiteral("DaemonRouteAttemptState.planned");
    case DaemonRouteAttemptState::connecting:
      return QStringLiteral("DaemonRouteAttemptState.connecting");
    case DaemonRouteAttemptState::unavailable:
      return QStringLiteral("DaemonRouteAttemptState.unavailable");
    case DaemonRouteAttemptState::connected:
      return QStringLiteral("DaemonRouteAttemptState.connected");
    case DaemonRouteAttemptState::failed:
      return QStringLiteral("DaemonRouteAttemptState.failed");
  }
  return {};
}

std::optional<DaemonRouteAttemptStatus> DaemonRouteStatus::connectedAttempt() const {
  for (const auto& a : attempts) {
    if (a.state == DaemonRouteAttemptState::connected) return a;
  }
  return std::nullopt;
}

std::optional<DaemonRouteAttemptStatus> DaemonRouteStatus::activeAttempt() const {
  for (const auto& a : attempts) {
    if (a.state == DaemonRouteAttemptState::connecting) return a;
  }
  return std::nullopt;
}

QString daemonAckKindName(DaemonAckKind kind) { return wireNameOf(kind, kAckKindNames, "unknown"); }

DaemonAckKind daemonAckKindFromName(const QString& name) {
  return fromWireName(name, kAckKindNames, DaemonAckKind::unknown);
}

QString daemonInputObservedStatusName(DaemonInputObservedStatus status) {
  return wireNameOf(status, kObservedStatusNames, "unknown");
}

DaemonInputObservedStatus daemonInputObservedStatusFromName(const QString& name) {
  return fromWireName(name, kObservedStatusNames, DaemonInputObservedStatus::unknown);
}

QString DaemonInputAck::toString() const {
  return QStringLiteral("DaemonInputAck(seq=%1, deliveryId=%2, kind=DaemonAckKind.%3)")
      .arg(seq)
      .arg(deliveryId, daemonAckKindName(kind));
}

QString DaemonInputObservation::toString() const {
  return QStringLiteral("DaemonInputObservation(seq=%1, deliveryId=%2, pane=%3, observedSeq=%4, "
                        "status=DaemonInputObservedStatus.%5)")
      .arg(seq)
      .arg(deliveryId, pane)
      .arg(observedSeq)
      .arg(daemonInputObservedStatusName(status));
}

qint64 DaemonLeaseState::currentRemainingMs(qint64 nowMs) const {
  if (remainingMs < 1) return 0;
  return std::clamp<qint64>(remainingMs - (nowMs - receivedAtMs), 0, remainingMs);
}

DaemonLeaseState DaemonLeaseState::copyWith(qint64 receivedAt, qint64 remaining, std::optional<QString> newStatus,
                                            std::optional<QString> newReason) const {
  DaemonLeaseState next = *this;
  next.receivedAtMs = receivedAt;
  next.remainingMs = remaining;
  if (newStatus) next.status = std::move(*newStatus);
  if (newReason) next.reason = std::move(*newReason);
  return next;
}

QString daemonConnectionStateText(DaemonConnectionState state) {
  return QStringLiteral("DaemonConnectionState.") + daemonConnectionStateName(state);
}


QString daemonAckKindText(DaemonAckKind kind) { return QStringLiteral("DaemonAckKind.") + daemonAckKindName(kind); }

QString daemonInputObservedStatusText(DaemonInputObservedStatus status) {
  return QStringLiteral("DaemonInputObservedStatus.") + daemonInputObservedStatusName(status);
}

DaemonRouteAttemptStatus DaemonRouteAttemptStatus::copyWith(int tries, DaemonRouteAttemptState nextState,
                                                            DaemonRouteAttemptStatusChanges changes) const {
  DaemonRouteAttemptStatus next = *this;
  next.attempts = tries;
  next.state = nextState;
  if (changes.clearReason) {
    next.reason.reset();
  } else if (changes.reason) {
    next.reason = std::move(changes.reason);
  }
  if (changes.authFailure) next.authFailure = *changes.authFailure;
  if (changes.startedAtMs) next.startedAtMs = changes.startedAtMs;
  if (changes.completedAtMs) next.completedAtMs = changes.completedAtMs;
  return next;
}

void DaemonRoundTripEstimate::note(qint64 sampleMs) {
  if (sampleMs <= 0 || sampleMs > 60000) return;
  if (!estimateMs) {
    estimateMs = sampleMs;
    return;
  }
  // Integers, so the rounding is exact: halves go away from zero.
  const qint64 sum = sampleMs + 3 * *estimateMs;
  estimateMs = sum >= 0 ? (sum + 2) / 4 : -((-sum + 2) / 4);
}

}  // namespace wendrake
