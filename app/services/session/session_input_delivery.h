#pragma once
// The one road by which typed text reaches a pane: acknowledged daemon "Input",
// hub "terminal_input", or the session's persisted InputQueue and its flush. Owned
// by the terminal session service, which forwards its public operations; it reaches
// the service through SessionServiceInputPort.
//
// Every input carries a delivery id "<operation id>:<nonce>-<counter>" (or "anon-"
// and the time in microseconds); a resent input keeps its id, so the daemon answers
// a repeat "duplicate". Each input belongs to the connection it was typed for, from
// the keystroke on, and is delivered only over that connection's own link; one
// without a connection is never delivered. Per connection, input leaves in the order
// typed: while a send waits for its acknowledgement, the next input waits for its
// turn; while a flush runs or anything of the connection is queued, new input joins
// the back of the queue, and what comes back undelivered goes to its front. Clear, the account purge and disconnect move the
// connection's generation on, which stops a send or flush that was waiting.
// Queued items are written to disk off the event loop's thread, coalesced over a
// short window, and at once on pause and quit.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/services/session/input_queue.h"
#include "runtime/async/alive.h"
#include "runtime/async/completer.h"
#include "runtime/async/stream.h"
#include "runtime/clock/timer.h"

namespace wendrake {

class DaemonClient;
class InputQueueStore;
class InputQueueWriter;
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
  // How long changes to the queue gather before they are written.
  static constexpr Millis kSaveDebounce{50};

  // Every reference outlives the delivery; `journal` and `store` may be null.
  SessionInputDelivery(SessionServiceInputPort& session, DaemonClient& daemon, OperationJournalNotifier* journal,
                       InputQueueStore* store);
  ~SessionInputDelivery();
  SessionInputDelivery(const SessionInputDelivery&) = delete;
  SessionInputDelivery& operator=(const SessionInputDelivery&) = delete;

  // Where the journal is read at each use, for a journal that can be rebuilt (the
  // account purge recreates it); replaces the journal given at construction.
  void setJournalSource(std::function<OperationJournalNotifier*()> source) { journalSource_ = std::move(source); }

  // Stops the flush timer and the acknowledgement subscription, closes the overflow
  // stream and writes what is not stored yet, waiting for the disk.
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
    std::optional<QString> deliveryId;  // the operation's own id for it otherwise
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
  // Before an operation is sent again: its parts are numbered from the first again, so
  // each goes under the delivery id it had and a part the daemon wrote is answered
  // "duplicate" instead of being written twice.
  void restartOperationDelivery(const QString& operationId) { operationParts_.erase(operationId); }
  // Discards the session connection's queued input (everything without a session)
  // and cancels its operations ("Queued input discarded").
  void clearInputQueue();
  // The account purge: forgets every item in memory without writing (the purge
  // deletes the stored files) and stops the flush.
  void forgetAllForPurge();
  // Reads the connection's stored queue: items that are not in memory or on their way
  // already join the front of their connection's items and a flush is asked for; a
  // stored item that names no connection is failed, not delivered.
  QCoro::Task<void> loadQueueFromStorage(QString connectionId);
  // Writes every connection changed since the last write now, and waits for the disk.
  QCoro::Task<void> saveQueueToStorage();
  // The same without waiting on the event loop: for pause, quit and tests.
  void saveQueueNow();
  bool hasUnsavedChanges() const { return !dirty_.empty(); }

  // ---- flush ----
  QCoro::Task<void> flushInputQueue();
  void pokeQueueFlush();
  bool isFlushing() const { return flushing_; }
  // True while a send or a flush of the connection waits for its answer.
  bool isLineBusy(const QString& connectionId) const { return busy_.contains(connectionId); }
  bool isFlushTimerArmed() const { return flushTimer_.isActive(); }
  int retryCount() const { return retryCount_; }

  const QString& deliveryNonce() const { return nonce_; }
  QString _newDeliveryId(const std::optional<QString>& operationId);
  // The next part of an operation: "<operation id>:p<n>", the same on every attempt
  // that starts with restartOperationDelivery; without an operation a fresh id.
  QString _operationDeliveryId(const std::optional<QString>& operationId);
  static QString operationDeliveryId(const QString& operationId, int part);
  QString _deliveryIdFor(const std::optional<QString>& operationId, const std::optional<QString>& deliveryId);

  // Told of every acknowledgement of the shared daemon client.
  void _onDaemonInputAck(const DaemonInputAck& ack);

