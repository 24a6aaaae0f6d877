/*
 * Numbers inputs, sends or holds them, and keeps them in pending_ until they are settled.
 * sendInput adds the entry and arms an echo check; onAck completes the entry and brings a waiting
 * check forward. When the link goes, holdForReplay keeps what replayUnackedInput can send on the
 * next one. The sequence number ties pending_, sentDeliveries_ and echoChecks_ together, while
 * echoCovers reads the checks and the frame counts of a pane.
 */
#include "app/services/daemon/daemon_input_delivery.h"

#include <vector>

#include "app/services/daemon/daemon_client_impl.h"
#include "app/services/daemon/daemon_message_encoder.h"
#include "runtime/core/log.h"

namespace wendrake {
namespace {

constexpr QStringView kInputTag = u"DaemonClient";

Millis inputNow() { return Clock::current().monotonic(); }

std::pair<QString, QString> deliveryKey(const std::optional<QString>& connectionId, const QString& deliveryId) {
  return {connectionId.value_or(QString()), deliveryId};
}

}  // namespace

qint64 DaemonInputDelivery::seqFor(const std::optional<QString>& connectionId, const QString& deliveryId,
                                   const QByteArray& bytes) {
  // Without a delivery id an input cannot be recognised again, so its number is not remembered.
  if (deliveryId.isEmpty()) return ++inputSeq_;
  const auto key = deliveryKey(connectionId, deliveryId);
  const auto known = sentDeliveries_.find(key);
  // Kept past the acknowledgement too: a late or lost answer may still bring the
  // delivery back. The same id with other bytes is another input, with a number of its own.
  if (known != sentDeliveries_.end() && known->second.data == bytes) return known->second.seq;
  const qint64 seq = ++inputSeq_;
  // Overwrites the entry when the id comes with other bytes: id A with "x" gets 7, then with "y"
  // gets 8, and A with "x" once more gets 9, as only the newest bytes are compared.
  sentDeliveries_[key] = SentDelivery{seq, bytes};
  if (sentDeliveries_.size() > static_cast<std::size_t>(kRememberedDeliveries)) {
    // The map is ordered by connection and id, not by age, so the smallest number has to be
    // searched for. The entry just added has the largest and stays.
    auto oldest = sentDeliveries_.begin();
    for (auto it = sentDeliveries_.begin(); it != sentDeliveries_.end(); ++it) {
      if (it->second.seq < oldest->second.seq) oldest = it;
    }
    sentDeliveries_.erase(oldest);
  }
  return seq;
}

bool DaemonInputDelivery::linkServes(const std::optional<QString>& connectionId) const {
  return d_.transport && d_.transportConnectionId == connectionId;
}

qint64 DaemonInputDelivery::sendInput(const QString& text, const QString& deliveryId, std::optional<QString> paneId,
                                      bool paste) {
  DaemonClientImpl& d = d_;
  const QByteArray bytes = text.toUtf8();
  const std::optional<QString> connection = d.connectionId;
  const qint64 seq = seqFor(connection, deliveryId, bytes);

  daemon::Input message{bytes, seq, d.actorId, deliveryId, paneId, paste};
  // With no transport the message is still handed to d.send. The predicate tests whatever link is
  // current when it is called against the connection copied above.
  if (!d.transport || linkServes(connection)) {
    d.send.sendMessage(daemon::encode(message), [this, connection] { return !d_.transport || linkServes(connection); });
  } else {
    // The link still belongs to the machine the client worked for before: the input
    // waits for its own connection's next authentication.
    consoleLog(kInputTag, QStringLiteral("Holding input seq=%1 for %2 off the link of %3")
                              .arg(seq)
                              .arg(connection.value_or(QStringLiteral("none")),
                                   d.transportConnectionId.value_or(QStringLiteral("none"))));
  }

  // The echo check: unless the pane's frames bring the echo first, a fresh screen is
  // asked for a little after the input (or after its write, when that comes later).
  const QString target = paneId && !paneId->isEmpty() ? *paneId : d.attachedPaneId.value_or(QString());
  // Comes before the look-up in pending_, so a delivery sent again gets a further check under the
  // same number. An input with neither a pane of its own nor an attached one gets none.
  if (!target.isEmpty()) {
    framesAtNewestInput_.insert(target, screenFrames_.value(target));
    // The timer callback holds a list iterator, which stays valid while other checks are added or
    // erased.
    auto check = echoChecks_.emplace(echoChecks_.end());
    check->paneId = target;
    check->seq = seq;
    check->timer.start(kEchoRequestDelay, [this, check] { runEchoCheck(check); });
  }

  // Sent again while its first send still waits: one pending input, one acknowledgement.
  if (const auto held = pending_.find(seq); held != pending_.end()) {
    // The entry keeps its first sentAt, so sending again uses up an attempt but does not renew the
    // replay age.
    ++held->second.attempts;
    return seq;
  }
  DaemonPendingInput pending;
  pending.data = bytes;
  pending.sentAt = inputNow();
  pending.sentAtWallMs = Clock::current().wallMillis();
  pending.deliveryId = deliveryId;
  pending.paneId = std::move(paneId);
  pending.paste = paste;
  pending.attempts = 1;
  pending.connectionId = connection;
  pending_.emplace(seq, std::move(pending));

  if (d.sinks.diagnosticsEnabled()) {
    d.echoWait = DaemonClientImpl::EchoWait{seq, Clock::current().wallMillis()};
    d.sinks.phoneLog(QStringLiteral("input.latency"), QStringLiteral("send"),
                     Json{{"seq", seq},
                          {"bytes", bytes.size()},
                          {"route", d.diagnosticTransport().toStdString()},
                          {"viewport", d.viewportId.toStdString()}});
  }
  return seq;
}

QCoro::Task<DaemonResult<DaemonInputAck>> DaemonInputDelivery::sendInputAndWait(QString text, QString deliveryId,
                                                                                std::optional<QString> paneId,
                                                                                bool paste) {
  // The client may be gone after the wait, so this token is tested before pending_ is touched
  // again.
  const AliveToken alive = d_.alive.token();
  const qint64 seq = sendInput(text, deliveryId, std::move(paneId), paste);
  const auto it = pending_.find(seq);
  if (it == pending_.end()) co_return fail(DaemonError::stateError(QStringLiteral("input was not tracked")));
  const Future<DaemonResult<DaemonInputAck>> acked = it->second.ack.future();
  std::optional<DaemonResult<DaemonInputAck>> outcome = co_await awaitWithin(acked, kAckTimeout);
  if (outcome) co_return *outcome;
  // Ends replay for this input, but its number stays in sentDeliveries_: the same delivery sent
  // later finds it there and starts a new pending entry with attempts at 1.
  if (alive) pending_.erase(seq);
  co_return fail(DaemonError::timeoutError(QStringLiteral("daemon input ack timeout"), kAckTimeout));
}

void DaemonInputDelivery::replayUnackedInput() {
  DaemonClientImpl& d = d_;
  if (pending_.empty()) return;
  const Millis now = inputNow();
  const std::optional<QString> connection = d.transportConnectionId;
  const bool diagnose = d.sinks.diagnosticsEnabled();

  std::vector<std::pair<qint64, QString>> dropped;
  std::vector<qint64> kept;
  for (const auto& [seq, input] : pending_) {
    // Inputs of another machine stay held for their own connection.
    if (input.connectionId != connection) continue;
    // The first bound that is met names the reason. An input exactly 30 s old still goes out; one
    // with attempts at 3 does not, so a first send leaves room for two replays.
    if (!input.replayable()) {
      dropped.emplace_back(seq, QStringLiteral("no_delivery_id"));
    } else if (now - input.sentAt > kReplayMaxAge) {
      dropped.emplace_back(seq, QStringLiteral("age"));
    } else if (input.attempts >= kReplayMaxAttempts) {
      dropped.emplace_back(seq, QStringLiteral("attempts"));
    } else {
      kept.push_back(seq);  // ascending: the map is ordered
    }
  }
  if (kept.size() > static_cast<std::size_t>(kReplayMaxCount)) {
    // With 35 inputs kept, excess is 3 and the three lowest numbers are dropped.
    const std::size_t excess = kept.size() - kReplayMaxCount;
    for (std::size_t i = 0; i < excess; ++i) dropped.emplace_back(kept[i], QStringLiteral("count"));
    kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(excess));
  }

