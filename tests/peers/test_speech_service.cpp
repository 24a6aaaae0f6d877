/*
 * Plays a speech service on one local port: a WebSocket at "/asr" for live recognition, and plain
 * HTTP for health, batch recognition and synthesis. The listener hands each connection to adoptWs
 * or adoptHttp, whose handlers record what came in and answer as the script says. Audio frames and
 * acks are kept per session id in a store that can be shared between services, so a session can
 * outlive its connection. Delayed answers run on timers and look their connection up again before
 * writing.
 */
#include "tests/peers/test_speech_service.h"

#include <QPointer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QtEndian>
#include <cmath>
#include <deque>

#include "runtime/clock/timer.h"
#include "tests/peers/request_head.h"
#include "tests/peers/upgrade_listener.h"

namespace wendrake::peers {
namespace {

// Binary frame layout as onFrame reads it: "WASR", two bytes that must both be 1, the sequence
// number as a big-endian 64-bit value at offset 8, then the PCM from offset 16.
constexpr qsizetype kFrameHeader = 16;
// A WAV header without extra chunks: "data" stands at offset 36, its size at 40, and the samples
// start at 44.
constexpr qsizetype kWavHeader = 44;

Json answerJson(const char* type, const QString& sessionId) {
  Json m = Json::object();
  m["type"] = type;
  m["sessionId"] = sessionId.toStdString();
  return m;
}

QByteArray httpAnswer(int status, const QByteArray& body) {
  return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) +
         "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

// Returns an empty string when the WAV is accepted. The length check has to come first, because
// the later reads go up to offset 43 without checks of their own.
QString wavProblem(const QByteArray& wav) {
  if (wav.size() < kWavHeader || !wav.startsWith("RIFF") || wav.mid(8, 8) != "WAVEfmt " || wav.mid(36, 4) != "data") {
    return QStringLiteral("file part is not a WAV");
  }
  const auto u16 = [&](qsizetype at) { return qFromLittleEndian<quint16>(wav.constData() + at); };
  const auto u32 = [&](qsizetype at) { return qFromLittleEndian<quint32>(wav.constData() + at); };
  if (u32(16) != 16 || u16(20) != 1 || u16(22) != 1 || u32(24) != 16000 || u32(28) != 32000 || u16(32) != 2 ||
      u16(34) != 16) {
    return QStringLiteral("WAV is not 16 kHz mono 16-bit PCM");
  }
  // The RIFF size leaves out its own first 8 bytes. With 3200 bytes of samples the file has 3244
  // bytes, so the two fields must hold 3200 and 3236.
  if (qint64(u32(40)) != wav.size() - kWavHeader || qint64(u32(4)) != wav.size() - 8) {
    return QStringLiteral("WAV sizes do not match its length");
  }
  return {};
}

std::uint32_t fnv1a(const QByteArray& bytes) {
  std::uint32_t h = 2166136261u;
  // The cast keeps bytes above 127 from being sign-extended into the upper bits; the
  // multiplication wraps at 32 bits as the hash requires.
  for (const char c : bytes) h = (h ^ std::uint8_t(c)) * 16777619u;
  return h;
}

// The size line is hexadecimal, so 255 bytes are announced as "ff". Empty data would form the end
// mark of the chunked body, so callers pass only non-empty pieces.
QByteArray chunkFrame(const QByteArray& data) { return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n"; }

}  // namespace

// The same text and rate give the same samples, so a test can compute the expected audio itself.
// The hash picks a whole frequency from 220 to 659 Hz.
QByteArray toneForText(const QString& text, int sampleRate) {
  const QByteArray utf8 = text.toUtf8();
  const double frequency = 220.0 + double(fnv1a(utf8) % 440);
  // 40 ms for each UTF-8 byte, held between 200 and 3000 ms. "hello" has 5 bytes and so lasts 200
  // ms; at 16000 Hz that is 3200 samples, or 6400 bytes.
  const qsizetype samples = qsizetype(sampleRate) * std::clamp<qsizetype>(utf8.size() * 40, 200, 3000) / 1000;
  QByteArray pcm(samples * 2, Qt::Uninitialized);
  for (qsizetype i = 0; i < samples; ++i) {
    const double v = 8000.0 * std::sin(2.0 * M_PI * frequency * double(i) / double(sampleRate));
    qToLittleEndian<qint16>(qint16(std::lround(v)), pcm.data() + 2 * i);
  }
  return pcm;
}

// Counts the unbroken run that starts at 0, relying on held being in ascending order. Holding 0, 1
// and 3 gives 2; without 0 the result is 0.
std::uint64_t SpeechStoredSession::contiguous() const {
  std::uint64_t n = 0;
  for (std::uint64_t seq : held) {
    if (seq != n) break;
    ++n;
  }
  return n;
}

ParsedBatchBody parseBatchBody(const QByteArray& contentType, const QByteArray& body) {
  ParsedBatchBody out;
  static const QByteArray kPrefix = "multipart/form-data; boundary=";
  if (!contentType.startsWith(kPrefix) || contentType.size() == kPrefix.size()) {
    out.error = QStringLiteral("no multipart boundary");
    return out;
  }
  const QByteArray boundary = contentType.mid(kPrefix.size());
  // The part's headers are matched byte for byte, including their order, file name and type.
  // Another spelling of the same form is refused.
  const QByteArray head = "--" + boundary + "\r\n" +
                          "Content-Disposition: form-data; name=\"file\"; filename=\"recording.wav\"\r\n" +
                          "Content-Type: audio/wav\r\n\r\n";
  if (!body.startsWith(head)) {
    out.error = QStringLiteral("the file part does not open the body");
    return out;
  }
  if (body.size() < head.size() + kWavHeader) {
    out.error = QStringLiteral("the file part is cut short");
    return out;
  }
  // The part's end comes from the WAV's own data size, not from a search for the boundary, so
  // samples that happen to contain the boundary bytes cannot cut it short. The 64-bit type keeps
  // the sum with the header from overflowing.
  const qint64 dataBytes = qFromLittleEndian<quint32>(body.constData() + head.size() + 40);
  const qint64 fileBytes = kWavHeader + dataBytes;
  if (body.size() - head.size() < fileBytes) {
    out.error = QStringLiteral("the WAV runs past the body");
    return out;
  }
  out.wav = body.mid(head.size(), qsizetype(fileBytes));
  if (const QString problem = wavProblem(out.wav); !problem.isEmpty()) {
    out.error = problem;
    return out;
  }
  QByteArray rest = body.mid(head.size() + qsizetype(fileBytes));
  const QByteArray contextHead =
      "\r\n--" + boundary + "\r\n" + "Content-Disposition: form-data; name=\"context\"\r\n\r\n";
  const QByteArray trailer = "\r\n--" + boundary + "--\r\n";
  if (rest.startsWith(contextHead)) {
    rest.remove(0, contextHead.size());
    if (!rest.endsWith(trailer)) {
      out.error = QStringLiteral("the body does not end with the closing boundary");
      return out;
    }
    out.context = QString::fromUtf8(rest.chopped(trailer.size()));
    // An empty context is an error, yet the field stays set, so the caller can tell it from a body
    // without a context part.
    if (out.context->isEmpty()) out.error = QStringLiteral("an empty context part");
    return out;
  }
  // Without a context part, exactly the closing boundary must be left; even one extra byte is an
  // error.
  if (rest != trailer) out.error = QStringLiteral("the body does not end with the closing boundary");
  return out;
}

struct TestSpeechService::Impl {
  // An entry stays in the list after its socket closes. Ids therefore remain valid as position
  // plus one, and the counts below cover one connection, not the session.
  struct Connection {
    int id = 0;
    std::unique_ptr<QWebSocket> socket;
    QString sessionId;
    int frames = 0;
    int partialWords = 0;
    std::uint64_t acksSinceLast = 0;
    bool doneSent = false;
  };
  // Handlers keep raw pointers to these entries, which is why each is allocated on its own and
  // kept until the service goes. The socket deletes itself after disconnecting, and the QPointer
  // then turns null.
  struct HttpPeer {
    QPointer<QTcpSocket> socket;
    QByteArray buffer;
    bool answered = false;
    Timer delay;
  };

