#pragma once
// The plain records that a DaemonClient hands to its callers: link state, route
// status, acknowledgements, lease states and the answers of daemon requests. Value
// types with defaulted equality; no behaviour beyond small queries and text forms.

#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>

#include "app/models/scrollback_mode.h"
#include "runtime/clock/clock.h"
#include "runtime/core/result.h"
#include "runtime/json/json.h"

namespace wendrake {

enum class DaemonConnectionState { disconnected, connecting, authenticated };
// "disconnected", "connecting", "authenticated".
QString daemonConnectionStateName(DaemonConnectionState state);
// "DaemonConnectionState.authenticated"; likewise for the other enums below.
QString daemonConnectionStateText(DaemonConnectionState state);

// What a failed daemon request says. `state` covers "daemon is not connected",
// "daemon disconnected", "daemon parked" and the daemon's own failures; `timeout`
// carries the time that ran out; `cancelled` is a caller's cancellation predicate
// answering true ("file operation cancelled"), which no layer retries or rewrites;
// `notGitRepository` is a git command run outside a repository ("not a git repository").
struct DaemonError {
  enum class Kind { state, timeout, argument, cancelled, notGitRepository };
  Kind kind = Kind::state;
  QString message;
  Millis duration{0};

  static DaemonError stateError(QString message) { return {Kind::state, std::move(message), Millis(0)}; }
  static DaemonError timeoutError(QString message, Millis after) { return {Kind::timeout, std::move(message), after}; }
  static DaemonError argumentError(QString message) { return {Kind::argument, std::move(message), Millis(0)}; }
  static DaemonError cancelledError() { return {Kind::cancelled, QStringLiteral("file operation cancelled"), Millis(0)}; }
  bool isCancelled() const { return kind == Kind::cancelled; }
  bool operator==(const DaemonError&) const = default;
};
template <class T>
using DaemonResult = Result<T, DaemonError>;

// The frame reader's complaint about a version byte other than 1.
struct DaemonProtocolVersionMismatch {
  int received = 0;
  int expected = 1;
  // "DaemonProtocolVersionMismatch(received=2, expected=1)".
  QString toString() const;
  bool operator==(const DaemonProtocolVersionMismatch&) const = default;
};

// The frame reader's complaint about a declared payload length above its limit.
struct DaemonFrameTooLarge {
  qint64 declared = 0;
  qint64 limit = 0;
  // "DaemonFrameTooLarge(length=..., limit=...)".
  QString toString() const;
  bool operator==(const DaemonFrameTooLarge&) const = default;
};

// The active link as screens show it: protocol transport ("ws", "webrtc"), the
// sanitized target and the route name ("direct", "regional_relay", "hub_proxy", "webrtc").
struct DaemonTransportSnapshot {
  std::optional<QString> transport;
  std::optional<QString> target;
  std::optional<QString> route;
  bool operator==(const DaemonTransportSnapshot&) const = default;
};

enum class DaemonRouteAttemptState { planned, connecting, unavailable, connected, failed };
// "DaemonRouteAttemptState.connected".
QString daemonRouteAttemptStateText(DaemonRouteAttemptState state);

struct DaemonRouteAttempt;

// What DaemonRouteAttemptStatus::copyWith changes besides tries and state.
struct DaemonRouteAttemptStatusChanges {
  std::optional<QString> reason;
  bool clearReason = false;
  std::optional<bool> authFailure;
  std::optional<qint64> startedAtMs;
  std::optional<qint64> completedAtMs;
};

struct DaemonRouteAttemptStatus {
  // The serial of the attempt this row follows: rows are matched by it, never by
  // route and target (two relays of one name and target are two rows).
  quint64 attemptSerial = 0;
  QString route;
  QString target;
  int maxAttempts = 1;
  int attempts = 0;
  DaemonRouteAttemptState state = DaemonRouteAttemptState::planned;
  std::optional<QString> reason;
  bool authFailure = false;
  std::optional<qint64> startedAtMs;  // wall milliseconds
  std::optional<qint64> completedAtMs;

  // 0 tries, planned, no reason, no times.
  static DaemonRouteAttemptStatus planned(const DaemonRouteAttempt& attempt);
  // Tries and state always replaced; the rest as given, else kept.
  DaemonRouteAttemptStatus copyWith(int tries, DaemonRouteAttemptState nextState,
                                    DaemonRouteAttemptStatusChanges changes = {}) const;
  bool operator==(const DaemonRouteAttemptStatus&) const = default;
};

struct DaemonRouteStatus {
  std::optional<QString> target;
  std::optional<QString> policy;
  QString routeSummary = QStringLiteral("none");
  std::vector<DaemonRouteAttemptStatus> attempts;