  for (const auto& [seq, reason] : dropped) {
    auto node = pending_.extract(seq);
    DaemonPendingInput& input = node.mapped();
    if (diagnose) {
      d.sinks.phoneLog(QStringLiteral("input.replay"), QStringLiteral("dropped"),
                       Json{{"seq", seq},
                            {"bound", reason.toStdString()},
                            {"age_ms", static_cast<qint64>((now - input.sentAt).count())},
                            {"attempts", input.attempts},
                            {"viewport", d.viewportId.toStdString()}});
    }
    input.ack.complete(
        fail(DaemonError::stateError(QStringLiteral("input dropped before replay (") + reason + QStringLiteral(")"))));
  }

  // Ascending numbers keep the order in which the inputs were first sent. sentAt is left alone, so
  // a replay does not extend the 30 s.
  for (const qint64 seq : kept) {
    DaemonPendingInput& input = pending_.at(seq);
    ++input.attempts;
    if (diagnose) {
      d.sinks.phoneLog(QStringLiteral("input.replay"), QStringLiteral("attempt"),
                       Json{{"seq", seq},
                            {"attempt", input.attempts},
                            {"age_ms", static_cast<qint64>((now - input.sentAt).count())},
                            {"route", d.diagnosticTransport().toStdString()},
                            {"viewport", d.viewportId.toStdString()}});
    }
    const daemon::Input message{input.data, seq, d.actorId, input.deliveryId, input.paneId, input.paste};
    d.send.sendMessage(daemon::encode(message), [this, connection] { return linkServes(connection); });
  }
  if (!kept.empty()) consoleLog(kInputTag, QStringLiteral("replayed %1 unacked input(s)").arg(kept.size()));
}

