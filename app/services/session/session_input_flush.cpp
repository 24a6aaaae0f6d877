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
  if (!conn || !queue_.hasConnection(*conn) || _resyncing()) return false;
  const SessionState& s = session_.sessionState();
  if (s.ioMode == TerminalIOMode::daemon && _daemonReady()) return std::holds_alternative<AttachAttached>(s.attach);
  return s.ioMode == TerminalIOMode::hub;
}

QCoro::Task<void> SessionInputDelivery::flushInputQueue() {
  const std::optional<QString> conn = _sessionConnection();
  if (!conn || !queue_.hasConnection(*conn) || flushing_) co_return;
  if (!_canFlushQueuedInput()) {
    _scheduleQueueFlush(kFlushNotReadyDelay);
    co_return;
  }
  _cancelFlushTimer();
  flushing_ = true;
  const AliveToken alive = alive_.token();

  // Only the session machine's items: another machine's "%3" is not this one's.
  // The batch stays in the stored file (inFlight_) until each item has settled.
  const std::vector<QueuedInput> batch = queue_.drainConnection(*conn);
  inFlight_ = batch;
  _syncQueueState();

  std::set<QString> sent, failed, remaining, refused;
  std::vector<QueuedInput> requeue;
  auto keepFrom = [&](std::size_t from) {
    for (std::size_t j = from; j < batch.size(); ++j) {
      requeue.push_back(batch[j]);
      if (batch[j].operationId) remaining.insert(*batch[j].operationId);
    }
  };
  for (std::size_t i = 0; i < batch.size(); ++i) {
    const QueuedInput& item = batch[i];
    if (item.data.isEmpty()) continue;
    SendResult result = SendResult::queued;
    const bool named = item.paneId && !item.paneId->isEmpty();
    if (named) {
      result = co_await _sendKeyToPaneResult(*item.paneId, item.data, item.deliveryId, item.paste);
    } else {
      KeyDataOptions again{
          .operationId = item.operationId, .deliveryId = item.deliveryId, .fromFlush = true, .paste = item.paste};
      result = co_await sendKeyData(item.data, std::move(again));
    }
    if (!alive) co_return;
    if (result == SendResult::sent) {
      if (item.operationId) sent.insert(*item.operationId);
      continue;
    }
    if (result == SendResult::dropped) {
      if (item.operationId) failed.insert(*item.operationId);
      continue;
    }
    // Later items never overtake an undelivered one. sendKeyData has put an item
    // without a pane back in the queue itself.
    if (named) {
      keepFrom(i);
    } else {
      if (item.operationId) remaining.insert(*item.operationId);
      keepFrom(i + 1);
    }
    break;
  }

  inFlight_.clear();
  for (QueuedInput& item : requeue) {
    const std::optional<QString> opId = item.operationId;
    Queueing again{.deliveryId = item.deliveryId, .operationId = opId, .paneId = item.paneId, .paste = item.paste};
    if (!_enqueueInput(std::move(item.data), std::move(again)) && opId) refused.insert(*opId);
  }
  for (const QString& id : refused) {
    remaining.erase(id);
    sent.erase(id);
    failed.erase(id);
  }
  co_await saveQueueToStorage();
  if (!alive) co_return;
  _settleFlushedOperations(sent, failed, remaining);
  flushing_ = false;
  if (queue_.hasConnection(*conn)) {
    _rescheduleQueueFlush(_nextQueueRetryDelay());
  } else {
    retryCount_ = 0;
  }
}

void SessionInputDelivery::_settleFlushedOperations(const std::set<QString>& sent, const std::set<QString>& failed,
                                                    const std::set<QString>& remaining) {
  if (sent.empty() && failed.empty() && remaining.empty()) return;
  if (!_journal()) return;
  bool confirmedAny = false;
  for (const QString& id : sent) {
    if (remaining.contains(id)) continue;
    _journal()->markConfirmed(id);
    _journal()->supersedeOlderUncertainItems(id);
    confirmedAny = true;
  }
  if (confirmedAny) session_.requestSnapshot(QStringLiteral("queued-input-delivered"));
  for (const QString& id : remaining) _journal()->markQueued(id, QStringLiteral("Waiting for terminal input"));
  for (const QString& id : failed) {
    if (!remaining.contains(id)) _journal()->markFailed(id, QStringLiteral("Terminal pane no longer exists"));
  }
}

}  // namespace wendrake
