#include "app/services/session/session_input_delivery.h"

#include <random>

#include "app/services/daemon/daemon_client.h"
#include "app/services/operations/operation_journal_notifier.h"
#include "app/services/session/input_queue_store.h"
#include "app/services/session/session_input_port.h"
#include "app/services/session/tmux_key_bytes.h"
#include "runtime/async/spawn.h"
#include "runtime/core/log.h"
#include "runtime/ui/app_lifecycle.h"

namespace wendrake {

namespace {

constexpr QStringView kSessionInputTag = u"[SessionService] ";

QString base36Text(quint64 value) { return QString::number(value, 36).toLower(); }

}  // namespace

QString sendResultText(SendResult result) {
  const char* name = "sent";
  switch (result) {
    case SendResult::sent: break;
    case SendResult::dropped: name = "dropped"; break;
    case SendResult::queued: name = "queued"; break;
  }
  return QStringLiteral("SendResult.") + QLatin1String(name);
}

std::optional<QString> operationIdFromDeliveryId(const QString& deliveryId) {
  if (deliveryId.isEmpty()) return std::nullopt;
  const qsizetype colon = deliveryId.lastIndexOf(u':');
  if (colon <= 0) return std::nullopt;
  QString id = deliveryId.left(colon);
  if (id.startsWith(QLatin1String("anon-"))) return std::nullopt;
  return id;
}

QString mintDeliveryNonce() {
  // Only needs to differ between service instances; not a secret.
  static std::mt19937_64 generator(std::random_device{}());
  std::uniform_int_distribution<quint64> pick(0, 4294967294ULL);
  return base36Text(quint64(Clock::current().wallMillis())) + base36Text(pick(generator));
}

SessionInputDelivery::SessionInputDelivery(SessionServiceInputPort& session, DaemonClient& daemon,
                                           OperationJournalNotifier* journal, InputQueueStore* store)
    : session_(session), daemon_(daemon), journal_(journal), store_(store), nonce_(mintDeliveryNonce()) {
  if (store_) writer_ = std::make_unique<InputQueueWriter>(*store_);
  ackSubscription_ = daemon_.inputAcks().listen([this](const DaemonInputAck& ack) { _onDaemonInputAck(ack); });
  // What the user was told is queued reaches the disk before the process may end.
  lifecycleSubscription_ = AppLifecycle::instance().addObserver([this](AppLifecycleState state) {
    if (state == AppLifecycleState::paused || state == AppLifecycleState::detached) saveQueueNow();
  });
}

SessionInputDelivery::~SessionInputDelivery() { dispose(); }

void SessionInputDelivery::dispose() {
  ackSubscription_.cancel();
  lifecycleSubscription_.cancel();
  _cancelFlushTimer();
  queue_.dispose();
  saveQueueNow();
}

// ---- state tests ----

std::optional<QString> SessionInputDelivery::_sessionConnection() const {
  const std::optional<QString>& id = session_.sessionState().connectionId;
  if (!id || id->isEmpty()) return std::nullopt;
  return id;
}

bool SessionInputDelivery::_daemonMode() const { return session_.sessionState().ioMode == TerminalIOMode::daemon; }
bool SessionInputDelivery::_hubMode() const { return session_.sessionState().ioMode == TerminalIOMode::hub; }

bool SessionInputDelivery::_daemonServes(const QString& connectionId) const {
  // The shared client may still hold the link of the machine the user just left.
  return daemon_.state() == DaemonConnectionState::authenticated && daemon_.connectionId() == connectionId &&
         daemon_.transportConnectionId().value_or(connectionId) == connectionId;
}

bool SessionInputDelivery::_daemonReady() const {
  const std::optional<QString> conn = _sessionConnection();
  return conn ? _daemonServes(*conn) : daemon_.state() == DaemonConnectionState::authenticated;
}

bool SessionInputDelivery::_resyncing() const {
  return std::holds_alternative<AttachResyncing>(session_.sessionState().attach);
}

SessionInputDelivery::Generation SessionInputDelivery::_generation(const QString& connectionId) const {
  const auto it = lineGenerations_.find(connectionId);
  return Generation{epoch_, it == lineGenerations_.end() ? 0 : it->second};
}

void SessionInputDelivery::_failOperation(const std::optional<QString>& operationId, const QString& detail) {
  if (_journal() && operationId) _journal()->markFailed(*operationId, detail);
}

// ---- delivery ids ----

QString SessionInputDelivery::_newDeliveryId(const std::optional<QString>& operationId) {
  ++counter_;
  const QString prefix = operationId && !operationId->isEmpty()
                             ? *operationId
                             : QStringLiteral("anon-") + QString::number(Clock::current().wallMicros());
  return prefix + u':' + nonce_ + u'-' + QString::number(counter_);
}

QString SessionInputDelivery::operationDeliveryId(const QString& operationId, int part) {
  return operationId + QStringLiteral(":p") + QString::number(part);
}

QString SessionInputDelivery::_operationDeliveryId(const std::optional<QString>& operationId) {
  if (!operationId || operationId->isEmpty()) return _newDeliveryId(std::nullopt);
  return operationDeliveryId(*operationId, operationParts_[*operationId]++);
}

QString SessionInputDelivery::_deliveryIdFor(const std::optional<QString>& operationId,
                                             const std::optional<QString>& deliveryId) {
  if (deliveryId && !deliveryId->isEmpty()) return *deliveryId;
  return _operationDeliveryId(operationId);
}

// ---- the two links ----

QCoro::Task<SendResult> SessionInputDelivery::_sendDaemonInputConfirmed(QString data, QString deliveryId,
                                                                         std::optional<QString> paneId, bool paste) {
  if (!_daemonReady()) co_return SendResult::dropped;
  const AliveToken alive = alive_.token();
  const DaemonResult<DaemonInputAck> ack =
      co_await daemon_.sendInputAndWait(std::move(data), std::move(deliveryId), std::move(paneId), paste);
  if (!alive) co_return SendResult::dropped;
  if (!ack.ok()) {
    if (ack.error().kind == DaemonError::Kind::timeout) {
      consoleLog(kSessionInputTag, QStringLiteral("daemon input ack timed out"));
      co_return SendResult::queued;
    }
    consoleLog(kSessionInputTag, QStringLiteral("daemon input failed: ") + ack.error().message);
    co_return SendResult::dropped;
  }
  switch (ack.value().kind) {
    case DaemonAckKind::written:
    case DaemonAckKind::duplicate:
      co_return SendResult::sent;
    case DaemonAckKind::rejected:
    case DaemonAckKind::unknown:
      break;
  }
  co_return SendResult::dropped;
}

QCoro::Task<bool> SessionInputDelivery::_sendHubInput(QString data, HubInputKind kind, std::optional<QString> paneId) {
  const std::optional<QString> conn = _sessionConnection();
  if (!conn) co_return false;
  co_return co_await _sendHubInput(*conn, std::move(data), kind, std::move(paneId));
}

QCoro::Task<bool> SessionInputDelivery::_sendHubInput(QString connectionId, QString data, HubInputKind kind,
                                                      std::optional<QString> paneId) {
  if (connectionId.isEmpty() || _sessionConnection() != connectionId) co_return false;
  std::optional<QString> nodeKey = session_.hubNodeKey(connectionId);
  if (!nodeKey) co_return false;
  std::optional<QString> pane = paneId && !paneId->isEmpty() ? paneId : session_.fleetCursorPaneId();
  if (!pane || pane->isEmpty()) co_return false;
  const AliveToken alive = alive_.token();
  const bool ok = co_await session_.sendHubTerminalInput(std::move(*nodeKey), std::move(*pane), std::move(data), kind);
  co_return alive && ok;
}

QCoro::Task<SendResult> SessionInputDelivery::_attempt(QString connectionId, Outgoing out) {
  if (_sessionConnection() != connectionId) co_return SendResult::queued;
  if (_daemonMode()) {
    if (!out.bytes || !_daemonServes(connectionId)) co_return SendResult::queued;
    co_return co_await _sendDaemonInputConfirmed(*out.bytes, out.deliveryId, out.paneId, out.paste);
  }
  if (_hubMode()) {
    const bool ok = co_await _sendHubInput(connectionId, out.hubData, out.hubKind, out.paneId);
    co_return ok ? SendResult::sent : SendResult::queued;
  }
  co_return SendResult::queued;
}

void SessionInputDelivery::_releaseLine(const QString& connectionId) {
  const auto waiting = lineWaiters_.find(connectionId);
  if (waiting == lineWaiters_.end() || waiting->second.empty()) {
    busy_.erase(connectionId);
    return;
  }
  // Handed straight to the next key, which stays first in line until it runs: a key
  // typed in between lines up behind it.
  waiting->second.front().complete();
}

QCoro::Task<SendResult> SessionInputDelivery::_deliverOrQueue(Outgoing out, Fallback fallback) {
  const std::optional<QString> conn = _sessionConnection();
  // The pane is the one shown when the key was typed, also if it has to wait.
  Queueing item{.deliveryId = out.deliveryId, .operationId = out.operationId,
                .paneId = out.paneId ? out.paneId : session_.fleetCursorPaneId(), .paste = out.paste};
  const auto queueIt = [&] {
    return out.bytes ? _queue(conn, *out.bytes, std::move(item)) : SendResult::dropped;
  };
  const Generation generation = conn ? _generation(*conn) : Generation{};
  const AliveToken alive = alive_.token();
  bool holding = false;  // the line was handed to this send after it waited
  for (;;) {
    if (conn && !holding && lineWaiters_.contains(*conn)) {
      // Keys before it wait for their turn: it lines up behind them.
    } else {
      // New input never overtakes older input of its machine.
      const bool mustQueue = !conn || _sessionConnection() != conn || _resyncing() || queue_.hasConnection(*conn) ||
                             (flushing_ && flushConnection_ == *conn);
      const bool linkUp = !mustQueue && (_daemonMode() ? out.bytes && _daemonServes(*conn) : _hubMode());
      if (!linkUp) {
        if (holding) _releaseLine(*conn);
        if (!mustQueue && !fallback.queueOnTimeout) co_return SendResult::dropped;
        co_return queueIt();
      }
      if (holding) break;
      if (!busy_.contains(*conn)) {
        busy_.insert(*conn);
        break;
      }
    }
    // The key before it still waits for its answer: this one goes next, once that
    // answer is in, and is queued only if that one came back undelivered.
    std::deque<Completer<void>>& line = lineWaiters_[*conn];
    line.emplace_back();
    Future<void> granted = line.back().future();
    try {
      co_await granted;
    } catch (const BrokenPromise&) {
      co_return SendResult::dropped;  // the delivery ended first
    }
    if (!alive) co_return SendResult::dropped;
    holding = true;
    std::deque<Completer<void>>& mine = lineWaiters_[*conn];
    mine.pop_front();
    if (mine.empty()) lineWaiters_.erase(*conn);
    if (_generation(*conn) != generation) {
      // Cleared (or purged) while it waited.
      _releaseLine(*conn);
      _cancelOperations({QueuedInput{.operationId = out.operationId}});
      co_return SendResult::dropped;
    }
  }
  // The line is held until the answer: input typed meanwhile waits behind this one.
  sending_.insert(out.deliveryId);
  const SendResult r = co_await _attempt(*conn, out);
  // Gone meanwhile (the application ends): nothing holds the input any more.
  if (!alive) co_return r == SendResult::sent ? r : SendResult::dropped;
  sending_.erase(out.deliveryId);
  SendResult answer = r;
  const bool keep = r == SendResult::queued ? fallback.queueOnTimeout : r == SendResult::dropped && fallback.queueOnDrop;
  if (keep && out.bytes) {
    if (_generation(*conn) != generation) {
      // Cleared (or purged) while it waited: it is not kept for later.
      _cancelOperations({QueuedInput{.operationId = out.operationId}});
      answer = SendResult::dropped;
    } else {
      // Everything queued meanwhile was typed after it: it goes back in front.
      std::vector<QueuedInput> back{QueuedInput{.data = *out.bytes,
                                                .paneId = item.paneId,
                                                .operationId = out.operationId,
                                                .deliveryId = out.deliveryId,
                                                .paste = out.paste}};
      queue_.requeueAtHead(*conn, std::move(back));
      _markDirty(*conn);
      _syncQueueState();
      answer = SendResult::queued;
    }
  } else if (r == SendResult::queued) {
    answer = SendResult::dropped;
  }
  // After the re-queue: a key waiting behind this one then queues behind it.
  _releaseLine(*conn);
  if (answer == SendResult::queued) {
    _scheduleQueueFlush();
  } else if (queue_.hasConnection(*conn) && !busy_.contains(*conn)) {
    // Input that waited behind this send goes now.
    _scheduleQueueFlush(Millis(0), true);
  }
  co_return answer;
}

// ---- queueing ----

bool SessionInputDelivery::_enqueueInput(const std::optional<QString>& connectionId, QString data, Queueing item) {
  if (!connectionId) {
    _failOperation(item.operationId, QStringLiteral("No machine for this input"));
    return false;
  }
  QueuedInput input{
      .data = std::move(data),
      .paneId = item.paneId ? item.paneId : session_.fleetCursorPaneId(),
      .operationId = item.operationId,
      .deliveryId = item.deliveryId,
      .connectionId = connectionId,
      .paste = item.paste,
  };
  if (!queue_.enqueue(std::move(input))) {
    _failOperation(item.operationId, QStringLiteral("Input queue full"));
    return false;
  }
  _markDirty(*connectionId);
  _syncQueueState();
  _scheduleQueueFlush();
  return true;
}

SendResult SessionInputDelivery::_queue(const std::optional<QString>& connectionId, QString data, Queueing item) {
  return _enqueueInput(connectionId, std::move(data), std::move(item)) ? SendResult::queued : SendResult::dropped;
}

void SessionInputDelivery::_syncQueueState() { session_.syncQueuedInputLength(queue_.length()); }

// ---- storage ----

void SessionInputDelivery::_markDirty(const QString& connectionId) {
  if (!writer_) return;
  dirty_.insert(connectionId);
  if (!saveTimer_.isActive()) saveTimer_.start(kSaveDebounce, [this] { (void)_writeDirty(); });
}

std::vector<QueuedInput> SessionInputDelivery::_storedItemsOf(const QString& connectionId) const {
  std::vector<QueuedInput> items;
  if (flushing_ && flushConnection_ == connectionId) {
    for (std::size_t i = inFlightFrom_; i < inFlight_.size(); ++i) items.push_back(inFlight_[i]);
  }
  std::vector<QueuedInput> queued = queue_.itemsOf(connectionId);
  items.insert(items.end(), std::make_move_iterator(queued.begin()), std::make_move_iterator(queued.end()));
  return items;
}

Future<void> SessionInputDelivery::_writeDirty() {
  saveTimer_.stop();
  Completer<void> written;
  if (!writer_ || dirty_.empty()) {
    written.complete();
    return written.future();
  }
  auto left = std::make_shared<std::size_t>(dirty_.size());
  const AliveToken alive = alive_.token();
  const quint64 epoch = epoch_;
  for (const QString& conn : std::exchange(dirty_, {})) {
    writer_->write(conn, _storedItemsOf(conn), [this, alive, epoch, conn, left, written](bool ok) mutable {
      // A failed write leaves the memory queue in charge; the next change tries again.
      if (!ok && alive && epoch == epoch_) dirty_.insert(conn);
      if (--*left == 0) written.complete();
    });
  }
  return written.future();
}

QCoro::Task<void> SessionInputDelivery::saveQueueToStorage() {
  Future<void> written = _writeDirty();
  try {
    co_await written;
  } catch (const BrokenPromise&) {
    // The delivery ended first; it wrote what it held on the way out.
  }
}

void SessionInputDelivery::saveQueueNow() {
  (void)_writeDirty();
  if (writer_) writer_->waitIdle();
}

QCoro::Task<void> SessionInputDelivery::loadQueueFromStorage(QString connectionId) {
  if (!store_ || connectionId.isEmpty()) co_return;
  // The file then holds exactly what memory holds, so whatever it adds is not here.
  saveQueueNow();
  const QString text = store_->load(connectionId);
  if (text.isEmpty()) co_return;
  InputQueue stored;
  stored.deserialize(text);
  std::set<QString> known = sending_;
  for (const QueuedInput& item : queue_.items()) {
    if (item.deliveryId) known.insert(*item.deliveryId);
  }
  for (const QueuedInput& item : inFlight_) {
    if (item.deliveryId) known.insert(*item.deliveryId);
  }
  std::map<QString, std::vector<QueuedInput>> fresh;
  std::vector<QueuedInput> nameless;
  for (const QueuedInput& item : stored.items()) {
    if (!item.connectionId || item.connectionId->isEmpty()) {
      nameless.push_back(item);
    } else if (!item.deliveryId || !known.contains(*item.deliveryId)) {
      fresh[*item.connectionId].push_back(item);
    }
  }
  // Input stored by an older version names no machine: it could have been typed for
  // any, so it is never delivered.
  if (!nameless.empty()) {
    for (const QueuedInput& item : nameless) {
      _failOperation(item.operationId, QStringLiteral("Queued input names no machine"));
    }
    consoleLog(kSessionInputTag, QStringLiteral("Dropped %1 stored input(s) that name no machine").arg(nameless.size()));
    _markDirty(connectionId);
  }
  for (auto& [conn, items] : fresh) {
    queue_.requeueAtHead(conn, std::move(items));
    _markDirty(conn);
  }
  _syncQueueState();
  consoleLog(kSessionInputTag, QStringLiteral("Restored %1 queued chars").arg(queue_.length()));
  _scheduleQueueFlush();
}

QCoro::Task<void> SessionInputDelivery::removeQueuedOperation(QString operationId) {
  if (!queue_.containsOperation(operationId)) co_return;
  for (const QueuedInput& item : queue_.removeOperation(operationId)) {
    if (item.connectionId) _markDirty(*item.connectionId);
  }
  _syncQueueState();
  co_await saveQueueToStorage();
}

void SessionInputDelivery::_cancelOperations(const std::vector<QueuedInput>& items) {
  if (!_journal()) return;
  std::set<QString> done;
  for (const QueuedInput& item : items) {
    if (!item.operationId || !done.insert(*item.operationId).second) continue;
    _journal()->cancel(*item.operationId, QStringLiteral("Queued input discarded"));
  }
}

void SessionInputDelivery::clearInputQueue() {
  const std::optional<QString> conn = _sessionConnection();
  std::vector<QueuedInput> discarded;
  // The running flush's unsettled items are discarded with the rest.
  if (flushing_ && (!conn || flushConnection_ == *conn)) {
    for (std::size_t i = inFlightFrom_; i < inFlight_.size(); ++i) discarded.push_back(inFlight_[i]);
    inFlight_.clear();
    inFlightFrom_ = 0;
  }
  std::vector<QueuedInput> queued = conn ? queue_.drainConnection(*conn) : queue_.drain();
  discarded.insert(discarded.end(), std::make_move_iterator(queued.begin()), std::make_move_iterator(queued.end()));
  if (conn) {
    _advanceGeneration(*conn);
    _markDirty(*conn);
  } else {
    ++epoch_;
    for (const QueuedInput& item : discarded) {
      if (item.connectionId) _markDirty(*item.connectionId);
    }
  }
  _cancelOperations(discarded);
  _syncQueueState();
  _cancelFlushTimer();
  retryCount_ = 0;
  spawn(saveQueueToStorage(), "input queue save");
}

void SessionInputDelivery::forgetAllForPurge() {
  ++epoch_;
  queue_.clear();
  inFlight_.clear();
  inFlightFrom_ = 0;
  dirty_.clear();
  saveTimer_.stop();
  // A write already on its way must not recreate a file the purge is about to delete.
  if (writer_) writer_->cancelPending();
  _cancelFlushTimer();
  retryCount_ = 0;
  _syncQueueState();
}

// ---- text ----

QCoro::Task<SendResult> SessionInputDelivery::sendKeyData(QString data, KeyDataOptions options) {
  Outgoing out{.bytes = data,
               .hubData = data,
               .hubKind = HubInputKind::literal,
               .deliveryId = _deliveryIdFor(options.operationId, options.deliveryId),
               .operationId = options.operationId,
               .paste = options.paste};
  if (options.fromFlush) {
    // One attempt; the flush keeps the item itself.
    const std::optional<QString> conn = _sessionConnection();
    if (!conn) co_return SendResult::dropped;
    co_return co_await _attempt(*conn, std::move(out));
  }
  co_return co_await _deliverOrQueue(std::move(out), Fallback{});
}

QCoro::Task<SendResult> SessionInputDelivery::sendKeyDataToPane(QString paneId, QString data,
                                                                PaneDataOptions options) {
  const std::optional<QString> sessionConn = _sessionConnection();
  if (options.connectionId && !options.connectionId->isEmpty() && sessionConn && *options.connectionId != *sessionConn) {
    Json ctx = Json::object();
    ctx["target_conn"] = json::toStd(*options.connectionId);
    ctx["session_conn"] = json::toStd(*sessionConn);
    ctx["pane"] = json::toStd(paneId);
    Json warning = ctx;
    warning["chars"] = data.size();
    session_.warn(QStringLiteral("pane.switch"), QStringLiteral("input_wrong_machine"), warning);
    session_.phoneLog(QStringLiteral("pane.coherence"), QStringLiteral("input_wrong_machine"), ctx);
    co_return SendResult::dropped;
  }
  if (paneId.isEmpty()) {
    KeyDataOptions handOver{.operationId = options.operationId, .deliveryId = options.deliveryId, .paste = options.paste};
    co_return co_await sendKeyData(std::move(data), std::move(handOver));
  }
  Outgoing out{.bytes = data,
               .hubData = data,
               .hubKind = HubInputKind::literal,
               .deliveryId = _deliveryIdFor(options.operationId, options.deliveryId),
               .operationId = options.operationId,
               .paneId = paneId,
               .paste = options.paste};
  co_return co_await _deliverOrQueue(std::move(out), Fallback{});
}

QCoro::Task<SendResult> SessionInputDelivery::_sendKeyToPaneResult(QString paneId, QString data,
                                                                    std::optional<QString> deliveryId, bool paste) {
  const std::optional<QString> conn = _sessionConnection();
  if (!conn) co_return SendResult::dropped;
  if (_daemonMode() && _daemonServes(*conn)) {
    const QString id = deliveryId && !deliveryId->isEmpty() ? *deliveryId : _newDeliveryId(std::nullopt);
    co_return co_await _sendDaemonInputConfirmed(std::move(data), id, std::move(paneId), paste);
  }
  if (!_hubMode()) co_return SendResult::queued;
  const bool ok = co_await _sendHubInput(*conn, std::move(data), HubInputKind::literal, std::move(paneId));
  co_return ok ? SendResult::sent : SendResult::queued;
}

QCoro::Task<bool> SessionInputDelivery::sendKeyToPane(QString paneId, QString text) {
  const SendResult r = co_await _sendKeyToPaneResult(std::move(paneId), std::move(text), std::nullopt);
  co_return r == SendResult::sent;
}

// ---- special keys ----

QCoro::Task<SendResult> SessionInputDelivery::sendKey(QString keyOrText, bool literal,
                                                      std::optional<QString> operationId) {
  const std::optional<QString> bytes = literal ? std::optional<QString>(keyOrText) : tmuxKeyToInputBytes(keyOrText);
  Outgoing out{.bytes = bytes,
               .hubData = keyOrText,
               .hubKind = literal ? HubInputKind::literal : HubInputKind::key,
               .deliveryId = _operationDeliveryId(operationId),
               .operationId = operationId};
  // A key name that could not be sent with the link up is not kept for later.
  co_return co_await _deliverOrQueue(std::move(out), Fallback{.queueOnTimeout = literal});
}

QCoro::Task<SendResult> SessionInputDelivery::sendSpecialKey(QString keyName, std::optional<QString> operationId) {
  // The hub knows more key names than the table does.
  Outgoing out{.bytes = tmuxKeyToInputBytes(keyName),
               .hubData = keyName,
               .hubKind = HubInputKind::key,
               .deliveryId = _operationDeliveryId(operationId),
               .operationId = operationId};
  co_return co_await _deliverOrQueue(std::move(out), Fallback{});
}

QCoro::Task<SendResult> SessionInputDelivery::sendSpecialKeyToPane(QString paneId, QString keyName,
                                                                   std::optional<QString> operationId) {
  if (paneId.isEmpty()) co_return co_await sendSpecialKey(std::move(keyName), std::move(operationId));
  const std::optional<QString> bytes = tmuxKeyToInputBytes(keyName);
  if (!bytes) co_return SendResult::dropped;
  Outgoing out{.bytes = bytes,
               .hubData = keyName,
               .hubKind = HubInputKind::key,
               .deliveryId = _operationDeliveryId(operationId),
               .operationId = operationId,
               .paneId = paneId};
  co_return co_await _deliverOrQueue(std::move(out), Fallback{});
}

QCoro::Task<SendResult> SessionInputDelivery::sendCarriageReturnToPane(QString paneId,
                                                                       std::optional<QString> operationId) {
  // Kept under the same delivery id: if the daemon did write it, the resend is
  // answered "duplicate" instead of a second Enter.
  Outgoing out{.bytes = QStringLiteral("\r"),
               .hubData = QStringLiteral("0d"),
               .hubKind = HubInputKind::hex,
               .deliveryId = _operationDeliveryId(operationId),
               .operationId = operationId,
               .paneId = paneId.isEmpty() ? std::nullopt : std::optional<QString>(paneId)};
  co_return co_await _deliverOrQueue(std::move(out), Fallback{.queueOnDrop = true});
}

QCoro::Task<SendResult> SessionInputDelivery::sendCarriageReturn(std::optional<QString> operationId) {
  co_return co_await sendCarriageReturnToPane(QString(), std::move(operationId));
}

// ---- acknowledgements ----

void SessionInputDelivery::_onDaemonInputAck(const DaemonInputAck& ack) {
  if (!_journal()) return;
  const std::optional<QString> opId = operationIdFromDeliveryId(ack.deliveryId);
  if (!opId) return;
  const UserOperation* op = _journal()->state().find(*opId);
  if (!op) return;
  switch (op->status) {
    case UserOperationStatus::accepted:
    case UserOperationStatus::queued:
    case UserOperationStatus::sending:
    case UserOperationStatus::sentUnconfirmed:
    case UserOperationStatus::uncertain:
      break;
    default:
      return;
  }
  switch (ack.kind) {
    case DaemonAckKind::written:
    case DaemonAckKind::duplicate:
      _journal()->markConfirmed(*opId);
      _journal()->supersedeOlderUncertainItems(*opId);
      break;
    case DaemonAckKind::rejected:
      _journal()->markFailed(*opId, QStringLiteral("Daemon rejected the input"));
      break;
    case DaemonAckKind::unknown:
      break;
  }
}

}  // namespace wendrake
