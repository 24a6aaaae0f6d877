// The connection of a streaming dictation: the first endpoint, the handshake loop,
// failover with "resume", and the no-partial watchdog.
#include <set>

#include "asr_client/src/asr_engine.h"
#include "runtime/async/await_within.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/timer.h"

namespace wendrake::asr {

// Connects a dictation to an endpoint and keeps it connected while audio is captured
// independently. establishTransport walks the candidates through connectAndHandshakeWithFailover;
// after that, a drop or a silent endpoint leads to handleWsDisconnect, which moves to another
// endpoint and resumes, or hands over to batch recovery. Both paths open sockets with
// openTransport, which relies on waitFor to turn an error or a timeout into text. They share
// transport, activeEndpoint and protocolReady, and recheck the token and session after waits
// before touching them.
QCoro::Task<std::optional<QString>> waitFor(Future<void> future, Millis limit) {
  // The outcome as a text ("" for success), so the race of awaitWithin keeps the error.
  Completer<QString> outcome;
  // Both captures are copies because waitFor can return at the limit while the future is still
  // open; the callback may run long after.
  future.whenComplete([future, outcome]() mutable {
    try {
      // The future has settled here, so this does not wait; it only rethrows a stored error for
      // the handlers below.
      future.await_resume();
      outcome.complete(QString());
    } catch (const std::exception& e) {
      outcome.complete(QString::fromUtf8(e.what()));
    } catch (...) {
      outcome.complete(QStringLiteral("failed"));
    }
  });
  const std::optional<QString> got = co_await awaitWithin(outcome.future(), limit);
  // No value means the limit passed. So the caller sees "timed out" for a timeout, the error's own
  // text for a failure, and nullopt for success.
  if (!got) co_return QStringLiteral("timed out");
  if (got->isEmpty()) co_return std::nullopt;
  co_return *got;
}

// A failure here does not end the recording: capture goes on, and batch recovery starts at once
// only if the user has already stopped.
QCoro::Task<void> AsrEngine::establishTransport(std::shared_ptr<DictationSession> s) {
  const AliveToken token = alive.token();
  s->setTransportState(TransportState::connecting);
  // Not awaited, so the first pick does not wait for the probes to finish.
  spawn(probeAll(), "speech probes");
  const std::optional<AsrEndpoint> best = pickBest(std::nullopt);
  if (!best) {
    log("error", "asr.picker", "no_endpoints");
    s->setTransportState(TransportState::unavailable);
    co_return;
  }
  const std::optional<int> rtt = picker.rttMs(best->id);
  log("info", "asr.picker", "chosen", {{"ep", best->label.toStdString()}, {"rtt_ms", rtt ? Json(*rtt) : Json()}});
  const bool ok = co_await connectAndHandshakeWithFailover(*best);
  if (!token || session != s) co_return;
  if (ok) {
    s->setTransportState(TransportState::streaming);
    // The stop may have come while the handshake was running; the waiting audio has to go out
    // before the stop message.
    if (s->stopRequested()) {
      log("info", "asr.protocol", "handshake_after_stop",
          {{"session_id", s->sessionId().toStdString()},
           {"stop_id", s->stopId().value_or(QString()).toStdString()},
           {"final_captured_seq", frontierJson()}});
      co_await drainPendingAudioBeforeStop();
      if (!token || session != s) co_return;
      maybeSendStop(*s);
    }
    co_return;
  }
  log("warn", "asr.protocol", "start_failed_capture_continues",
      {{"ep", ep()},
       {"session_id", s->sessionId().toStdString()},
       {"stop_requested", s->stopRequested()},
       {"captured_chunks", std::int64_t(s->capturedChunks())}});
  s->setTransportState(TransportState::unavailable);
  if (s->stopRequested()) enterBatchRecovery(QStringLiteral("handshake_failed"));
}

// Gives a null channel on failure, with the reason in *error. That pointer is written after a
// wait, so the caller must keep its target alive until the task ends.
QCoro::Task<std::unique_ptr<AsrTransportChannel>> AsrEngine::openTransport(const AsrEndpoint& endpoint,
                                                                           QString* error) {
  std::unique_ptr<AsrTransportChannel> t = transportFactory(endpoint.wsUrl);
  const std::optional<QString> failed = co_await waitFor(t->ready(), kTransportReadyWait);
  if (failed) {
    *error = *failed;
    // Closing runs on its own so the caller can try the next endpoint at once. The channel is
    // passed as a parameter, not captured, because the coroutine frame keeps parameters while the
    // temporary lambda is gone after this statement.
    spawn([](std::unique_ptr<AsrTransportChannel> c) -> QCoro::Task<void> { co_await c->close(); }(std::move(t)),
          "speech socket close");
    co_return std::unique_ptr<AsrTransportChannel>();
  }
  co_return t;
}

void AsrEngine::subscribeTransport() {
  messageSub = transport->listen([this](const AsrTransportEvent& event) { onTransportEvent(event); });
}

// Tries `first`, then the ranked endpoints, until one completes the handshake. A repeated id is
// skipped without using up an attempt: for A, B, A, C the attempts are A, B and C, if
// kMaxHandshakeAttempts allows three.
QCoro::Task<bool> AsrEngine::connectAndHandshakeWithFailover(AsrEndpoint first) {
  const AliveToken token = alive.token();
  const std::shared_ptr<DictationSession> s = session;
  std::vector<AsrEndpoint> candidates{first};
  for (AsrEndpoint& e : ranked(first)) candidates.push_back(std::move(e));
  std::set<QString> tried;
  int attempts = 0;
  for (const AsrEndpoint& candidate : candidates) {
    if (tried.contains(candidate.id)) continue;
    if (attempts >= kMaxHandshakeAttempts) co_return false;
    tried.insert(candidate.id);
    // Set before the outcome is known, so after a total failure it still names the last candidate
    // tried.
    activeEndpoint = candidate;
    ++attempts;
    QString error;
    std::unique_ptr<AsrTransportChannel> opened = co_await openTransport(candidate, &error);
    if (!token || session != s) co_return false;
    if (!opened) {
      log("warn", "asr.picker", "connect_failed",
          {{"ep", candidate.label.toStdString()}, {"error", error.toStdString()}, {"attempt", attempts}});
      // A socket that does not open is recorded as a probe failure; one that opens but stalls in
      // the handshake is recorded below as a path failure.
      recordProbeFailure(candidate, QStringLiteral("ws_connect: ") + error);
      continue;
    }
    transport = std::move(opened);
    // Listening starts before the handshake, so events that arrive during it reach
    // onTransportEvent.
    subscribeTransport();
    const bool ok = co_await openProtocolSession(false);
    if (!token || session != s) co_return false;
    if (ok) {
      if (attempts > 1) {
        log("info", "asr.failover", "handshake_recovered",
            {{"ep", candidate.label.toStdString()}, {"attempt", attempts}, {"session_id", sessionId.toStdString()}});
      }
      co_return true;
    }
    log("warn", "asr.failover", "handshake_stalled",
        {{"ep", candidate.label.toStdString()}, {"attempt", attempts}, {"session_id", sessionId.toStdString()}});
    recordAsrPathFailure(candidate, QStringLiteral("handshake_stall"));
    // Clears transport and messageSub before the next candidate's are assigned.
    co_await closeWebSocketQuietly();
    if (!token || session != s) co_return false;
  }
  co_return false;
}

// Decides what a lost connection means, and the order of the tests matters: a running handshake is
// failed, a session owned by batch recovery only drops its socket, a stop still draining defers
// the drop, and a finished or idle dictation is cleaned up. What is left is failover. It calls
// itself when the new endpoint fails too, and failoverAttempts bounds that chain.
QCoro::Task<void> AsrEngine::handleWsDisconnect(QString reason, std::optional<QString> error) {
  const AliveToken token = alive.token();
  const std::shared_ptr<DictationSession> s = session;
  Json observed = {{"reason", reason.toStdString()}};
  if (error) observed["error"] = error->toStdString();
  observed.update(Json{{"is_recording", isRecording},
                       {"awaiting_final", awaitingFinal},
                       {"got_final", gotFinal},
                       {"has_partial", !partialText.isEmpty()},
                       {"partial_chars", partialText.size()},
                       {"buffered_bytes", bufferedBytes()},
                       {"buffered_audio_ms", audioMillis(bufferedBytes())},
                       {"ep", ep()},
                       {"attempts_used", failoverAttempts},
                       {"session_id", sessionId.toStdString()},
                       {"stop_id", stopId.isEmpty() ? Json() : Json(stopId.toStdString())},
                       {"final_captured_seq", frontierJson()},
                       {"ack_seq", ackSeqJson()}});
  log("warn", "asr.capture", "ws_disconnect_observed", std::move(observed));

  // A drop during a handshake fails that handshake; its caller moves on.
  if (handshakeWaiter && !handshakeWaiter->isCompleted()) {
    // Cuts off the old connection's events before the waiter is woken and its caller moves on.
    messageSub.cancel();
    handshakeWaiter->completeError(std::make_exception_ptr(std::runtime_error(reason.toStdString())));
    co_return;
  }
  if (s && !s->acceptedFinal() && s->finalizationOwner() == FinalizationOwner::batch) {
    dropTransport();
    co_return;
  }
  if (s && !s->acceptedFinal() && s->stopRequested() && !s->frontierFrozen()) {
    // The microphone is still stopping: recover once the frontier is frozen.
    deferredDropReason = reason;
    // stopStreaming takes the deferred reason after completeDrain and calls this method again,
    // this time with the frontier frozen.
    s->setTransportState(TransportState::recovering);
    protocolReady = false;
    dropTransport();
    co_return;
  }
  // Stopped with a frozen frontier is not idle: that audio still needs its final, so it goes on to
  // failover.
  if ((s && s->acceptedFinal()) || (!isRecording && (!s || !s->frontierFrozen()))) {
    co_await cleanup(false);
    co_return;
  }
  s->setTransportState(TransportState::recovering);
  if (activeEndpoint) {
    recordAsrPathFailure(*activeEndpoint, QStringLiteral("ws_drop_midstream:") + reason);
    log("warn", "asr.failover", "ws_drop",
        {{"ep", ep()}, {"buffered_bytes", bufferedBytes()}, {"attempts_used", failoverAttempts}});
  }
  // If kMaxFailovers were 2, the drops seen with 0 and 1 attempts used would each try an endpoint,
  // and the third would go to batch recovery.
  if (failoverAttempts >= kMaxFailovers) {
    log("error", "asr.failover", "exhausted", {{"attempts", kMaxFailovers}});
    enterBatchRecovery(QStringLiteral("failover_exhausted"));
    co_return;
  }
  ++failoverAttempts;
  protocolReady = false;
  dropTransport();
  co_await delay(kFailoverPause);
  if (!token || session != s) co_return;
  if (s->stopRequested() && !s->frontierFrozen() && frontierWait) {
    // Stopped during the pause: resume once the frontier is frozen.
    Future<void> frozen = frontierWait->future();
    // Waits on a local future because a new start replaces frontierWait while this coroutine is
    // suspended.
    co_await frozen;
    if (!token || session != s) co_return;
  }
  // The pause and the wait leave time for a final to be accepted or for batch recovery to take
  // over.
  if (s->acceptedFinal() || s->finalizationOwner() == FinalizationOwner::batch) co_return;
  if (!isRecording && !s->frontierFrozen()) co_return;

  const std::optional<AsrEndpoint> next = pickBest(activeEndpoint);
  // Without an endpoint the remaining attempts are not used; batch recovery starts right away.
  if (!next) {
    log("error", "asr.failover", "no_alternative");
    enterBatchRecovery(QStringLiteral("no_alternative"));
    co_return;
  }
  QString connectError;
  std::unique_ptr<AsrTransportChannel> opened = co_await openTransport(*next, &connectError);
  if (!token || session != s) co_return;
  if (!opened) {
    recordProbeFailure(*next, QStringLiteral("failover_connect: ") + connectError);
    log("warn", "asr.failover", "connect_failed",
        {{"ep", next->label.toStdString()}, {"error", connectError.toStdString()}});
    // Counts as a further drop, so the next round uses another attempt or ends at the limit.
    co_await handleWsDisconnect(QStringLiteral("failover_connect_failed"), connectError);
    co_return;
  }
  // Changed only once the socket is open; until then activeEndpoint names the previous endpoint.
  activeEndpoint = *next;
  transport = std::move(opened);
  subscribeTransport();
  // True asks for a resume of the running session, where the first handshake passes false.
  const bool resumed = co_await openProtocolSession(true);
  if (!token || session != s) co_return;
  if (!resumed) {
    log("error", "asr.failover", "protocol_resume_failed",
        {{"ep", ep()}, {"session_id", sessionId.toStdString()}});
    co_await handleWsDisconnect(QStringLiteral("protocol_resume_failed"), std::nullopt);
    co_return;
  }
  // Sends on the chunks captured while there was no connection.
  pumpPendingAudio();
  s->setTransportState(TransportState::streaming);
  // The min keeps pending_chunks from going below zero: 120 captured with 100 next gives 20, and
  // with 130 next gives 0.
  log("info", "asr.failover", "resumed",
      {{"ep", ep()},
       {"pending_chunks", std::int64_t(capturedChunkCount() - std::min(capturedChunkCount(), nextSeqToSend))},
       {"attempts_used", failoverAttempts},
       {"session_id", sessionId.toStdString()},
       {"ack_seq", ackSeqJson()},
       {"reissuing_stop", s->stopRequested()}});
  // The new connection has not been sent this stop, so it is issued again after the audio, with a
  // new deadline.
  if (s->stopRequested() && s->frontierFrozen()) {
    co_await drainPendingAudioBeforeStop();
    if (!token || session != s) co_return;
    maybeSendStop(*s);
    armRecoveryDeadline();
  } else {
    // Forced, because a timer still armed for the old endpoint would fail its armedFor test and do
    // nothing.
    scheduleNoPartialFailoverWatchdog(true);
  }
}

// Without force a running timer is left alone, so repeated calls do not keep pushing the timeout
// back.
void AsrEngine::scheduleNoPartialFailoverWatchdog(bool force) {
  if (!isRecording || awaitingFinal || (session && session->acceptedFinal()) || !partialText.isEmpty()) return;
  if (!force && watchdog.isActive()) return;
  watchdog.stop();
  if (!activeEndpoint) return;
  // With no other endpoint to move to, a timeout could not help.
  if (ranked(activeEndpoint).empty()) return;
  const std::uint64_t gen = generation;
  const AsrEndpoint armedFor = *activeEndpoint;
  watchdog.start(kNoPartialTimeout, [this, gen, armedFor] {
    // Everything is tested again because the state may have changed since arming. Too little
    // buffered audio also counts as no reason to switch, since a missing partial then says little
    // about the endpoint.
    if (gen != generation || !isRecording || awaitingFinal || (session && session->acceptedFinal()) ||
        !partialText.isEmpty() || bufferedBytes() < kNoPartialMinBytes || !activeEndpoint ||
        !(*activeEndpoint == armedFor)) {
      return;
    }
    log("warn", "asr.failover", "no_partial_timeout",
        {{"ep", ep()},
         {"buffered_bytes", bufferedBytes()},
         {"buffered_audio_ms", audioMillis(bufferedBytes())},
         {"timeout_ms", kNoPartialTimeout.count()}});
    spawn(handleWsDisconnect(QStringLiteral("no_partial_timeout"), std::nullopt), "speech disconnect");
  });
}

QCoro::Task<void> AsrEngine::closeWebSocketQuietly() {
  messageSub.cancel();
  // Moved into a local before the wait, so the member is already empty and a transport assigned
  // meanwhile is not the one being closed.
  std::unique_ptr<AsrTransportChannel> closing = std::move(transport);
  protocolReady = false;
  if (closing) co_await closing->close();
}

}  // namespace wendrake::asr
