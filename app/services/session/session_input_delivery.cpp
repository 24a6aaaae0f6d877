#include "app/services/session/session_input_delivery.h"

#include <random>

#include "app/services/daemon/daemon_client.h"
#include "app/services/operations/operation_journal_notifier.h"
#include "app/services/session/input_queue_store.h"
#include "app/services/session/session_input_port.h"
#include "app/services/session/tmux_key_bytes.h"
#include "runtime/async/spawn.h"
#include "runtime/core/log.h"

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
  ackSubscription_ = daemon_.inputAcks().listen([this](const DaemonInputAck& ack) { _onDaemonInputAck(ack); });
}

SessionInputDelivery::~SessionInputDelivery() { dispose(); }

void SessionInputDelivery::dispose() {
  ackSubscription_.cancel();
  _cancelFlushTimer();
  queue_.dispose();
}

// ---- state tests ----

std::optional<QString> SessionInputDelivery::_sessionConnection() const {
  const std::optional<QString>& id = session_.sessionState().connectionId;
  if (!id || id->isEmpty()) return std::nullopt;
  return id;
}

bool SessionInputDelivery::_daemonMode() const { return session_.sessionState().ioMode == TerminalIOMode::daemon; }
bool SessionInputDelivery::_hubMode() const { return session_.sessionState().ioMode == TerminalIOMode::hub; }
bool SessionInputDelivery::_daemonReady() const { return daemon_.state() == DaemonConnectionState::authenticated; }
bool SessionInputDelivery::_resyncing() const {
  return std::holds_alternative<AttachResyncing>(session_.sessionState().attach);
}

bool SessionInputDelivery::_flushOrderingBarrier() const {
  if (flushing_) return true;
  // Only the session machine's queued input orders new typing; another machine's
  // items wait for their own connection.
  const std::optional<QString> conn = _sessionConnection();
  return conn ? queue_.hasConnection(*conn) : !queue_.isEmpty();
}

bool SessionInputDelivery::_heldBack() const { return _resyncing() || _flushOrderingBarrier(); }

// ---- delivery ids ----

QString SessionInputDelivery::_newDeliveryId(const std::optional<QString>& operationId) {
  ++counter_;
  const QString prefix = operationId && !operationId->isEmpty()
                             ? *operationId
                             : QStringLiteral("anon-") + QString::number(Clock::current().wallMicros());
  return prefix + u':' + nonce_ + u'-' + QString::number(counter_);
}

QString SessionInputDelivery::_deliveryIdFor(const std::optional<QString>& operationId,
                                             const std::optional<QString>& deliveryId) {
  if (deliveryId && !deliveryId->isEmpty()) return *deliveryId;
  return _newDeliveryId(operationId);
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
  std::optional<QString> nodeKey = session_.hubNodeKey(*conn);
  if (!nodeKey) co_return false;
  std::optional<QString> pane = paneId && !paneId->isEmpty() ? paneId : session_.fleetCursorPaneId();
  if (!pane || pane->isEmpty()) co_return false;
  const AliveToken alive = alive_.token();
  const bool ok = co_await session_.sendHubTerminalInput(std::move(*nodeKey), std::move(*pane), std::move(data), kind);
  co_return alive && ok;
}

// ---- queueing ----

bool SessionInputDelivery::_enqueueInput(QString data, Queueing item) {
  QueuedInput input{
      .data = std::move(data),
      .paneId = item.paneId ? item.paneId : session_.fleetCursorPaneId(),
      .operationId = item.operationId,
      .deliveryId = item.deliveryId,
      .connectionId = _sessionConnection(),
      .paste = item.paste,
  };
  if (!queue_.enqueue(std::move(input))) {
    if (_journal() && item.operationId) _journal()->markFailed(*item.operationId, QStringLiteral("Input queue full"));
    return false;
  }
  _syncQueueState();
  _scheduleQueueFlush();
  return true;
}

QCoro::Task<SendResult> SessionInputDelivery::_queueAndSave(QString data, Queueing item) {
  if (!_enqueueInput(std::move(data), std::move(item))) co_return SendResult::dropped;
  co_await saveQueueToStorage();
  co_return SendResult::queued;
}

void SessionInputDelivery::_syncQueueState() { session_.syncQueuedInputLength(queue_.length()); }

QCoro::Task<void> SessionInputDelivery::saveQueueToStorage() {
  if (!store_) co_return;
  const std::optional<QString> sessionConn = _sessionConnection();
  std::map<QString, Json> lists;
  for (const QString& conn : storedConnections_) lists[conn] = Json::array();
  auto add = [&](const QueuedInput& item) {
    const std::optional<QString> conn = item.connectionId ? item.connectionId : sessionConn;
    if (!conn) return;
    Json& list = lists[*conn];
    if (!list.is_array()) list = Json::array();
    list.push_back(item.toJson());
  };
  // Items a flush is delivering are older than anything queued meanwhile.
  for (const QueuedInput& item : inFlight_) add(item);
  for (const QueuedInput& item : queue_.items()) add(item);
  for (auto& [conn, list] : lists) {
    const QString text = list.empty() ? QString() : QString::fromStdString(json::dump(list));
    // A failed write keeps the memory queue authoritative until the next save.
    if (!store_->save(conn, text)) continue;
    if (text.isEmpty()) {
      storedConnections_.erase(conn);
    } else {
      storedConnections_.insert(conn);
    }
  }
  co_return;
}

