// The protocol session of a streaming dictation: identifiers, the handshake, the
// acknowledgement window, the pump from the spool, the drain and "stop".
#include "asr_client/src/asr_engine.h"
#include "runtime/async/await_within.h"
#include "runtime/clock/timer.h"

namespace wendrake::asr {

// Sets up a new session id with numbering from 0. Nothing is sent here: openProtocolSession() does
// the handshake, and until onHandshake() sets protocolReady the pump does nothing.
void AsrEngine::startProtocolSession() {
  sessionId = makeCaptureId("asr-");
  stopId.clear();
  nextSeqToSend = 0;
  ackSeq.reset();
  protocolReady = false;
  lastBackpressureAt.reset();
  handshakeWaiter.reset();
}

void AsrEngine::resetProtocolSession() {
  sessionId.clear();
  stopId.clear();
  nextSeqToSend = 0;
  ackSeq.reset();
  protocolReady = false;
  lastBackpressureAt.reset();
  // Failing the waiter wakes an openProtocolSession() suspended on it, which would otherwise sit
  // out its whole timeout.
  if (handshakeWaiter) {
    handshakeWaiter->completeError(std::make_exception_ptr(std::runtime_error("ASR protocol session reset")));
  }
  handshakeWaiter.reset();
}

// Three round trips, held between 2 and 6 seconds: an rtt of 500 ms gives 1500, raised to 2000;
// 1000 gives 3000; 2500 gives 7500, cut to 6000. An unmeasured endpoint gets 2000.
Millis AsrEngine::startAckTimeout() {
  const std::optional<int> rtt = activeEndpoint ? picker.rttMs(activeEndpoint->id) : std::nullopt;
  if (!rtt) return Millis(2000);
  return Millis(std::clamp<qint64>(qint64(*rtt) * 3, 2000, 6000));
}

// Sends the start or resume message, then waits for onHandshake() to complete the waiter. A send
// that throws, a reset and a timeout are all logged and come back as false.
QCoro::Task<bool> AsrEngine::openProtocolSession(bool resume) {
  const AliveToken token = alive.token();
  if (sessionId.isEmpty() || !transport) co_return false;
  protocolReady = false;
  handshakeWaiter.emplace();
  // A second call may replace the waiter while the first is suspended. If the first holds serial 1
  // and the second has raised the counter to 2, the first leaves the waiter alone when it wakes.
  const std::uint64_t serial = ++handshakeSerial;
  const Future<std::uint64_t> waiting = handshakeWaiter->future();
  // Copied because a reset during the wait clears sessionId, and the failure log still needs it.
  const QString mySession = sessionId;
  QString error;
  bool ok = false;
  try {
    transport->sendText(AsrWireProtocol::startMessage(resume, sessionId, context.value_or(QString())));
    try {
      // A reset fails the waiter; the race below then gives none.
      const std::optional<std::uint64_t> acked = co_await awaitWithin(waiting, startAckTimeout());
      ok = acked.has_value();
      if (!ok) {
        // No value from a completed future means the waiter was failed by a reset; an incomplete
        // one means the time ran out.
        error = waiting.isCompleted() ? QStringLiteral("ASR protocol session reset")
                                      : QStringLiteral("handshake timed out");
      }
    } catch (...) {
      error = QStringLiteral("ASR protocol session reset");
    }
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
  }
  // The engine may have been destroyed during the wait, so this comes before any member is used.
  if (!token) co_return false;
  if (serial == handshakeSerial) handshakeWaiter.reset();
  if (!ok) {
    log("error", "asr.protocol", "open_failed",
        {{"ep", ep()}, {"session_id", mySession.toStdString()}, {"resume", resume}, {"error", error.toStdString()}});
    co_return false;
  }
  co_return true;
}

// Sets the send position from what the server already holds: an ackSeq of 41 makes 42 the next
// chunk, while a missing or negative one restarts at 0. That lets a resumed session replay just
// the unacknowledged audio.
void AsrEngine::onHandshake(const AsrInboundMessage& message) {
  const std::optional<std::int64_t> acked = AsrWireProtocol::lenientInt(message.body, "ackSeq");
  ackSeq = acked && *acked >= 0 ? std::optional<std::uint64_t>(std::uint64_t(*acked)) : std::nullopt;
  nextSeqToSend = ackSeq ? *ackSeq + 1 : 0;
  protocolReady = true;
  // Keeps the first handshake's time; a later reconnect does not move it.
  if (!transportReadyAt) transportReadyAt = now();
  const std::int64_t control = AsrWireProtocol::lenientInt(message.body, "control").value_or(1);
  if (session) session->setControlProtocol(control);
  if (handshakeWaiter) handshakeWaiter->complete(nextSeqToSend);
  log("info", "asr.protocol", message.type == u"resumed" ? "resumed" : "started",
      {{"ep", ep()},
       {"session_id", json::readString(message.body, "sessionId").value_or("")},
       {"ack_seq", ackSeqJson()},
       {"control_protocol", session ? session->controlProtocol() : 1}});
  pumpPendingAudio();
}

void AsrEngine::onAck(const AsrInboundMessage& message) {
  const std::optional<std::int64_t> acked = AsrWireProtocol::lenientInt(message.body, "ackSeq");
  if (!acked || *acked < 0) return;
  // Repeated or late acknowledgements are dropped, so the window only moves forward between
  // handshakes.
  if (ackSeq && std::uint64_t(*acked) <= *ackSeq) return;
  ackSeq = std::uint64_t(*acked);
  pumpPendingAudio();
}

// Divides a byte budget by the average chunk size, so larger chunks mean fewer in flight. The
// minimum keeps very large chunks from shrinking the window to nothing, and the default serves
// until a size is known.
std::uint64_t AsrEngine::ackWindow() const {
  if (!chunkBytes || *chunkBytes < 1) return kDefaultAckWindow;
  return std::max<std::uint64_t>(std::uint64_t(kAckWindowBytes / *chunkBytes), kMinAckWindow);
}

bool AsrEngine::sendFrame(std::uint64_t seq, const QByteArray& pcm) {
  const QByteArray frame = AsrWireProtocol::audioFrame(seq, pcm);
  transport->sendBinary(frame);
  if (callbacks.onBytesSent) callbacks.onBytesSent(frame.size());
  return true;
}

// Sends captured chunks in order until the window is full. With a window of 10 and ackSeq 4 the
// limit is 15, so chunks 5 to 14 may be out; with no acknowledgement yet, 0 to 9. It is called on
// each handshake, new acknowledgement and captured chunk, so a full window needs no timer here.
void AsrEngine::pumpPendingAudio() {
  if (!protocolReady || !transport || !spool) return;
  // Chunks up to ackSeq + window may be in flight; the limit is taken once.
  const std::uint64_t limit = (ackSeq ? *ackSeq + 1 : 0) + ackWindow();
  const std::uint64_t captured = capturedChunkCount();
  std::uint64_t sent = 0;
  try {
    while (nextSeqToSend < captured && nextSeqToSend < limit && transport && protocolReady) {
      std::optional<QByteArray> chunk = spool->hotChunk(nextSeqToSend);
      // Chunks that left the memory window are replayed from the file, one at a time.
      if (!chunk) chunk = spool->chunkAt(std::int64_t(nextSeqToSend));
      // A chunk that cannot be read stops the pump rather than being skipped, which would leave a
      // gap in the sequence.
      if (!chunk) break;
      sendFrame(nextSeqToSend, *chunk);
      // Advanced only after the send returned; if it throws, the next pump tries the same chunk
      // again.
      ++nextSeqToSend;
      ++sent;
    }
  } catch (const std::exception& e) {
    log("warn", "asr.protocol", "spool_replay_failed",
        {{"seq", std::int64_t(nextSeqToSend)}, {"error", std::string(e.what())}});
  }
  reportBackpressure(sent);
}

void AsrEngine::reportBackpressure(std::uint64_t sent) {
  const std::uint64_t captured = capturedChunkCount();
  if (captured <= nextSeqToSend) return;
  // The pump runs for every chunk, so a lasting backlog is logged at most once per interval.
  if (lastBackpressureAt && now() - *lastBackpressureAt <= kBackpressureInterval) return;
  lastBackpressureAt = now();
  log("info", "asr.protocol", "audio_backpressure",
      {{"pending_chunks", std::int64_t(captured - nextSeqToSend)},
       {"sent_chunks", std::int64_t(sent)},
       {"next_seq_to_send", std::int64_t(nextSeqToSend)},
       {"ack_seq", ackSeqJson()},
       {"window_chunks", std::int64_t(ackWindow())},
       {"chunk_bytes", chunkBytes ? Json(*chunkBytes) : Json()},
       {"ep", ep()}});
}

// Waits until every captured chunk has been sent, not until it is acknowledged. Acknowledgements
// that arrive during each delay widen the window for the next pump. It gives up when the limit
// passes or the connection is lost, and then logs what is still pending.
QCoro::Task<void> AsrEngine::drainPendingAudioBeforeStop() {
  const AliveToken token = alive.token();
  if (!protocolReady || !transport) co_return;
  pumpPendingAudio();
  const Millis began = now();
  bool logged = false;
  while (protocolReady && transport && nextSeqToSend < capturedChunkCount() && now() - began < kDrainLimit) {
    if (!logged) {
      logged = true;
      log("info", "asr.protocol", "stop_wait_audio_drain",
          {{"pending_chunks", std::int64_t(capturedChunkCount() - nextSeqToSend)},
           {"sent_chunks", std::int64_t(nextSeqToSend)},
           {"ack_seq", ackSeqJson()},
           {"timeout_ms", kDrainLimit.count()},
           {"ep", ep()}});
    }
    co_await delay(kDrainTurn);
    if (!token) co_return;
    pumpPendingAudio();
  }
  if (nextSeqToSend < capturedChunkCount()) {
    log("warn", "asr.protocol", "stop_before_audio_drained",
        {{"pending_chunks", std::int64_t(capturedChunkCount() - nextSeqToSend)},
         {"sent_chunks", std::int64_t(nextSeqToSend)},
         {"ack_seq", ackSeqJson()},
         {"waited_ms", (now() - began).count()},
         {"ep", ep()}});
  }
}

// Does nothing until the transport is up, the handshake is done and the last captured sequence is
// fixed, so it can be called whenever one of these may have changed. The frozen check must come
// first: the final sequence is dereferenced on the strength of it.
void AsrEngine::maybeSendStop(DictationSession& s) {
  if (!transport || !protocolReady || !s.frontierFrozen()) return;
  s.claimStreamingFinalization();
  const std::uint64_t frontier = *s.finalCapturedSeq();
  const QString id = s.stopId().value_or(QString());
  try {
    transport->sendText(AsrWireProtocol::stopMessage(s.controlProtocol(), s.sessionId(), id, frontier));
  } catch (const std::exception& e) {
    log("warn", "asr.protocol", "stop_send_failed",
        {{"session_id", s.sessionId().toStdString()}, {"error", std::string(e.what())}});
    return;
  }
  log("info", "asr.protocol", "stop_sent",
      {{"session_id", s.sessionId().toStdString()},
       {"stop_id", id.toStdString()},
       {"final_captured_seq", std::int64_t(frontier)},
       {"ack_seq", ackSeqJson()},
       {"control_protocol", s.controlProtocol()}});
}

}  // namespace wendrake::asr