void DaemonInputDelivery::runEchoCheck(std::list<EchoCheck>::iterator check) {
  // A screen taken before the daemon wrote the input cannot show its echo. The wait
  // ends with the acknowledgement (onAck) or, without one, when the ack wait would.
  if (!check->awaitingAck && pending_.count(check->seq)) {
    // The first run comes 60 ms after the send; an input still pending then gets another 1940 ms,
    // 2000 ms in all. The flag lets the next run pass even without an acknowledgement, and tells
    // onAck which checks to bring forward.
    check->awaitingAck = true;
    check->timer.start(kAckTimeout - kEchoRequestDelay, [this, check] { runEchoCheck(check); });
    return;
  }
  // Copied because erasing the check destroys its pane id. The check goes before the request, so
  // echoCovers no longer counts it as waiting.
  const QString pane = check->paneId;
  echoChecks_.erase(check);
  if (d_.state == DaemonConnectionState::authenticated) {
    d_.attach.requestAttachSnapshot(pane, QStringLiteral("input-delivered"));
  }
}

bool DaemonInputDelivery::onAck(const DaemonInputAck& ack, qint64* roundTripMs) {
  for (auto check = echoChecks_.begin(); check != echoChecks_.end(); ++check) {
    // An acknowledgement after 20 ms leaves the check at its first 60 ms. One after 500 ms
    // replaces the long wait, and the check runs at about 560 ms.
    if (check->seq == ack.seq && check->awaitingAck) {
      check->timer.start(kEchoRequestDelay, [this, check] { runEchoCheck(check); });
    }
  }
  auto node = pending_.extract(ack.seq);
  if (node.empty()) return false;
  // Counted from the entry's first send, even when a replay brought the answer.
  if (roundTripMs) *roundTripMs = (inputNow() - node.mapped().sentAt).count();
  node.mapped().ack.complete(DaemonResult<DaemonInputAck>(ack));
  return true;
}

void DaemonInputDelivery::noteScreenFrame(const QString& paneId) { ++screenFrames_[paneId]; }

bool DaemonInputDelivery::echoCovers(const QString& paneId) const {
  for (const EchoCheck& check : echoChecks_) {
    if (check.paneId == paneId) return true;
  }
  // The count must have grown since the newest input: with a mark of 5, a count of 5 does not
  // cover the echo and 6 does. A pane without a mark is not covered.
  const auto mark = framesAtNewestInput_.constFind(paneId);
  return mark != framesAtNewestInput_.cend() && screenFrames_.value(paneId) > *mark;
}

// Both are cleared together: counts restarting at 0 against an old mark of 40 would not pass it
// before the 41st frame.
void DaemonInputDelivery::forgetScreens() {
  screenFrames_.clear();
  framesAtNewestInput_.clear();
}

// Echo checks keep running here; one that ends while the link is not authenticated asks for
// nothing.
void DaemonInputDelivery::holdForReplay() {
  forgetScreens();
  const DaemonError gone = DaemonError::stateError(QStringLiteral("daemon disconnected"));
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (it->second.replayable()) {
      ++it;
      continue;
    }
    it->second.ack.complete(fail(gone));
    it = pending_.erase(it);
  }
  if (!pending_.empty()) {
    consoleLog(kInputTag, QStringLiteral("Holding %1 unacked input(s) for replay").arg(pending_.size()));
  }
}

void DaemonInputDelivery::failAll(const QString& reason) {
  // pending_ is emptied before the completers run, so an input sent by a resumed waiter cannot
  // disturb this loop. inputSeq_ runs on, so later inputs do not reuse old numbers.
  auto taken = std::exchange(pending_, {});
  for (auto& [seq, input] : taken) input.ack.complete(fail(DaemonError::stateError(reason)));
  sentDeliveries_.clear();
  echoChecks_.clear();
  forgetScreens();
}

qint64 DaemonClient::sendInput(const QString& text, const QString& deliveryId, std::optional<QString> paneId,
                               bool paste) {
  return impl_->input.sendInput(text, deliveryId, std::move(paneId), paste);
}

QCoro::Task<DaemonResult<DaemonInputAck>> DaemonClient::sendInputAndWait(QString text, QString deliveryId,
                                                                         std::optional<QString> paneId, bool paste) {
  return impl_->input.sendInputAndWait(std::move(text), std::move(deliveryId), std::move(paneId), paste);
}

}  // namespace wendrake