  std::shared_ptr<SpeechSessionStore> store;
  SpeechScript script;
  // The listener must outlive the sockets below: they die first.
  UpgradeListener listener{
      [](const RequestHead& head) { return head.isWebSocketUpgrade() && head.path == u"/asr"; },
      [this](QTcpSocket* socket) { adoptHttp(socket); },
      [this](QWebSocket* socket, const RequestHead&) { adoptWs(socket); }};
  std::vector<std::unique_ptr<Connection>> connections;
  std::vector<std::unique_ptr<HttpPeer>> http;
  // Adding to the end of a deque does not move its elements, so timers that are already running
  // stay where they are.
  std::deque<Timer> timers;  // scripted delays of socket answers
  std::vector<SpeechControlRecord> controls;
  std::vector<SpeechFrameRecord> frames;
  std::vector<SpeechBatchRecord> batches;
  std::vector<SpeechSynthesisRecord> syntheses;
  std::vector<std::pair<int, Json>> sent;
  int healthRequests = 0;
  bool shut = false;

  ~Impl() {
    for (auto& c : connections) {
      // Closing a socket can emit signals; they are cut off first so that no handler runs on an
      // object that is being destroyed.
      if (c->socket) QObject::disconnect(c->socket.get(), nullptr, nullptr, nullptr);
    }
    connections.clear();
    http.clear();
  }