  static DaemonRouteStatus idle() { return {}; }
  bool hasPlan() const { return !attempts.empty(); }
  // The first attempt in that state, or none.
  std::optional<DaemonRouteAttemptStatus> connectedAttempt() const;
  std::optional<DaemonRouteAttemptStatus> activeAttempt() const;
  bool operator==(const DaemonRouteStatus&) const = default;
};

enum class DaemonAckKind { written, rejected, duplicate, unknown };
QString daemonAckKindName(DaemonAckKind kind);
DaemonAckKind daemonAckKindFromName(const QString& name);
QString daemonAckKindText(DaemonAckKind kind);

enum class DaemonInputObservedStatus { observed, uncertain, unknown };
QString daemonInputObservedStatusName(DaemonInputObservedStatus status);
DaemonInputObservedStatus daemonInputObservedStatusFromName(const QString& name);
QString daemonInputObservedStatusText(DaemonInputObservedStatus status);

struct DaemonInputAck {
  qint64 seq = 0;
  QString deliveryId;
  DaemonAckKind kind = DaemonAckKind::unknown;
  QString toString() const;
  bool operator==(const DaemonInputAck&) const = default;
};

struct DaemonInputObservation {
  qint64 seq = 0;
  QString deliveryId;
  QString pane;
  qint64 observedSeq = 0;
  DaemonInputObservedStatus status = DaemonInputObservedStatus::unknown;
  QString toString() const;
  bool operator==(const DaemonInputObservation&) const = default;
};

// A non-empty raw-byte frame of the attached pane arrived.
struct DaemonVtBytes {
  bool operator==(const DaemonVtBytes&) const = default;
};

// The first screen frame of an attach.
struct DaemonAttachConfirmation {
  QString paneId;
  qint64 attachGeneration = 0;
  bool operator==(const DaemonAttachConfirmation&) const = default;
};

// Send time and sequence number of an input whose echo reached the screen.
struct DaemonPaintTrace {
  qint64 sentAtMs = 0;
  qint64 seq = 0;
  bool operator==(const DaemonPaintTrace&) const = default;
};

struct DaemonLeaseState {
  QString status;
  QString paneId;
  QString leaseId;
  QString viewportId;
  QString reason;
  qint64 timeoutMs = 0;
  qint64 remainingMs = 0;
  QString ownerAccountId;
  QString ownerDeviceId;
  QString ownerUsername;
  qint64 receivedAtMs = 0;  // wall milliseconds

  // Milliseconds left now, clamped to 0..remainingMs.
  qint64 currentRemainingMs(qint64 nowMs) const;
  DaemonLeaseState copyWith(qint64 receivedAt, qint64 remaining, std::optional<QString> newStatus = std::nullopt,
                            std::optional<QString> newReason = std::nullopt) const;
  bool operator==(const DaemonLeaseState&) const = default;
};

struct DaemonCommandResult {
  bool ok = false;
  QString output;
  QString error;
  bool operator==(const DaemonCommandResult&) const = default;
};

struct DaemonScrollbackChunk {
  QString paneId;
  qint64 historySize = 0;
  qint64 startLine = 0;
  qint64 endLine = 0;
  QString content;
  bool operator==(const DaemonScrollbackChunk&) const = default;
};

struct DaemonViewportSlice {
  QString paneId;
  std::optional<qint64> paneWidth;
  std::optional<qint64> paneHeight;
  qint64 rowsFromBottom = 0;
  qint64 historySize = 0;
  qint64 startLine = 0;
  qint64 endLine = 0;
  QString content;
  QString contentHash;
  // The daemon's link list as it came ("terminal_links"; null when absent), read by
  // the terminal link extractor.
  Json terminalLinks;
  bool operator==(const DaemonViewportSlice&) const = default;
};

struct DaemonViewportResizeResult {
  bool applied = false;
  std::optional<qint64> actualCols;
  std::optional<qint64> actualRows;
  std::optional<QString> reason;
  std::optional<QString> leaseId;
  std::optional<qint64> expiresAt;
  std::optional<QString> ownerAccountId;
  std::optional<QString> ownerDeviceId;
  std::optional<QString> ownerUsername;
  std::optional<qint64> anchorRowsFromBottom;

  static DaemonViewportResizeResult notApplied(QString why) {
    DaemonViewportResizeResult r;
    r.reason = std::move(why);
    return r;
  }
  bool operator==(const DaemonViewportResizeResult&) const = default;
};

struct DaemonFileEntry {
  QString name;
  QString path;
  qint64 size = 0;
  std::optional<qint64> modifiedAtMs;  // none for 0 or less
  bool isDir = false;
  bool operator==(const DaemonFileEntry&) const = default;
};

struct DaemonFileListResult {
  QString path;
  QString home;
  std::vector<DaemonFileEntry> entries;
  bool operator==(const DaemonFileListResult&) const = default;
};

struct DaemonFileStatResult {
  QString path;
  qint64 size = 0;
  std::optional<qint64> modifiedAtMs;
  bool isDir = false;
  bool exists = false;
  bool operator==(const DaemonFileStatResult&) const = default;
};

struct DaemonFileReadResult {
  QByteArray bytes;
  bool eof = true;
  qint64 size = 0;
  bool operator==(const DaemonFileReadResult&) const = default;
};

struct DaemonFilePreviewResult {
  qint64 originalSize = 0;
  QByteArray data;
  bool operator==(const DaemonFilePreviewResult&) const = default;
};

// "SessionCreated": nothing is kept (this client never asks for a session to be made).
struct DaemonSessionCreated {
  bool operator==(const DaemonSessionCreated&) const = default;
};

// A smoothed input round trip: the first sample, then (sample + 3 x estimate) / 4
// rounded half away from zero. Samples of 0 ms or less, or above 60 s, are ignored.
struct DaemonRoundTripEstimate {
  std::optional<qint64> estimateMs;
  void note(qint64 sampleMs);
  bool operator==(const DaemonRoundTripEstimate&) const = default;
};

struct DaemonFileWriteResult {
  QString path;
  qint64 bytesWritten = 0;
  bool operator==(const DaemonFileWriteResult&) const = default;
};

}  // namespace wendrake
