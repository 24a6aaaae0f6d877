#pragma once
// The one road by which typed text reaches a pane: acknowledged daemon "Input",
// hub "terminal_input", or the session's persisted InputQueue and its flush. Owned
// by the terminal session service, which forwards its public operations; it reaches
// the service through SessionServiceInputPort.
//
// Every input carries a delivery id "<operation id>:<nonce>-<counter>" (or "anon-"
// and the time in microseconds); a resent input keeps its id, so the daemon answers
// a repeat "duplicate". Each queued item belongs to the connection it was typed for
// and is delivered only while the session is on that connection. Items stay stored
// until they are acknowledged, dropped or re-queued.

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/services/session/input_queue.h"
#include "runtime/async/alive.h"
#include "runtime/async/stream.h"
#include "runtime/clock/timer.h"

namespace wendrake {

class DaemonClient;
class InputQueueStore;
class OperationJournalNotifier;
class SessionServiceInputPort;
struct DaemonInputAck;
enum class HubInputKind;

enum class SendResult { sent, dropped, queued };
// "SendResult.sent".
QString sendResultText(SendResult result);

// The journalled operation an acknowledgement's delivery id names; none for an
// anonymous, empty or colon-less id.
std::optional<QString> operationIdFromDeliveryId(const QString& deliveryId);

// Base 36 of the wall time in milliseconds, then of a random r < 4294967295.
QString mintDeliveryNonce();

class SessionInputDelivery {
 public:
  static constexpr Millis kDefaultFlushDelay{200};
  static constexpr Millis kFlushNotReadyDelay{1000};

  // Every reference outlives the delivery; `journal` and `store` may be null.
  SessionInputDelivery(SessionServiceInputPort& session, DaemonClient& daemon, OperationJournalNotifier* journal,
                       InputQueueStore* store);
  ~SessionInputDelivery();
  SessionInputDelivery(const SessionInputDelivery&) = delete;
  SessionInputDelivery& operator=(const SessionInputDelivery&) = delete;

  // Where the journal is read at each use, for a journal that can be rebuilt (the
  // account purge recreates it); replaces the journal given at construction.
  void setJournalSource(std::function<OperationJournalNotifier*()> source) { journalSource_ = std::move(source); }

  // Stops the flush timer and the acknowledgement subscription; closes the overflow stream.
  void dispose();

  // ---- text ----
  struct KeyDataOptions {
    std::optional<QString> operationId;
    std::optional<QString> deliveryId;
    bool fromFlush = false;
    bool paste = false;
  };
  QCoro::Task<SendResult> sendKeyData(QString data, KeyDataOptions options);
  QCoro::Task<SendResult> sendKeyData(QString data) { return sendKeyData(std::move(data), KeyDataOptions{}); }
  struct PaneDataOptions {
    std::optional<QString> connectionId;
    std::optional<QString> operationId;
    bool paste = false;
  };
  QCoro::Task<SendResult> sendKeyDataToPane(QString paneId, QString data, PaneDataOptions options);
  // One attempt, true only when sent; never queues.
  QCoro::Task<bool> sendKeyToPane(QString paneId, QString text);

  // ---- special keys ----
  QCoro::Task<SendResult> sendKey(QString keyOrText, bool literal, std::optional<QString> operationId);
  QCoro::Task<SendResult> sendSpecialKey(QString keyName, std::optional<QString> operationId);
  QCoro::Task<SendResult> sendSpecialKeyToPane(QString paneId, QString keyName, std::optional<QString> operationId);
  // Never `dropped`: a carriage return that could not be delivered waits in the queue.
  QCoro::Task<SendResult> sendCarriageReturn(std::optional<QString> operationId);
  QCoro::Task<SendResult> sendCarriageReturnToPane(QString paneId, std::optional<QString> operationId);