  // Id 0 means the newest connection that is still connected, and other ids count from 1, so id 3
  // is connections[2]. Null covers both an unknown id and a closed socket.
  Connection* open(int id) {
    if (id == 0) {
      for (auto it = connections.rbegin(); it != connections.rend(); ++it) {
        if ((*it)->socket && (*it)->socket->state() == QAbstractSocket::ConnectedState) return it->get();
      }
      return nullptr;
    }
    if (id < 1 || id > int(connections.size())) return nullptr;
    Connection* c = connections[std::size_t(id - 1)].get();
    return c->socket && c->socket->state() == QAbstractSocket::ConnectedState ? c : nullptr;
  }

  void send(Connection& c, const Json& message) {
    if (!c.socket || c.socket->state() != QAbstractSocket::ConnectedState) return;
    // Recorded only after the state check, so the list has no entry for a message that was dropped
    // because the connection was closed.
    sent.emplace_back(c.id, message);
    c.socket->sendTextMessage(QString::fromStdString(json::dump(message)));
  }

  // Runs `fn` after `delay` on the runtime clock, at once when zero.
  void later(Millis delay, std::function<void()> fn) {
    // Without a delay the function runs before this call returns, so it must not rely on anything
    // the caller does afterwards.
    if (delay <= Millis(0)) {
      fn();
      return;
    }
    timers.emplace_back().start(delay, std::move(fn));
  }

  // --- WebSocket ---

  void adoptWs(QWebSocket* socket) {
    // An upgrade can still complete after shutDown; that socket is dropped here and never gets an
    // id.
    if (shut) {
      socket->abort();
      socket->deleteLater();
      return;
    }
    auto c = std::make_unique<Connection>();
    c->id = int(connections.size()) + 1;
    c->socket.reset(socket);
    // The handlers carry the id instead of a pointer and go through open(), so input for a
    // connection that is no longer open is ignored.
    const int id = c->id;
    QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                     [this, id](const QString& text) { onText(id, text); });
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket,
                     [this, id](const QByteArray& bytes) { onFrame(id, bytes); });
    connections.push_back(std::move(c));
  }