  // For the session service's own paths (attach, window selection, copy mode).
  QCoro::Task<SendResult> _sendDaemonInputConfirmed(QString data, QString deliveryId, std::optional<QString> paneId,
                                                    bool paste);
  // To the session's machine.
  QCoro::Task<bool> _sendHubInput(QString data, HubInputKind kind, std::optional<QString> paneId);
  QCoro::Task<bool> _sendHubInput(QString connectionId, QString data, HubInputKind kind,
                                  std::optional<QString> paneId);
  QCoro::Task<SendResult> _sendKeyToPaneResult(QString paneId, QString data, std::optional<QString> deliveryId,
                                               bool paste = false);

 private:
  struct Queueing {
    std::optional<QString> deliveryId;
    std::optional<QString> operationId;
    std::optional<QString> paneId;
    bool paste = false;
  };
  // One input as each link takes it: bytes for the daemon and the queue (none: a key
  // name without bytes, which cannot wait), the hub's text and kind.
  struct Outgoing {
    std::optional<QString> bytes;
    QString hubData;
    HubInputKind hubKind{};
    QString deliveryId;
    std::optional<QString> operationId;
    std::optional<QString> paneId;
    bool paste = false;
  };
  // What a send does with an input the link did not take.
  struct Fallback {
    bool queueOnTimeout = true;  // not taken (time-out, link down): wait in the queue
    bool queueOnDrop = false;    // refused: wait in the queue all the same
  };
  // Every per-connection wait checks that this has not moved on.
  struct Generation {
    quint64 epoch = 0;
    quint64 line = 0;
    bool operator==(const Generation&) const = default;
  };

  // Appends new input of the session's connection. False (and the operation failed)
  // when the queue is full or there is no connection.
  bool _enqueueInput(const std::optional<QString>& connectionId, QString data, Queueing item);
  // Queues and asks for a save: `queued`, or `dropped` when refused.
  SendResult _queue(const std::optional<QString>& connectionId, QString data, Queueing item);
  // Sends at once when the connection's line is free, else queues behind it.
  QCoro::Task<SendResult> _deliverOrQueue(Outgoing out, Fallback fallback);
  // One attempt over the connection's own link; `queued` means not taken now.
  QCoro::Task<SendResult> _attempt(QString connectionId, Outgoing out);
  // Gives the connection's line to the next waiting send, or frees it.
  void _releaseLine(const QString& connectionId);
  bool _daemonMode() const;
  bool _hubMode() const;
  bool _daemonReady() const;
  bool _daemonServes(const QString& connectionId) const;
  bool _resyncing() const;
  std::optional<QString> _sessionConnection() const;
  Generation _generation(const QString& connectionId) const;
  void _advanceGeneration(const QString& connectionId) { ++lineGenerations_[connectionId]; }
  void _failOperation(const std::optional<QString>& operationId, const QString& detail);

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

  // Saving: changed connections gather for kSaveDebounce, then go to the writer.
  void _markDirty(const QString& connectionId);
  // Hands every changed connection to the writer; the future completes once written.
  Future<void> _writeDirty();
  // The flush's unsettled items of a connection, then its queued ones.
  std::vector<QueuedInput> _storedItemsOf(const QString& connectionId) const;

  SessionServiceInputPort& session_;
  DaemonClient& daemon_;
  OperationJournalNotifier* journal_;
  std::function<OperationJournalNotifier*()> journalSource_;
  InputQueueStore* store_;
  std::unique_ptr<InputQueueWriter> writer_;
  InputQueue queue_;
  // The running flush's batch (from inFlightFrom_ on, the items not settled yet): saved
  // ahead of the connection's queue.
  std::vector<QueuedInput> inFlight_;
  std::size_t inFlightFrom_ = 0;
  QString flushConnection_;
  // Connections with a send or a flush waiting for its answer, and the delivery ids of
  // direct sends on their way.
  std::set<QString> busy_;
  std::set<QString> sending_;
  // Sends typed while their connection's line was busy, in the order typed.
  std::map<QString, std::deque<Completer<void>>> lineWaiters_;
  quint64 epoch_ = 0;  // moved on by the purge and a clear without a session
  std::map<QString, quint64> lineGenerations_;
  std::set<QString> dirty_;
  Timer saveTimer_;
  Subscription lifecycleSubscription_;
  QString nonce_;
  qint64 counter_ = 0;
  std::map<QString, int> operationParts_;  // the next part number of each operation
  Timer flushTimer_;
  std::optional<qint64> flushDueMs_;
  bool flushing_ = false;
  int retryCount_ = 0;
  Subscription ackSubscription_;
  AliveFlag alive_;  // last: the token dies first
};

}  // namespace wendrake