  // ---- queue ----
  InputQueue& queue() { return queue_; }
  Stream<qint64>& overflowStream() { return queue_.overflowStream(); }
  QCoro::Task<void> removeQueuedOperation(QString operationId);
  // Discards the session connection's queued input (everything without a session)
  // and cancels its operations ("Queued input discarded").
  void clearInputQueue();
  // The account purge: forgets every item in memory without writing (the purge
  // deletes the stored files) and stops the flush.
  void forgetAllForPurge();
  // Reads the connection's stored queue; a stored queue replaces that connection's
  // items in memory and asks for a flush.
  QCoro::Task<void> loadQueueFromStorage(QString connectionId);
  QCoro::Task<void> saveQueueToStorage();

  // ---- flush ----
  QCoro::Task<void> flushInputQueue();
  void pokeQueueFlush();
  bool isFlushing() const { return flushing_; }
  bool isFlushTimerArmed() const { return flushTimer_.isActive(); }
  int retryCount() const { return retryCount_; }

  const QString& deliveryNonce() const { return nonce_; }
  QString _newDeliveryId(const std::optional<QString>& operationId);
  QString _deliveryIdFor(const std::optional<QString>& operationId, const std::optional<QString>& deliveryId);

  // Told of every acknowledgement of the shared daemon client.
  void _onDaemonInputAck(const DaemonInputAck& ack);

  // For the session service's own paths (attach, window selection, copy mode).
  QCoro::Task<SendResult> _sendDaemonInputConfirmed(QString data, QString deliveryId, std::optional<QString> paneId,
                                                    bool paste);
  QCoro::Task<bool> _sendHubInput(QString data, HubInputKind kind, std::optional<QString> paneId);
  QCoro::Task<SendResult> _sendKeyToPaneResult(QString paneId, QString data, std::optional<QString> deliveryId,
                                               bool paste = false);

 private:
  struct Queueing {
    std::optional<QString> deliveryId;
    std::optional<QString> operationId;
    std::optional<QString> paneId;
    bool paste = false;
  };
  // False (and the operation failed "Input queue full") when the queue is full.
  bool _enqueueInput(QString data, Queueing item);
  // Queues and waits for the save: `queued`, or `dropped` when refused.
  QCoro::Task<SendResult> _queueAndSave(QString data, Queueing item);
  bool _flushOrderingBarrier() const;
  bool _heldBack() const;
  bool _daemonMode() const;
  bool _hubMode() const;
  bool _daemonReady() const;
  bool _resyncing() const;
  std::optional<QString> _sessionConnection() const;

  void _syncQueueState();
  void _scheduleQueueFlush(Millis delay = kDefaultFlushDelay, bool replaceIfEarlier = false);
  void _rescheduleQueueFlush(Millis delay);
  Millis _nextQueueRetryDelay();
  bool _canFlushQueuedInput() const;
  void _cancelFlushTimer();
  void _settleFlushedOperations(const std::set<QString>& sent, const std::set<QString>& failed,
                                const std::set<QString>& remaining);
  void _cancelOperations(const std::vector<QueuedInput>& items);
  OperationJournalNotifier* _journal() const { return journalSource_ ? journalSource_() : journal_; }

  SessionServiceInputPort& session_;
  DaemonClient& daemon_;
  OperationJournalNotifier* journal_;
  std::function<OperationJournalNotifier*()> journalSource_;
  InputQueueStore* store_;
  InputQueue queue_;
  // Items a flush took from the queue and has not settled yet; saved ahead of the queue.
  std::vector<QueuedInput> inFlight_;
  // Connections whose stored file may hold items.
  std::set<QString> storedConnections_;
  QString nonce_;
  qint64 counter_ = 0;
  Timer flushTimer_;
  std::optional<qint64> flushDueMs_;
  bool flushing_ = false;
  int retryCount_ = 0;
  Subscription ackSubscription_;
  AliveFlag alive_;  // last: the token dies first
};

}  // namespace wendrake