  void onText(int id, const QString& text) {
    Connection* c = open(id);
    if (!c) return;
    const Json message = json::parse(text.toUtf8()).value_or(Json());
    const QString type = json::readQString(message, "type").value_or(QString());
    // Recorded before the type is looked at, so unknown types appear too, and text that is not
    // JSON appears as null with an empty type.
    controls.push_back({.connection = id, .type = type, .message = message});
    if (type == u"start" || type == u"resume") {
      c->sessionId = json::readQString(message, "sessionId").value_or(QString());
      // The lookup creates the session if it is new, for "resume" as well as "start". It comes
      // before the noStarted exit, so the session exists even when no answer is sent.
      SpeechStoredSession& stored = store->sessions[c->sessionId];
      if (script.noStarted) return;
      Json answer = answerJson(type == u"start" ? "started" : "resumed", c->sessionId);
      // Tells the client how far an earlier connection was acknowledged; a session that never had
      // an ack leaves the key out.
      if (stored.ackSeq) answer["ackSeq"] = *stored.ackSeq;
      if (script.startedControl) answer["control"] = *script.startedControl;
      send(*c, answer);
      if (script.nonJsonAfterStarted) {
        // The list holds JSON values, so this entry is a marker string and not the text that goes
        // out.
        sent.emplace_back(c->id, Json("not json"));
        c->socket->sendTextMessage(QStringLiteral("this is not JSON"));
      }
    } else if (type == u"stop") {
      onStop(*c, message);
    }
  }

  void onFrame(int id, const QByteArray& bytes) {
    Connection* c = open(id);
    if (!c) return;
    // A frame with a wrong header is dropped without an answer and counts nowhere, neither in the
    // record nor towards acks and partials.
    if (bytes.size() < kFrameHeader || !bytes.startsWith("WASR") || bytes[4] != 1 || bytes[5] != 1) return;
    const auto seq = qFromBigEndian<quint64>(bytes.constData() + 8);
    frames.push_back(
        {.connection = id, .seq = seq, .length = int(bytes.size() - kFrameHeader), .pcm = bytes.mid(kFrameHeader)});
    SpeechStoredSession& stored = store->sessions[c->sessionId];
    // A frame sent again adds nothing to the held set, but it still counts in frames and so moves
    // the scripted steps below forward.
    stored.held.insert(seq);
    ++c->frames;
    // Each step reveals one more word. With partialEveryChunks at 5, frame 5 sends the first word
    // and frame 10 the first two; after the last word no more partials follow.
    if (!script.silence && script.partialEveryChunks > 0 && c->frames % script.partialEveryChunks == 0) {
      const QStringList words = script.transcript.split(QLatin1Char(' '), Qt::SkipEmptyParts);
      if (c->partialWords < words.size()) {
        ++c->partialWords;
        const QString shown = words.mid(0, c->partialWords).join(QLatin1Char(' '));
        Json partial = {{"type", "partial"}, {"partial", shown.toStdString()}};
        partial["delta"] = words[c->partialWords - 1].toStdString();
        send(*c, partial);
      }
    }
    // An ackEvery of zero or less acts as 1. The counter starts again even when no ack goes out
    // below, so the next try comes a full interval later.
    if (!script.withholdAcks && ++c->acksSinceLast >= std::uint64_t(std::max(1, script.ackEvery))) {
      c->acksSinceLast = 0;
      const std::uint64_t contiguous = stored.contiguous();
      if (contiguous > 0) {
        // The run is a count while an ack names the last frame: holding 0, 1 and 2 gives 3 and
        // acks 2. The check above keeps the unsigned subtraction from wrapping at zero.
        std::uint64_t ack = contiguous - 1;
        if (script.ackCap) ack = std::min(ack, *script.ackCap);
        // Acks only move forward within a session, across connections too. Once ackCap is reached,
        // no further ack is sent.
        if (!stored.ackSeq || ack > *stored.ackSeq) {
          stored.ackSeq = ack;
          send(*c, {{"type", "ack"}, {"ackSeq", ack}});
        }
      }
    }
    if (script.doneAfterFrames && c->frames == *script.doneAfterFrames && !c->doneSent) {
      c->doneSent = true;
      send(*c, answerJson("done", c->sessionId));
    }
    // Comes last because the partial, ack and done above need an open socket.
    if (script.abortAfterFrames && c->frames >= *script.abortAfterFrames) c->socket->abort();
  }

