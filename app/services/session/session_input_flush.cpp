// The queue flush of SessionInputDelivery: its timer, pokes, back-off and the
// journal settle.

#include <array>

#include "app/services/daemon/daemon_client.h"
#include "app/services/operations/operation_journal_notifier.h"
#include "app/services/session/session_input_delivery.h"
#include "app/services/session/session_input_port.h"
#include "runtime/async/spawn.h"
#include "runtime/core/log.h"

namespace wendrake {

namespace {

constexpr std::array<Millis, 4> kQueueRetryDelays{Millis(250), Millis(500), Millis(1000), Millis(2000)};

}  // namespace

void SessionInputDelivery::_cancelFlushTimer() {
  flushTimer_.stop();
  flushDueMs_.reset();
}

void SessionInputDelivery::_scheduleQueueFlush(Millis delay, bool replaceIfEarlier) {
  if (queue_.isEmpty()) return;
  const qint64 due = Clock::current().monotonic().count() + delay.count();
  if (flushTimer_.isActive()) {
    if (!replaceIfEarlier) return;
    if (flushDueMs_ && due >= *flushDueMs_) return;
    _cancelFlushTimer();
  }
  flushDueMs_ = due;
  flushTimer_.start(delay, [this] {
    flushDueMs_.reset();
    if (queue_.isEmpty()) return;
    if (_canFlushQueuedInput()) {
      spawn(flushInputQueue(), "input queue flush");
    } else {
      _scheduleQueueFlush(kFlushNotReadyDelay);
    }
  });
}

void SessionInputDelivery::_rescheduleQueueFlush(Millis delay) {
  _cancelFlushTimer();
  _scheduleQueueFlush(delay);
}

void SessionInputDelivery::pokeQueueFlush() {
  if (!queue_.isEmpty()) _scheduleQueueFlush(Millis(0), true);
}

Millis SessionInputDelivery::_nextQueueRetryDelay() {
  const Millis delay = kQueueRetryDelays[std::size_t(std::clamp(retryCount_, 0, 3))];
  ++retryCount_;
  return delay;
}

bool SessionInputDelivery::_canFlushQueuedInput() const {
  const std::optional<QString> conn = _sessionConnection();
  if (!conn || !queue_.hasConnection(*conn) || busy_.contains(*conn) || _resyncing()) return false;
  const SessionState& s = session_.sessionState();
  if (s.ioMode == TerminalIOMode::daemon && _daemonServes(*conn)) return std::holds_alternative<AttachAttached>(s.attach);
  return s.ioMode == TerminalIOMode::hub;
}

QCoro::Task<void> SessionInputDelivery::flushInputQueue() {
  const std::optional<QString> session = _sessionConnection();
  if (!session || !queue_.hasConnection(*session) || flushing_ || busy_.contains(*session)) co_return;
  if (!_canFlushQueuedInput()) {
    _scheduleQueueFlush(kFlushNotReadyDelay);
    co_return;
  }
  const QString conn = *session;
  _cancelFlushTimer();
  flushing_ = true;
  flushConnection_ = conn;
  busy_.insert(conn);
  const Generation generation = _generation(conn);
  const AliveToken alive = alive_.token();

  // Only the session machine's items: another machine's "%3" is not this one's. The
  // batch stays in the stored file until each item has settled.
  const std::vector<QueuedInput> batch = queue_.drainConnection(conn);
  inFlight_ = batch;
  inFlightFrom_ = 0;
  _syncQueueState();

  std::set<QString> sent, failed, remaining;
  std::size_t stoppedAt = batch.size();
  bool discarded = false;
  for (std::size_t i = 0; i < batch.size(); ++i) {
    const QueuedInput& item = batch[i];
    if (item.data.isEmpty()) continue;
    // The user may have moved to another machine: this one's keys wait for it.
    if (_sessionConnection() != conn) {
      stoppedAt = i;
      break;
    }
    Outgoing out{.bytes = item.data,
                 .hubData = item.data,
                 .hubKind = HubInputKind::literal,
                 .deliveryId = _deliveryIdFor(item.operationId, item.deliveryId),
                 .operationId = item.operationId,
                 .paneId = item.paneId && !item.paneId->isEmpty() ? item.paneId : std::nullopt,
                 .paste = item.paste};
    const SendResult result = co_await _attempt(conn, std::move(out));
    if (!alive) co_return;
    if (_generation(conn) != generation) {
      // Cleared, purged or disconnected meanwhile: what was delivered counts, the rest
      // was discarded with its operations and is neither re-queued nor saved.
      if (result == SendResult::sent && item.operationId) sent.insert(*item.operationId);
      discarded = true;
      break;
    }
    if (result == SendResult::queued) {
      // Later items never overtake an undelivered one.
      stoppedAt = i;
      break;
    }
    if (item.operationId) (result == SendResult::sent ? sent : failed).insert(*item.operationId);
    inFlightFrom_ = i + 1;
    _markDirty(conn);
  }

  flushing_ = false;
  _releaseLine(conn);
  if (discarded) {
    _settleFlushedOperations(sent, {}, {});
    _scheduleQueueFlush();
    co_return;
  }
  inFlight_.clear();
  inFlightFrom_ = 0;
  std::vector<QueuedInput> rest;
  for (std::size_t j = stoppedAt; j < batch.size(); ++j) {
    rest.push_back(batch[j]);
    if (batch[j].operationId) remaining.insert(*batch[j].operationId);
  }
  const bool stopped = !rest.empty();
  // In front of whatever was typed while the flush ran.
  queue_.requeueAtHead(conn, std::move(rest));
  _markDirty(conn);
  _syncQueueState();
  _settleFlushedOperations(sent, failed, remaining);
  if (stopped) {
    _rescheduleQueueFlush(_nextQueueRetryDelay());
  } else {
    retryCount_ = 0;
    // Input typed during the flush goes on at once.
    if (queue_.hasConnection(conn)) _rescheduleQueueFlush(Millis(0));
  }
  // Another machine's items, when the user moved on meanwhile.
  _scheduleQueueFlush();
}

void SessionInputDelivery::_settleFlushedOperations(const std::set<QString>& sent, const std::set<QString>& failed,
                                                    const std::set<QString>& remaining) {
  if (sent.empty() && failed.empty() && remaining.empty()) return;
  if (!_journal()) return;
  bool confirmedAny = false;
  for (const QString& id : sent) {
    if (remaining.contains(id)) continue;
    confirmedAny = true;
    // Its acknowledgement confirmed it already; marking it again would only rewrite
    // the journal once more per key.
    const UserOperation* op = _journal()->state().find(id);
    if (op && op->status == UserOperationStatus::confirmed) continue;
    _journal()->markConfirmed(id);
    _journal()->supersedeOlderUncertainItems(id);
  }
  if (confirmedAny) session_.requestSnapshot(QStringLiteral("queued-input-delivered"));
  for (const QString& id : remaining) _journal()->markQueued(id, QStringLiteral("Waiting for terminal input"));
  for (const QString& id : failed) {
    if (!remaining.contains(id)) _journal()->markFailed(id, QStringLiteral("Terminal pane no longer exists"));
  }
}

}  // namespace wendrake