QCoro::Task<void> SessionInputDelivery::loadQueueFromStorage(QString connectionId) {
  if (!store_ || connectionId.isEmpty()) co_return;
  const QString text = store_->load(connectionId);
  if (text.isEmpty()) co_return;
  InputQueue stored;
  stored.deserialize(text);
  (void)queue_.drainConnection(connectionId);
  for (const QueuedInput& item : stored.items()) {
    QueuedInput copy = item;
    if (!copy.connectionId) copy.connectionId = connectionId;
    (void)queue_.enqueue(std::move(copy));
  }
  storedConnections_.insert(connectionId);
  _syncQueueState();
  consoleLog(kSessionInputTag, QStringLiteral("Restored %1 queued chars").arg(queue_.length()));
  _scheduleQueueFlush();
}

QCoro::Task<void> SessionInputDelivery::removeQueuedOperation(QString operationId) {
  if (!queue_.containsOperation(operationId)) co_return;
  (void)queue_.removeOperation(operationId);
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
  const std::vector<QueuedInput> discarded = conn ? queue_.drainConnection(*conn) : queue_.drain();
  _cancelOperations(discarded);
  _syncQueueState();
  _cancelFlushTimer();
  retryCount_ = 0;
  spawn(saveQueueToStorage(), "input queue save");
}

void SessionInputDelivery::forgetAllForPurge() {
  queue_.clear();
  inFlight_.clear();
  storedConnections_.clear();
  _cancelFlushTimer();
  retryCount_ = 0;
  _syncQueueState();
}

// ---- text ----

QCoro::Task<SendResult> SessionInputDelivery::sendKeyData(QString data, KeyDataOptions options) {
  const QString deliveryId = _deliveryIdFor(options.operationId, options.deliveryId);
  const bool tryNow = options.fromFlush || (!_resyncing() && !_flushOrderingBarrier());
  if (tryNow) {
    const AliveToken alive = alive_.token();
    if (_daemonMode() && _daemonReady()) {
      const SendResult r = co_await _sendDaemonInputConfirmed(data, deliveryId, std::nullopt, options.paste);
      if (!alive) co_return r;
      if (r != SendResult::queued) co_return r;
    } else if (_hubMode()) {
      const bool ok = co_await _sendHubInput(data, HubInputKind::literal, std::nullopt);
      if (!alive) co_return SendResult::dropped;
      if (ok) co_return SendResult::sent;
    }
  }
  Queueing item{.deliveryId = deliveryId, .operationId = options.operationId, .paste = options.paste};
  co_return co_await _queueAndSave(std::move(data), std::move(item));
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
    KeyDataOptions handOver{.operationId = options.operationId, .paste = options.paste};
    co_return co_await sendKeyData(std::move(data), std::move(handOver));
  }
  const QString deliveryId = _newDeliveryId(options.operationId);
  if (!_resyncing()) {
    const AliveToken alive = alive_.token();
    if (_daemonMode() && _daemonReady()) {
      const SendResult r = co_await _sendDaemonInputConfirmed(data, deliveryId, paneId, options.paste);
      if (!alive || r != SendResult::queued) co_return r;
    } else if (_hubMode()) {
      const bool ok = co_await _sendHubInput(data, HubInputKind::literal, paneId);
      if (!alive) co_return SendResult::dropped;
      if (ok) co_return SendResult::sent;
    }
  }
  Queueing item{
      .deliveryId = deliveryId, .operationId = options.operationId, .paneId = paneId, .paste = options.paste};
  co_return co_await _queueAndSave(std::move(data), std::move(item));
}

QCoro::Task<SendResult> SessionInputDelivery::_sendKeyToPaneResult(QString paneId, QString data,
                                                                    std::optional<QString> deliveryId, bool paste) {
  if (!_sessionConnection()) co_return SendResult::dropped;
  if (_daemonMode() && _daemonReady()) {
    const QString id = deliveryId && !deliveryId->isEmpty() ? *deliveryId : _newDeliveryId(std::nullopt);
    co_return co_await _sendDaemonInputConfirmed(std::move(data), id, std::move(paneId), paste);
  }
  if (!_hubMode()) co_return SendResult::queued;
  const bool ok = co_await _sendHubInput(std::move(data), HubInputKind::literal, std::move(paneId));
  co_return ok ? SendResult::sent : SendResult::queued;
}

QCoro::Task<bool> SessionInputDelivery::sendKeyToPane(QString paneId, QString text) {
  const SendResult r = co_await _sendKeyToPaneResult(std::move(paneId), std::move(text), std::nullopt);
  co_return r == SendResult::sent;
}