  Json finalFor(const Connection& c, const Json& stop, SpeechScript::Coverage coverage) {
    const SpeechStoredSession& stored = store->sessions[c.sessionId];
    Json m = answerJson("final", c.sessionId);
    m["final"] = script.transcript.toStdString();
    if (const Json* stopId = json::member(stop, "stopId")) m["stopId"] = *stopId;
    // The count goes out as it is, one more than the last frame number: frames 0 to 4 give 5 for
    // held and 4 for belowHeld. Other coverage values leave the key out.
    const std::uint64_t held = stored.contiguous();
    if (coverage == SpeechScript::Coverage::held) m["recognizedThroughSeq"] = held;
    if (coverage == SpeechScript::Coverage::belowHeld) m["recognizedThroughSeq"] = held > 0 ? held - 1 : 0;
    return m;
  }

  void onStop(Connection& c, const Json& stop) {
    const int id = c.id;
    // The checks run in this order, so stopExpired wins over doneBeforeFinal. Both answer at once
    // and send no final.
    if (script.stopExpired) {
      Json m = answerJson("stopExpired", c.sessionId);
      if (const Json* stopId = json::member(stop, "stopId")) m["stopId"] = *stopId;
      send(c, m);
      return;
    }
    if (script.doneBeforeFinal) {
      send(c, answerJson("done", c.sessionId));
      return;
    }
    const SpeechScript::Coverage coverage = script.coverage;
    // Captures the id and a copy of the stop message, since the connection may close and the
    // caller's message is gone when a timer fires. Coverage is fixed at the stop, while the
    // transcript and held frames are read when the final is sent.
    later(script.finalDelay, [this, id, stop, coverage] {
      Connection* conn = open(id);
      if (!conn) return;
      send(*conn, finalFor(*conn, stop, coverage));
      // A scripted late final takes the place of the closing "done": it repeats the final with the
      // coverage of all frames held by then.
      if (script.lateFinalAfter) {
        later(*script.lateFinalAfter, [this, id, stop] {
          if (Connection* again = open(id)) send(*again, finalFor(*again, stop, SpeechScript::Coverage::held));
        });
      } else if (script.doneAfterFinal) {
        send(*conn, answerJson("done", conn->sessionId));
      }
    });
  }

  // --- HTTP: one request per connection ---

  void synthesize(HttpPeer& peer, const RequestHead& head);

  // The declared body length once the whole body is in; none while it is still
  // coming, or after answering 411 to a request without one.
  std::optional<qint64> bodyLength(HttpPeer& peer, const RequestHead& head) {
    bool lengthOk = false;
    const qint64 length = head.header("Content-Length").toLongLong(&lengthOk);
    // A missing header fails the conversion just as text or a negative number does, so each of
    // them is answered with 411.
    if (!lengthOk || length < 0) {
      answer(peer, 411, {{"error", "length_required"}}, Millis(0));
      return std::nullopt;
    }
    if (peer.buffer.size() < head.length + length) return std::nullopt;
    return length;
  }

