// The session service's side of keystroke delivery: it builds the delivery over the
// shared daemon client, answers its port (state, fleet cursor, hub link, snapshot,
// diagnostics), forwards the public send operations and loads a connection's stored
// queue.

#include "app/services/session/session_input_wiring.h"

#include "app/models/connection.h"
#include "app/models/mesh_state.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/operations/operation_journal_notifier.h"
#include "app/services/session/session_service_impl.h"
#include "app/services/terminal/terminal_polling_service.h"
#include "runtime/async/spawn.h"

namespace wendrake {

SessionInputWiring::~SessionInputWiring() {
  authenticatedSub.cancel();
  // The delivery writes through the store: it goes first.
  delivery.reset();
  store.reset();
}

void SessionServiceNotifier::_wireInputDelivery() {
  SessionServiceMembers& m = *m_;
  if (!m.client) return;
  auto wiring = std::make_shared<SessionInputWiring>();
  wiring->store = std::make_unique<InputQueueStore>(InputQueueStore::defaultFolder(), m.deps.preferences());
  wiring->delivery = std::make_unique<SessionInputDelivery>(*this, *m.client, nullptr, wiring->store.get());
  wiring->delivery->setJournalSource([journal = m.deps.journal]() -> OperationJournalNotifier* { return &journal(); });
  wiring->authenticatedSub = m.client->connectionStateStream().listen([this](const DaemonConnectionState& next) {
    if (next != DaemonConnectionState::authenticated) return;
    _pokeInputQueueFlush();
    spawn(_flushUndeliveredWheel(), "SessionService.wheelFlush");
  });
  m.input = std::move(wiring);
}

SessionInputDelivery* SessionServiceNotifier::inputDelivery() const {
  return m_->input ? m_->input->delivery.get() : nullptr;
}

// ---- The delivery's port ----

void SessionServiceNotifier::syncQueuedInputLength(qint64 length) {
  if (state().queuedInputLength != length) publish(state().copyWith({.queuedInputLength = length}));
}

std::optional<QString> SessionServiceNotifier::fleetCursorPaneId() const {
  const std::optional<QString>& conn = state().connectionId;
  if (!conn || conn->isEmpty()) return std::nullopt;
  const MachineState* machine = m_->machine(*conn);
  if (!machine || !machine->cursor) return std::nullopt;
  return machine->cursor->paneId;
}

std::optional<QString> SessionServiceNotifier::hubNodeKey(const QString& connectionId) const {
  const std::optional<Connection> connection = m_->connectionById(connectionId);
  if (!connection) return std::nullopt;
  return connection->nodeKey().value_or(connection->name);
}

QCoro::Task<bool> SessionServiceNotifier::sendHubTerminalInput(QString nodeKey, QString paneId, QString data,
                                                               HubInputKind kind) {
  QCoro::Task<bool> sending =
      m_->deps.hub.sendTerminalInput(std::move(nodeKey), std::move(paneId), std::move(data), kind);
  co_return co_await std::move(sending);
}

void SessionServiceNotifier::requestSnapshot(const QString& reason) {
  spawn(m_->deps.polling().requestSnapshot(reason), "SessionService.snapshot");
}

void SessionServiceNotifier::warn(const QString& source, const QString& event, const Json& context) {
  m_->telemetry(SessionServiceSeams::Level::warn, source, event, context);
}

void SessionServiceNotifier::phoneLog(const QString& source, const QString& message, const Json& context) {
  if (m_->seams.phoneLog) m_->seams.phoneLog(source, message, context);
}

// ---- Text and keys ----

namespace {

// Without a daemon client nothing can be delivered or queued.
QCoro::Task<SendResult> sessionInputUnavailable() { co_return SendResult::dropped; }

}  // namespace

QCoro::Task<SendResult> SessionServiceNotifier::sendKeyData(QString data, std::optional<QString> operationId,
                                                            std::optional<QString> deliveryId, bool fromFlush,
                                                            bool paste) {
  SessionInputDelivery* d = inputDelivery();
  if (!d) return sessionInputUnavailable();
  return d->sendKeyData(std::move(data), SessionInputDelivery::KeyDataOptions{.operationId = std::move(operationId),
                                                                              .deliveryId = std::move(deliveryId),
                                                                              .fromFlush = fromFlush,
                                                                              .paste = paste});
}

QCoro::Task<SendResult> SessionServiceNotifier::sendKeyDataToPane(QString paneId, QString data,
                                                                  std::optional<QString> connectionId,
                                                                  std::optional<QString> operationId, bool paste) {
  SessionInputDelivery* d = inputDelivery();
  if (!d) return sessionInputUnavailable();
  return d->sendKeyDataToPane(std::move(paneId), std::move(data),
                              SessionInputDelivery::PaneDataOptions{.connectionId = std::move(connectionId),
                                                                    .operationId = std::move(operationId),
                                                                    .paste = paste});
}

QCoro::Task<bool> SessionServiceNotifier::sendKeyToPane(QString paneId, QString text) {
  SessionInputDelivery* d = inputDelivery();
  if (!d) co_return false;
  QCoro::Task<bool> sending = d->sendKeyToPane(std::move(paneId), std::move(text));
  co_return co_await std::move(sending);
}

QCoro::Task<SendResult> SessionServiceNotifier::sendKey(QString keyOrText, bool literal,
                                                        std::optional<QString> operationId) {
  SessionInputDelivery* d = inputDelivery();
  if (!d) return sessionInputUnavailable();
  return d->sendKey(std::move(keyOrText), literal, std::move(operationId));
}

QCoro::Task<SendResult> SessionServiceNotifier::sendSpecialKey(QString keyName, std::optional<QString> operationId) {
  SessionInputDelivery* d = inputDelivery();
  if (!d) return sessionInputUnavailable();
  return d->sendSpecialKey(std::move(keyName), std::move(operationId));
}

QCoro::Task<SendResult> SessionServiceNotifier::sendSpecialKeyToPane(QString paneId, QString keyName,
                                                                     std::optional<QString> operationId) {
  SessionInputDelivery* d = inputDelivery();
  if (!d) return sessionInputUnavailable();
  return d->sendSpecialKeyToPane(std::move(paneId), std::move(keyName), std::move(operationId));
}

QCoro::Task<SendResult> SessionServiceNotifier::sendCarriageReturn(std::optional<QString> operationId) {
  SessionInputDelivery* d = inputDelivery();
  if (!d) return sessionInputUnavailable();
  return d->sendCarriageReturn(std::move(operationId));
}

QCoro::Task<SendResult> SessionServiceNotifier::sendCarriageReturnToPane(QString paneId,
                                                                         std::optional<QString> operationId) {
  SessionInputDelivery* d = inputDelivery();
  if (!d) return sessionInputUnavailable();
  return d->sendCarriageReturnToPane(std::move(paneId), std::move(operationId));
}

// ---- The queue ----

QCoro::Task<void> SessionServiceNotifier::flushInputQueue() {
  SessionInputDelivery* d = inputDelivery();
  if (!d) co_return;
  QCoro::Task<void> flushing = d->flushInputQueue();
  co_await std::move(flushing);
}

void SessionServiceNotifier::clearInputQueue() {
  if (SessionInputDelivery* d = inputDelivery()) d->clearInputQueue();
}

QCoro::Task<void> SessionServiceNotifier::removeQueuedOperation(QString operationId) {
  SessionInputDelivery* d = inputDelivery();
  if (!d) co_return;
  QCoro::Task<void> removing = d->removeQueuedOperation(std::move(operationId));
  co_await std::move(removing);
}

bool SessionServiceNotifier::hasQueuedOperation(const QString& operationId) const {
  SessionInputDelivery* d = inputDelivery();
  return d && d->queue().containsOperation(operationId);
}

Stream<qint64>& SessionServiceNotifier::inputOverflowStream() {
  // A service without a client refuses nothing; a quiet stream of its own stands in.
  static Stream<qint64> quiet;
  SessionInputDelivery* d = inputDelivery();
  return d ? d->overflowStream() : quiet;
}

QCoro::Task<void> SessionServiceNotifier::_loadQueuedInputForConnection(QString connectionId) {
  SessionInputDelivery* d = inputDelivery();
  if (!d || connectionId.isEmpty()) co_return;
  QCoro::Task<void> loading = d->loadQueueFromStorage(std::move(connectionId));
  co_await std::move(loading);
}

void SessionServiceNotifier::_pokeInputQueueFlush() {
  if (SessionInputDelivery* d = inputDelivery()) d->pokeQueueFlush();
}

}  // namespace wendrake
