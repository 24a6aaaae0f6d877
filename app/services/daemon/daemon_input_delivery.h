#pragma once
// Keystrokes, pastes and control bytes as acknowledged "Input" messages. Every input
// is kept until its "InputAck"; those with a delivery id are sent again after the next
// "AuthOk" of the connection they were typed for, under bounds (three sends, 30 s,
// the 32 newest). An input never goes out on a link of another connection. A
// delivery sent again (the session's queue, once an ack wait ran out) goes under the
// number it first had, so that a daemon that de-duplicates by sequence sees one input.

#include <list>
#include <map>
#include <optional>

#include <QByteArray>
#include <QHash>
#include <QString>
#include <qcoro/qcorotask.h>

#include "app/services/daemon/daemon_records.h"
#include "runtime/async/completer.h"
#include "runtime/clock/timer.h"

namespace wendrake {

struct DaemonClientImpl;

struct DaemonPendingInput {
  QByteArray data;
  Millis sentAt{0};  // monotonic; replay ages are measured from it
  qint64 sentAtWallMs = 0;
  Completer<DaemonResult<DaemonInputAck>> ack;
  QString deliveryId;
  std::optional<QString> paneId;
  bool paste = false;
  int attempts = 1;
  // The connection the input was typed for; none when the client had none.
  std::optional<QString> connectionId;

  bool replayable() const { return !deliveryId.isEmpty(); }
};

class DaemonInputDelivery {
 public:
  static constexpr Millis kAckTimeout{2000};
  static constexpr Millis kEchoRequestDelay{60};
  static constexpr Millis kReplayMaxAge{30000};
  static constexpr int kReplayMaxAttempts = 3;
  static constexpr int kReplayMaxCount = 32;
  // Deliveries whose number is kept for a re-send; the oldest go first.
  static constexpr int kRememberedDeliveries = 1024;

  explicit DaemonInputDelivery(DaemonClientImpl& client) : d_(client) {}

  qint64 sendInput(const QString& text, const QString& deliveryId, std::optional<QString> paneId, bool paste);
  QCoro::Task<DaemonResult<DaemonInputAck>> sendInputAndWait(QString text, QString deliveryId,
                                                             std::optional<QString> paneId, bool paste);
  // Right after "AuthOk": re-sends the held inputs of the link's connection.
  void replayUnackedInput();
  // An "InputAck" arrived; false when no pending input had its number.
  bool onAck(const DaemonInputAck& ack, qint64* roundTripMs);
  // The link was torn down: inputs without a delivery id fail, the others stay held.
  void holdForReplay();
  // Every pending input fails with `reason` and goes.
  void failAll(const QString& reason);

  // A screen frame of the pane was applied: the echo of the inputs sent before it came.
  void noteScreenFrame(const QString& paneId);
  // Whether a fresh screen asked for after input ("input-delivered") would only repeat
  // what the pane's own frames bring: an input's echo check is still waiting, or a frame
  // came after the newest input. The daemon answers every such request with a capture.
  bool echoCovers(const QString& paneId) const;

  const std::map<qint64, DaemonPendingInput>& pending() const { return pending_; }
  qint64 lastSeq() const { return inputSeq_; }

 private:
  // Whether the active link may carry an input typed for `connectionId`.
  bool linkServes(const std::optional<QString>& connectionId) const;

  // Frame counts belong to one link: a new one starts over.
  void forgetScreens();

  // The number for a delivery of `bytes`: the one it went out under before, else the
  // next one.
  qint64 seqFor(const std::optional<QString>& connectionId, const QString& deliveryId, const QByteArray& bytes);

  struct EchoCheck {
    QString paneId;
    qint64 seq = 0;
    bool awaitingAck = false;  // the daemon had not written the input when the check came due
    Timer timer;
  };
  // The check of one input, due: asks for a fresh screen unless the echo is covered;
  // an input not yet written waits for its acknowledgement first.
  void runEchoCheck(std::list<EchoCheck>::iterator check);

  DaemonClientImpl& d_;
  qint64 inputSeq_ = 0;
  std::map<qint64, DaemonPendingInput> pending_;
  std::list<EchoCheck> echoChecks_;
  QHash<QString, qint64> screenFrames_;         // frames applied, per pane
  QHash<QString, qint64> framesAtNewestInput_;  // the pane's count when its newest input went
  struct SentDelivery {
    qint64 seq = 0;
    QByteArray data;
  };
  // By connection and delivery id, the newest kRememberedDeliveries.
  std::map<std::pair<QString, QString>, SentDelivery> sentDeliveries_;
};

}  // namespace wendrake