  void adoptHttp(QTcpSocket* socket) {
    auto peer = std::make_unique<HttpPeer>();
    peer->socket = socket;
    HttpPeer* raw = peer.get();
    http.push_back(std::move(peer));
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, raw] { readHttp(*raw); });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // Bytes may have arrived before the signal was connected, and readyRead would not announce
    // them again, so they are read now.
    readHttp(*raw);
  }

  void answer(HttpPeer& peer, int status, const Json& body, Millis delay) {
    // Set before the delay starts, so more input during the wait cannot trigger a second answer.
    peer.answered = true;
    const QByteArray bytes = httpAnswer(status, json::dumpBytes(body));
    HttpPeer* raw = &peer;
    const auto write = [raw, bytes] {
      // The client may have left during the delay.
      if (!raw->socket) return;
      raw->socket->write(bytes);
      raw->socket->disconnectFromHost();
    };
    if (delay > Millis(0)) {
      peer.delay.start(delay, write);
    } else {
      write();
    }
  }

  // Runs again for each piece that arrives and parses the collected buffer from the start, so a
  // request split at any point is handled once it is complete.
  void readHttp(HttpPeer& peer) {
    if (!peer.socket || peer.answered) return;
    peer.buffer += peer.socket->readAll();
    RequestHead head;
    const HeadParse parsed = parseRequestHead(peer.buffer, head);
    if (parsed == HeadParse::incomplete) return;
    if (parsed == HeadParse::malformed) {
      answer(peer, 400, {{"error", "bad_request"}}, Millis(0));
      return;
    }
    if (head.method == "GET" && head.path == u"/health") {
      // Counted on arrival, so a delayed answer does not hold the count back.
      ++healthRequests;
      answer(peer, script.healthStatus, {{"ok", script.healthStatus == 200}}, script.healthDelay);
      return;
    }
    if (head.method == "POST" && head.path == u"/tts") {
      synthesize(peer, head);
      return;
    }
    if (head.method != "POST" || head.path != u"/batch") {
      answer(peer, 404, {{"error", "not_found"}}, Millis(0));
      return;
    }
    const std::optional<qint64> declared = bodyLength(peer, head);
    // None means either that more bytes are to come or that 411 was already sent; there is nothing
    // to do in both cases.
    if (!declared) return;
    const qint64 length = *declared;
    SpeechBatchRecord record;
    record.contentLength = length;
    if (peer.buffer.size() > head.length + length) {
      record.error = QStringLiteral("more bytes than the Content-Length");
    } else {
      ParsedBatchBody body = parseBatchBody(head.header("Content-Type"), peer.buffer.mid(head.length));
      record.wav = std::move(body.wav);
      record.context = std::move(body.context);
      record.error = std::move(body.error);
    }
    // Recorded before the error check, so a refused upload can be inspected together with its
    // reason.
    batches.push_back(record);
    if (!record.error.isEmpty()) {
      answer(peer, 400, {{"error", record.error.toStdString()}}, Millis(0));
      return;
    }
    Json reply = Json::object();
    if (!script.batchWithoutText) reply["text"] = script.batchTranscript.value_or(script.transcript).toStdString();
    answer(peer, script.batchStatus, reply, script.batchDelay);
  }
};

// Sends the audio as a chunked response in stages: headers at once, the first chunk after
// ttsFirstAudioDelay, the rest after the optional pause. An error status takes the plain JSON
// answer instead, after the request has been recorded.
void TestSpeechService::Impl::synthesize(HttpPeer& peer, const RequestHead& head) {
  const std::optional<qint64> length = bodyLength(peer, head);
  if (!length) return;
  SpeechSynthesisRecord record;
  record.body = json::parse(peer.buffer.mid(head.length, qsizetype(*length))).value_or(Json());
  record.text = json::readQString(record.body, "text").value_or(QString());
  record.voiceId = json::readQString(record.body, "voice_id").value_or(QString());
  record.language = json::readQString(record.body, "language");
  record.contentType = head.header("Content-Type");
  record.hadAuthorization = !head.header("Authorization").isEmpty();
  syntheses.push_back(record);
  peer.answered = true;
  if (script.ttsStatus != 200) {
    answer(peer, script.ttsStatus, {{"error", "refused"}}, Millis(0));
    return;
  }
  const int rate = script.ttsSampleRate;
  const QByteArray pcm = script.synthesize ? script.synthesize(record.text, rate) : toneForText(record.text, rate);
  // Unset, the header gives the real rate; a set value is sent even if it differs, and an empty
  // one leaves the header out.
  const QByteArray rateHeader = script.ttsSampleRateHeader.value_or(QByteArray::number(rate));
  QByteArray headBytes = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";
  if (!rateHeader.isEmpty()) headBytes += "x-sample-rate: " + rateHeader + "\r\n";
  headBytes += "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
  peer.socket->write(headBytes);
  // The minimum of one 16-bit sample also keeps the loop below moving when the script gives zero
  // or less. With 4096, 6400 bytes are split into 4096 and 2304.
  const int size = std::max(2, script.ttsChunkBytes);
  std::vector<QByteArray> chunks;
  for (qsizetype at = 0; at < pcm.size(); at += size) chunks.push_back(pcm.mid(at, size));
  QPointer<QTcpSocket> socket = peer.socket;
  const bool breakOff = script.ttsBreakOff;
  // Works on copies because it may run after this function has returned. Chunk 0 is skipped, as it
  // was written earlier.
  auto rest = [socket, chunks, breakOff] {
    if (!socket) return;
    // The end mark is never written, so the client sees a response that stops in the middle.
    if (breakOff) {
      socket->abort();
      return;
    }
    for (std::size_t i = 1; i < chunks.size(); ++i) socket->write(chunkFrame(chunks[i]));
    socket->write("0\r\n\r\n");
    socket->disconnectFromHost();
  };
  const std::optional<Millis> pause = script.ttsPauseAfterFirst;
  later(script.ttsFirstAudioDelay, [this, socket, chunks, rest, pause] {
    if (!socket) return;
    if (!chunks.empty()) socket->write(chunkFrame(chunks.front()));
    // abort() discards unsent data, so the first chunk is pushed out before the rest can break the
    // connection off.
    socket->flush();
    if (pause) {
      later(*pause, rest);
    } else {
      rest();
    }
  });
}