// ---- special keys ----

QCoro::Task<SendResult> SessionInputDelivery::sendKey(QString keyOrText, bool literal,
                                                      std::optional<QString> operationId) {
  const QString deliveryId = _newDeliveryId(operationId);
  const std::optional<QString> bytes = literal ? std::optional<QString>(keyOrText) : tmuxKeyToInputBytes(keyOrText);
  Queueing item{.deliveryId = deliveryId, .operationId = operationId};
  if (_heldBack()) {
    if (!bytes) co_return SendResult::dropped;
    co_return co_await _queueAndSave(*bytes, std::move(item));
  }
  const AliveToken alive = alive_.token();
  if (_daemonMode()) {
    if (bytes && _daemonReady()) {
      const SendResult r = co_await _sendDaemonInputConfirmed(*bytes, deliveryId, std::nullopt, false);
      if (!alive || r != SendResult::queued) co_return r;
    }
  } else if (_hubMode()) {
    const bool ok = co_await _sendHubInput(keyOrText, literal ? HubInputKind::literal : HubInputKind::key, std::nullopt);
    if (!alive) co_return SendResult::dropped;
    if (ok) co_return SendResult::sent;
  }
  // A key name that could not be sent with the link up is not kept for later.
  if (!literal) co_return SendResult::dropped;
  co_return co_await _queueAndSave(keyOrText, std::move(item));
}

QCoro::Task<SendResult> SessionInputDelivery::sendSpecialKey(QString keyName, std::optional<QString> operationId) {
  const QString deliveryId = _newDeliveryId(operationId);
  const std::optional<QString> bytes = tmuxKeyToInputBytes(keyName);
  if (!_heldBack()) {
    const AliveToken alive = alive_.token();
    if (_daemonMode()) {
      if (bytes && _daemonReady()) {
        const SendResult r = co_await _sendDaemonInputConfirmed(*bytes, deliveryId, std::nullopt, false);
        if (!alive || r != SendResult::queued) co_return r;
      }
    } else if (_hubMode()) {
      // The hub knows more key names than the table does.
      const bool ok = co_await _sendHubInput(keyName, HubInputKind::key, std::nullopt);
      if (!alive) co_return SendResult::dropped;
      if (ok) co_return SendResult::sent;
    }
  }
  if (!bytes) co_return SendResult::dropped;
  Queueing item{.deliveryId = deliveryId, .operationId = operationId};
  co_return co_await _queueAndSave(*bytes, std::move(item));
}

QCoro::Task<SendResult> SessionInputDelivery::sendSpecialKeyToPane(QString paneId, QString keyName,
                                                                   std::optional<QString> operationId) {
  if (paneId.isEmpty()) co_return co_await sendSpecialKey(std::move(keyName), std::move(operationId));
  const std::optional<QString> bytes = tmuxKeyToInputBytes(keyName);
  if (!bytes) co_return SendResult::dropped;
  const QString deliveryId = _newDeliveryId(operationId);
  if (!_resyncing()) {
    const AliveToken alive = alive_.token();
    if (_daemonMode() && _daemonReady()) {
      const SendResult r = co_await _sendDaemonInputConfirmed(*bytes, deliveryId, paneId, false);
      if (!alive || r != SendResult::queued) co_return r;
    } else if (_hubMode()) {
      const bool ok = co_await _sendHubInput(keyName, HubInputKind::key, paneId);
      if (!alive) co_return SendResult::dropped;
      if (ok) co_return SendResult::sent;
    }
  }
  Queueing item{.deliveryId = deliveryId, .operationId = operationId, .paneId = paneId};
  co_return co_await _queueAndSave(*bytes, std::move(item));
}

QCoro::Task<SendResult> SessionInputDelivery::sendCarriageReturnToPane(QString paneId,
                                                                       std::optional<QString> operationId) {
  const bool named = !paneId.isEmpty();
  const std::optional<QString> pane = named ? std::optional<QString>(paneId) : std::nullopt;
  const QString deliveryId = _newDeliveryId(operationId);
  const QString cr = QStringLiteral("\r");
  const bool held = named ? _resyncing() : _heldBack();
  if (!held) {
    const AliveToken alive = alive_.token();
    if (_daemonMode() && _daemonReady()) {
      const SendResult r = co_await _sendDaemonInputConfirmed(cr, deliveryId, pane, false);
      if (!alive || r == SendResult::sent) co_return r;
    } else if (_hubMode()) {
      const QString hex = QStringLiteral("0d");
      const bool ok = co_await _sendHubInput(hex, HubInputKind::hex, pane);
      if (!alive) co_return SendResult::dropped;
      if (ok) co_return SendResult::sent;
    }
  }
  // Kept under the same delivery id: if the daemon did write it, the resend is
  // answered "duplicate" instead of a second Enter.
  Queueing item{.deliveryId = deliveryId, .operationId = operationId, .paneId = pane};
  co_return co_await _queueAndSave(cr, std::move(item));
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