TestSpeechService::TestSpeechService(std::shared_ptr<SpeechSessionStore> store) : impl_(std::make_unique<Impl>()) {
  // Passing the store of an earlier service lets this one resume its sessions; null gives a fresh
  // store.
  impl_->store = store ? std::move(store) : std::make_shared<SpeechSessionStore>();
}

TestSpeechService::~TestSpeechService() = default;

quint16 TestSpeechService::listen(quint16 port) { return impl_->listener.listen(port); }
quint16 TestSpeechService::port() const { return impl_->listener.port(); }

// The port is read on each call, so take the URLs after listen().
QUrl TestSpeechService::wsUrl() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1/asr").arg(port())); }
QUrl TestSpeechService::healthUrl() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/health").arg(port())); }
QUrl TestSpeechService::ttsUrl() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/tts").arg(port())); }
QUrl TestSpeechService::batchUrl() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/batch").arg(port())); }

void TestSpeechService::shutDown() {
  // Set first, so that an upgrade finishing during or after the close is refused by adoptWs.
  impl_->shut = true;
  impl_->listener.close();
  abortAll();
}

SpeechScript& TestSpeechService::script() { return impl_->script; }
const std::shared_ptr<SpeechSessionStore>& TestSpeechService::store() const { return impl_->store; }
const std::vector<SpeechControlRecord>& TestSpeechService::controls() const { return impl_->controls; }

std::vector<QString> TestSpeechService::controlTypes() const {
  std::vector<QString> out;
  for (const SpeechControlRecord& r : impl_->controls) out.push_back(r.type);
  return out;
}

const std::vector<SpeechFrameRecord>& TestSpeechService::frames() const { return impl_->frames; }
const std::vector<SpeechBatchRecord>& TestSpeechService::batches() const { return impl_->batches; }
const std::vector<SpeechSynthesisRecord>& TestSpeechService::syntheses() const { return impl_->syntheses; }
int TestSpeechService::healthRequests() const { return impl_->healthRequests; }
int TestSpeechService::connectionCount() const { return int(impl_->connections.size()); }

int TestSpeechService::openConnectionCount() const {
  int n = 0;
  for (const auto& c : impl_->connections) n += c->socket && c->socket->state() == QAbstractSocket::ConnectedState;
  return n;
}

const std::vector<std::pair<int, Json>>& TestSpeechService::sent() const { return impl_->sent; }

// Goes through send(), so the message also appears in sent(). Without a matching open connection
// nothing happens.
void TestSpeechService::push(const Json& message, int connection) {
  if (Impl::Connection* c = impl_->open(connection)) impl_->send(*c, message);
}

// Reaches only the WebSockets; HTTP requests in progress are left alone. Entries are kept, so
// connectionCount() and the ids do not change.
void TestSpeechService::abortAll() {
  for (auto& c : impl_->connections) {
    if (c->socket && c->socket->state() != QAbstractSocket::UnconnectedState) c->socket->abort();
  }
}

}  // namespace wendrake::peers
