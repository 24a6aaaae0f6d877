/*
 * Plays a daemon on loopback WebSockets, driven by scripts and handlers that a test sets. An
 * accepted socket gets an id in adopt(); its frames pass the authentication gate, are decoded and
 * recorded, and then go to the test's handler, the built-in answers or the fallback handler, in
 * that order. Replies travel through answer(), where silence and delay can be injected, while
 * frames a test sends itself go straight to sendFrame() or sendRaw(). Connection state lives in
 * parallel vectors in Impl that are indexed by id - 1 and do not shrink while the daemon lives.
 * Identity probes are answered on a separate path and get no id.
 */
#include "tests/peers/test_daemon.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrlQuery>
#include <QWebSocket>
#include <set>
#include <deque>
#include <list>
#include <map>

#include "runtime/clock/timer.h"
#include "tests/peers/daemon_git_commands.h"
#include "tests/peers/daemon_identity.h"
#include "tests/peers/daemon_wire.h"
#include "tests/peers/request_head.h"
#include "tests/peers/test_daemon_files.h"
#include "tests/peers/upgrade_listener.h"

namespace wendrake::peers {
namespace {

QByteArray build(const Json& map, const DaemonFaults& faults) { return buildDaemonFrame(map, &faults); }

// Fields shared by checkpoints and patches. The journal end, content hash and bracketed paste flag
// are left out when unset rather than sent as null, so a test can tell an absent field from a
// false or empty one.
Json screenState(const TestPaneScreen& screen, const char* type) {
  Json map = Json::object();
  map["type"] = type;
  map["pane_id"] = screen.paneId.toStdString();
  map["seq"] = screen.seq;
  map["stream_epoch"] = screen.epoch.toStdString();
  if (screen.journalEnd) map["journal_end"] = *screen.journalEnd;
  map["pane_width"] = screen.width;
  map["pane_height"] = screen.height;
  map["cursor_x"] = screen.cursorX;
  map["cursor_y"] = screen.cursorY;
  map["cursor_visible"] = true;
  map["scrollback_mode"] = screen.scrollbackMode.toStdString();
  if (!screen.hash.isEmpty()) map["content_hash"] = screen.hash.toStdString();
  if (screen.bracketedPasteOn) map["bracketed_paste_on"] = true;
  return map;
}

}  // namespace

// Holds the state and does the work behind TestDaemon. Listener, socket and timer callbacks
// capture its address, so it must stay where it was allocated.
struct TestDaemon::Impl {
  UpgradeListener listener{[](const RequestHead&) { return true; }, nullptr,
                           [this](QWebSocket* socket, const RequestHead& head) { adopt(socket, head); }};

  std::unique_ptr<UpgradeListener> second;
  // Kept after the second listener closes, so that listenSecond() can ask for the same port again.
  quint16 secondPort = 0;

  std::map<QString, DaemonHandler> handlers;
  std::function<void(const DaemonConnection&)> connected;
  // A record stays after its connection ends, with the close code and reason filled in, so ids
  // held by tests and messages remain valid.
  std::vector<DaemonConnection> records;
  std::vector<DaemonMessage> messages;
  std::vector<DaemonFrameError> frameErrors;
  std::vector<std::unique_ptr<QWebSocket>> sockets;  // index = id - 1
  std::vector<std::shared_ptr<CloseWatch>> closeWatches;
  // A list, because each pending callback holds an iterator to its own timer; adding or erasing
  // other timers does not invalidate it.
  std::list<Timer> delayed;
  DaemonFaults faults;
  DaemonAuthResult authResult;
  // Used up one per Auth, ahead of the standing authResult.
  std::deque<DaemonAuthResult> queuedAuthResults;
  std::optional<QString> expectedToken;
  std::function<bool(const QString&)> tokenCheck;
  DaemonAuthOk authOk;
  std::map<QString, Json> scriptedReplies;
  std::optional<DaemonInputAckScript> inputAcks;
  // Delivery ids already written, for spotting repeats; writtenOrder keeps the same ids in order
  // of arrival.
  std::set<QString> writtenIds;
  QStringList writtenOrder;
  std::map<int, std::function<void(const DaemonMessage&, const QString&)>> inputListeners;
  int nextInputListener = 0;
  // Nonzero while stopped: the port that restart() goes back to.
  quint16 stoppedPort = 0;
  std::unique_ptr<DaemonFileServer> files;
  DaemonAuthGate gate;
  std::unique_ptr<DaemonIdentity> identity = std::make_unique<DaemonIdentity>(QStringLiteral("test-daemon"));
  DaemonProbeScript probeScript;
  std::vector<std::unique_ptr<QWebSocket>> probeSockets;

  // Timers go first, since their callbacks use the sockets. The sockets are cleared by hand
  // because the close callback set in adopt() uses the gate, which is declared after them and
  // would by default be destroyed before them.
  ~Impl() {
    delayed.clear();
    sockets.clear();
    probeSockets.clear();
  }

  void answerProbe(QWebSocket* socket, const RequestHead& head) {
    // Takes ownership and keeps the socket apart from `sockets`, so a probe shows up in
    // probeCount() but not among the connections or the broadcasts.
    probeSockets.emplace_back(socket);
    using Fault = DaemonProbeScript::Fault;
    const QString nonce = QUrlQuery(head.query).queryItemValue(QStringLiteral("nonce"), QUrl::FullyEncoded);
    QByteArray banner;
    switch (probeScript.fault) {
      // Leaves the socket open with no banner, so the client has to run into its own timeout; the
      // next case closes it instead.
      case Fault::silence: return;
      case Fault::close: socket->close(); return;
      case Fault::notJson: banner = "daemon here"; break;
      case Fault::none: banner = identity->banner(nonce); break;
      // Keeps the daemon id but lets a separately built identity sign, where the next case changes
      // the id too.
      case Fault::otherKey: banner = DaemonIdentity(identity->daemonId()).banner(nonce); break;
      case Fault::otherDaemonId: banner = DaemonIdentity(QStringLiteral("other-daemon")).banner(nonce); break;
      case Fault::rawNonceBytes: {
        // Signs the bytes that the base64url nonce decodes to, in a banner put together by hand,
        // instead of passing the nonce text to banner().
        const QByteArray raw = QByteArray::fromBase64(nonce.toLatin1(), QByteArray::Base64UrlEncoding);
        banner = json::dumpBytes(Json{{"type", "daemon_identity"},
                                      {"daemon_id", json::toStd(identity->daemonId())},
                                      {"sig", identity->sign(raw).toBase64().toStdString()}});
        break;
      }
      case Fault::noSig:
        banner = json::dumpBytes(Json{{"type", "daemon_identity"}, {"daemon_id", json::toStd(identity->daemonId())}});
        break;
    }
    if (probeScript.binary) {
      socket->sendBinaryMessage(banner);
    } else {
      socket->sendTextMessage(QString::fromUtf8(banner));
    }
  }

  // Both listeners deliver their sockets here, so ids run on across the two ports; localPort in
  // the record tells them apart.
  void adopt(QWebSocket* socket, const RequestHead& head) {
    if (DaemonIdentity::isProbe(head)) {
      answerProbe(socket, head);
      return;
    }
    // Computed before the socket is stored: the first gets id 1 and index 0.
    const int id = static_cast<int>(sockets.size()) + 1;
    sockets.emplace_back(socket);
    // Applied once at adoption, so a later requireAuthentication() does not change the limit of
    // sockets already open.
    if (gate.required()) socket->setMaxAllowedIncomingMessageSize(quint64(DaemonAuthGate::kMaxMessageBytes));
    records.push_back(
        {.id = id, .path = head.path, .localPort = socket->localPort(), .query = head.query, .headers = head.headers});
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket,
                     [this, id](const QByteArray& bytes) { received(id, bytes); });
    // The protocol is binary, so a text message is kept as a frame error. Before authentication it
    // is dropped without a trace.
    QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [this, id](const QString& text) {
      if (!gate.admits(id)) return;
      frameErrors.push_back({id, text.toUtf8(), QStringLiteral("text message")});
    });
    watchClose(socket, closeWatches.emplace_back(std::make_shared<CloseWatch>()),
               [this, id](int code, const QString& reason) {
                 // Looks the record up when the close happens. A reference taken at adoption could
                 // dangle, as later connections can make the vector reallocate.
                 DaemonConnection& record = records[static_cast<std::size_t>(id - 1)];
                 record.open = false;
                 gate.forget(id);
                 record.closeCode = code;
                 record.closeReason = reason;
               });
    // Comes last, when the record and all callbacks are in place, so the test's handler can
    // already send on or close the new connection.
    if (connected) connected(records.back());
  }

  void received(int id, const QByteArray& bytes) {
    if (!gate.admits(id)) {
      // Only the handshake is answered, and nothing is kept.
      if (std::optional<Json> auth = DaemonAuthGate::handshake(bytes)) {
        // Calls the built-in answer directly, so neither the test's handlers nor messages() see
        // this Auth. The reply still goes through answer() and is subject to the same faults as
        // others.
        builtIn({.connection = id, .map = std::move(*auth), .receivedAt = Clock::current().monotonic()},
                [this, id](const Json& reply) { answer(id, reply); });
      }
      return;
    }
    QString why;
    std::optional<Json> map = unframe(bytes, &why);
    if (!map) {
      // Keeps the raw bytes and the reason; the connection stays open and nothing is answered.
      frameErrors.push_back({id, bytes, why});
      return;
    }
    DaemonMessage message{.connection = id, .map = std::move(*map), .receivedAt = Clock::current().monotonic()};
    // Recorded before it is dispatched, so a handler finds the message in messages(), and one that
    // triggers abortOnType is listed too.
    messages.push_back(message);
    if (faults.abortOnType && *faults.abortOnType == message.type()) {
      abortConnection(id);
      return;
    }
    // Captures the id rather than the socket, so a handler may keep the reply and call it later;
    // once the connection has closed, the call does nothing.
    const DaemonReply reply = [this, id](const Json& map) { answer(id, map); };
    if (auto handler = handlers.find(message.type()); handler != handlers.end() && handler->second) {
      // Works on a copy, since the handler may replace itself through on() while it runs. An empty
      // handler is skipped and leaves the type to the built-in answers.
      const DaemonHandler fn = handler->second;
      fn(message, reply);
      return;
    }
    if (builtIn(message, reply)) return;
    // The handler stored under the empty type gets what no other step took.
    if (auto fallback = handlers.find(QString()); fallback != handlers.end() && fallback->second) {
      const DaemonHandler fn = fallback->second;
      fn(message, reply);
    }
  }

  // The standard answers of a daemon; false when the message has none.
  bool builtIn(const DaemonMessage& message, const DaemonReply& reply) {
    const QString type = message.type();
    if (type == QLatin1String("Auth")) {
      DaemonAuthResult result = authResult;
      if (!queuedAuthResults.empty()) {
        result = queuedAuthResults.front();
        queuedAuthResults.pop_front();
      }
      const QString token = json::readQString(message.map, "token").value_or(QString());
      // Token checks can turn an accept into a refusal but not the reverse. When both an expected
      // token and a check are set, both must pass: with "a" expected, token "b" is refused
      // whatever the check says.
      if (result.kind == DaemonAuthResult::Kind::accept &&
          ((expectedToken && token != *expectedToken) || (tokenCheck && !tokenCheck(token)))) {
        result = {DaemonAuthResult::Kind::refuse, QStringLiteral("invalid token")};
      }
      switch (result.kind) {
        case DaemonAuthResult::Kind::accept:
          // Admits the connection before replying, so under a reply delay the client's next
          // messages are already let through while AuthOk is pending.
          gate.admit(message.connection);
          reply(authOkMap());
          break;
        case DaemonAuthResult::Kind::refuse:
          reply(daemonAuthFailMap(result.reason));
          break;
        // Counts as handled without an answer: the connection stays open but is not admitted.
        case DaemonAuthResult::Kind::silent:
          break;
      }
      return true;
    }
    if (type == QLatin1String("Ping")) {
      // Returns true even when the Pong is withheld, which keeps the Ping from reaching the
      // fallback handler.
      if (!faults.noPongs) reply(Json{{"type", "Pong"}, {"seq", message.map.value("seq", Json())}});
      return true;
    }
    if (type == QLatin1String("Detach")) return true;  // the link stays authenticated
    if (type == QLatin1String("Input")) {
      handleInput(message);
      return true;
    }
    // Asked before the scripted replies, so for types the file server handles it wins over
    // scriptReply().
    if (files && files->serves(type)) {
      serveFileRequest(message);
      return true;
    }
    if (files && type == QLatin1String("TmuxCommand")) {
      // The three git forms of the file features run for real in the served folder.
      const QString line = json::readQString(message.map, "command").value_or(QString());
      // A command that is not one of the git forms falls through to a scripted reply or the
      // fallback.
      if (std::optional<DaemonCommandAnswer> git = runDaemonGitCommand(line, *files)) {
        reply(Json{{"type", "CommandResult"},
                   {"request_id", message.map.value("request_id", Json(0))},
                   {"ok", git->ok},
                   {"output", json::toStd(git->output)},
                   {"error", json::toStd(git->error)}});
        return true;
      }
    }
    if (auto scripted = scriptedReplies.find(type); scripted != scriptedReplies.end()) {
      Json out = scripted->second;
      // Puts the request's own id over the scripted one, so a single script can answer many
      // requests. A request without an id gets the script as written.
      if (const Json* id = json::member(message.map, "request_id")) out["request_id"] = *id;
      reply(out);
      return true;
    }
    // Reached when no script exists for the type, so a test can replace this answer with
    // scriptReply().
    if (type == QLatin1String("ViewportRelease")) {
      reply(Json{{"type", "ViewportReleaseAck"}, {"request_id", message.map.value("request_id", Json(0))}, {"ok", true}});
      return true;
    }
    return false;
  }

  Json authOkMap() const { return daemonAuthOkMap(authOk); }

  // Writes the input unless it was written before or the script refuses it, then
  // acknowledges it as scripted (a repeat as "duplicate").
  void handleInput(const DaemonMessage& message) {
    const QString deliveryId = json::readQString(message.map, "delivery_id").value_or(QString());
    // An input without a delivery id is never a repeat and is written each time.
    const bool repeat = !deliveryId.isEmpty() && writtenIds.contains(deliveryId);
    const bool refused = inputAcks && inputAcks->kind != QLatin1String("written");
    QString kind = inputAcks ? inputAcks->kind : QStringLiteral("written");
    // A repeat outranks a scripted refusal: if "d1" was written and the script then changes to a
    // refusing kind, "d1" sent again is still acknowledged as "duplicate" and reaches no listener.
    if (repeat) {
      kind = QStringLiteral("duplicate");
    } else if (!refused) {
      if (!deliveryId.isEmpty()) {
        writtenIds.insert(deliveryId);
        writtenOrder << deliveryId;
      }
      const QString data = TestDaemon::inputText(message.map);
      // A listener may remove itself or others while it runs.
      const auto listeners = inputListeners;
      for (const auto& [token, listener] : listeners) listener(message, data);
    }
    // Without a script the input is written and the listeners run, but nothing is sent back.
    if (!inputAcks) return;
    const Json seq = message.map.value("client_seq", Json(0));
    Json ack{{"type", "InputAck"}, {"client_seq", seq}, {"delivery_id", deliveryId.toStdString()},
             {"kind", kind.toStdString()}};
    std::vector<Json> out{ack};
    // Refused input gets the acknowledgement alone; written and duplicate input is also reported
    // as observed, after its InputAck.
    if (kind == QLatin1String("written") || kind == QLatin1String("duplicate")) {
      const QString pane = json::readQString(message.map, "pane").value_or(QString());
      out.push_back(Json{{"type", "InputObserved"}, {"client_seq", seq}, {"status", "observed"},
                         {"delivery_id", deliveryId.toStdString()}, {"pane_id", pane.toStdString()},
                         {"observed_seq", seq}});
    }
    // Copied out because `message` is a reference that may be gone when the timer fires.
    const int id = message.connection;
    if (inputAcks->delay <= Millis(0)) {
      for (const Json& map : out) answer(id, map);
      return;
    }
    auto& timer = delayed.emplace_back();
    auto self = std::prev(delayed.end());
    // The delay adds to faults.replyDelay, as answer() applies that afterwards: 50 ms here and 20
    // ms there make 70 ms. The erase stands last because it destroys the timer whose callback is
    // running, so nothing after it may use the captures.
    timer.start(inputAcks->delay, [this, id, out, self] {
      for (const Json& map : out) answer(id, map);
      delayed.erase(self);
    });
  }

  void serveFileRequest(const DaemonMessage& message) {
    DaemonFileOutcome out = files->serve(message.map);
    const int id = message.connection;
    // A drop wins over any answer, and an outcome with neither leaves the request unanswered. A
    // delay here adds to the reply delay as for input.
    if (out.drop) {
      abortConnection(id);
      return;
    }
    if (!out.answer) return;
    if (out.delay <= Millis(0)) {
      answer(id, *out.answer);
      return;
    }
    auto& timer = delayed.emplace_back();
    auto self = std::prev(delayed.end());
    timer.start(out.delay, [this, id, reply = std::move(*out.answer), self] {
      answer(id, reply);
      delayed.erase(self);
    });
  }

  void abortConnection(int id) {
    if (QWebSocket* socket = openSocket(id)) {
      // Set before abort(), so the close watch already finds the mark when the socket reports its
      // end.
      closeWatches[static_cast<std::size_t>(id - 1)]->aborted = true;
      socket->abort();
    }
  }

  void answer(int id, const Json& reply) {
    // Read when the reply is due to go out, so for delayed file and input answers the setting at
    // the end of their delay counts. Frames a test sends itself skip this and the reply delay, and
    // can overtake a delayed reply.
    if (faults.noAnswer) return;
    if (faults.replyDelay <= Millis(0)) {
      sendFrame(id, reply);
      return;
    }
    auto& timer = delayed.emplace_back();
    auto self = std::prev(delayed.end());
    timer.start(faults.replyDelay, [this, id, reply, self] {
      sendFrame(id, reply);
      delayed.erase(self);
    });
  }

  QWebSocket* openSocket(int id) const {
    // Ids start at 1, so 0 and unknown ids yield null, as do sockets no longer connected. Callers
    // test the result and then do nothing, which makes sending to a closed connection a silent
    // no-op.
    if (id < 1 || id > static_cast<int>(sockets.size())) return nullptr;
    QWebSocket* socket = sockets[static_cast<std::size_t>(id - 1)].get();
    return socket && socket->state() == QAbstractSocket::ConnectedState ? socket : nullptr;
  }

  // Frames are built when they are sent, so a delayed reply is shaped by the faults in force at
  // that moment. sendRaw() passes bytes on unchanged.
  void sendFrame(int id, const Json& map) { sendRaw(id, build(map, faults)); }

  void sendRaw(int id, const QByteArray& bytes) {
    if (QWebSocket* socket = openSocket(id)) socket->sendBinaryMessage(bytes);
  }

  int count() const { return static_cast<int>(sockets.size()); }
};

QString DaemonMessage::type() const { return json::readQString(map, "type").value_or(QString()); }

Json TestDaemon::checkpoint(const TestPaneScreen& screen) {
  Json map = screenState(screen, "TerminalCheckpoint");
  map["content"] = screen.text.toStdString();
  return map;
}

// Carries just the given rows. The screen describes the state after the patch and baseSeq the one
// it applies to: a step from 7 to 8 has seq 8 and base_seq 7. An empty base hash is left out.
Json TestDaemon::rowsPatch(const TestPaneScreen& screen, std::int64_t baseSeq, const std::vector<TestRowDelta>& rows,
                           const QString& baseHash) {
  Json map = screenState(screen, "TerminalPatch");
  map["patch_kind"] = "rows";
  Json list = Json::array();
  for (const TestRowDelta& row : rows) list.push_back(Json{{"y", row.y}, {"text", row.text.toStdString()}});
  map["rows"] = std::move(list);
  map["base_seq"] = baseSeq;
  if (!baseHash.isEmpty()) map["base_hash"] = baseHash.toStdString();
  return map;
}

// Sends `suffix` alone; screen.text is not read, so the caller keeps the two consistent.
Json TestDaemon::appendPatch(const TestPaneScreen& screen, std::int64_t baseSeq, const QString& suffix,
                             const QString& baseHash) {
  Json map = screenState(screen, "TerminalPatch");
  map["patch_kind"] = "append";
  map["suffix"] = suffix.toStdString();
  map["base_seq"] = baseSeq;
  if (!baseHash.isEmpty()) map["base_hash"] = baseHash.toStdString();
  return map;
}

Json TestDaemon::journal(const QString& paneId, const QByteArray& data, std::int64_t journalSeq, const QString& epoch) {
  Json map = Json::object();
  map["type"] = "TerminalJournal";
  map["pane_id"] = paneId.toStdString();
  // Sent as a binary value, so bytes that are not valid UTF-8 arrive unchanged.
  map["data"] = Json::binary(std::vector<std::uint8_t>(data.begin(), data.end()));
  map["journal_seq"] = journalSeq;
  map["stream_epoch"] = epoch.toStdString();
  return map;
}

std::vector<DaemonMessage> TestDaemon::renderAcks() const { return messagesOfType(QStringLiteral("RenderAck")); }

std::vector<DaemonMessage> TestDaemon::probeAuths() const {
  std::vector<DaemonMessage> out;
  for (const auto& message : impl_->messages) {
    // Tells these from other Auth messages by the presence of client_build, whatever its value.
    if (message.type() == QLatin1String("Auth") && json::member(message.map, "client_build")) out.push_back(message);
  }
  return out;
}

// Builds without faults even when some are set, so a test can pass a regular frame to sendBytes().
QByteArray TestDaemon::frame(const Json& map) { return build(map, DaemonFaults{}); }

std::optional<Json> TestDaemon::unframe(const QByteArray& frame, QString* why) {
  return readDaemonFrame(frame, why);
}

TestDaemon::TestDaemon() : impl_(std::make_unique<Impl>()) {}

// Replaces the whole identity object, so a public key read earlier belongs to the previous one.
void TestDaemon::setDaemonId(const QString& daemonId) { impl_->identity = std::make_unique<DaemonIdentity>(daemonId); }
QString TestDaemon::daemonId() const { return impl_->identity->daemonId(); }
QString TestDaemon::publicKeyBase64() const { return impl_->identity->publicKeyBase64(); }
void TestDaemon::setProbeScript(const DaemonProbeScript& script) { impl_->probeScript = script; }
int TestDaemon::probeCount() const { return static_cast<int>(impl_->probeSockets.size()); }
TestDaemon::~TestDaemon() = default;

quint16 TestDaemon::listen(quint16 port) { return impl_->listener.listen(port); }
quint16 TestDaemon::port() const { return impl_->listener.port(); }
QString TestDaemon::url() const { return QStringLiteral("ws://127.0.0.1:%1").arg(port()); }

// Replaces the handler set before for the type. The empty type sets the fallback, and an empty
// handler gives the type back to the built-in answers.
void TestDaemon::on(const QString& type, DaemonHandler handler) { impl_->handlers[type] = std::move(handler); }

void TestDaemon::setAuthResult(const DaemonAuthResult& result) { impl_->authResult = result; }

void TestDaemon::queueAuthResults(std::vector<DaemonAuthResult> results) {
  for (auto& result : results) impl_->queuedAuthResults.push_back(std::move(result));
}

void TestDaemon::setExpectedToken(std::optional<QString> token) { impl_->expectedToken = std::move(token); }

void TestDaemon::setTokenCheck(std::function<bool(const QString& token)> check) { impl_->tokenCheck = std::move(check); }

void TestDaemon::requireAuthentication() { impl_->gate.require(); }

// Takes the place of an earlier setTokenCheck(). The daemon id is read at each check, so a later
// setDaemonId() counts.
void TestDaemon::acceptHubIssuedTokens() {
  setTokenCheck([this](const QString& token) { return isHubIssuedDaemonToken(token, daemonId()); });
}

bool isHubIssuedDaemonToken(const QString& token, const QString& daemonId) {
  if (daemonId.isEmpty()) return false;
  for (const QLatin1String prefix : {QLatin1String("cap_"), QLatin1String("grant_")}) {
    if (!token.startsWith(prefix)) continue;
    const QString rest = token.mid(prefix.size());
    // Cuts at the first underscore after the prefix, so the daemon id may contain some itself:
    // "cap_17_my_box" gives 17 and "my_box". An empty number, as in "cap__box", has its cut at 0
    // and fails, as does one too large for 64 bits.
    const qsizetype cut = rest.indexOf(u'_');
    if (cut <= 0) return false;
    bool numeric = false;
    rest.left(cut).toULongLong(&numeric);
    return numeric && rest.mid(cut + 1) == daemonId;
  }
  return false;
}
void TestDaemon::setAuthOk(const DaemonAuthOk& authOk) { impl_->authOk = authOk; }

const DaemonAuthOk& TestDaemon::authOk() const { return impl_->authOk; }

QStringList TestDaemon::authTokens() const {
  QStringList tokens;
  for (const auto& message : impl_->messages) {
    // An Auth without a token adds an empty string, so the list has one entry per recorded Auth.
    if (message.type() == QLatin1String("Auth")) tokens << json::readQString(message.map, "token").value_or(QString());
  }
  return tokens;
}

void TestDaemon::scriptReply(const QString& requestType, const Json& reply) {
  impl_->scriptedReplies[requestType] = reply;
}

void TestDaemon::onConnected(std::function<void(const DaemonConnection&)> handler) {
  impl_->connected = std::move(handler);
}

// A reference to the live vector: a new connection may reallocate it, so copy a record that has to
// outlast one.
const std::vector<DaemonConnection>& TestDaemon::connections() const { return impl_->records; }
const std::vector<DaemonMessage>& TestDaemon::messages() const { return impl_->messages; }

std::vector<DaemonMessage> TestDaemon::messagesOfType(const QString& type) const {
  std::vector<DaemonMessage> out;
  for (const auto& message : impl_->messages) {
    if (message.type() == type) out.push_back(message);
  }
  return out;
}

const std::vector<DaemonFrameError>& TestDaemon::frameErrors() const { return impl_->frameErrors; }

int TestDaemon::openConnectionCount() const {
  int n = 0;
  // Asks the sockets themselves, not the `open` flag of the records. Probe sockets are not
  // counted.
  for (int id = 1; id <= impl_->count(); ++id) n += impl_->openSocket(id) ? 1 : 0;
  return n;
}

int TestDaemon::lastOpenConnection() const {
  // Searches from the newest id down. The 0 for "none" is no valid id, so passing it on to send()
  // or close() does nothing.
  for (int id = impl_->count(); id >= 1; --id) {
    if (impl_->openSocket(id)) return id;
  }
  return 0;
}

// Reaches all open connections, including those that have not authenticated.
void TestDaemon::send(const Json& map) {
  for (int id = 1; id <= impl_->count(); ++id) impl_->sendFrame(id, map);
}

void TestDaemon::send(int connection, const Json& map) { impl_->sendFrame(connection, map); }

void TestDaemon::sendBytes(const QByteArray& bytes) {
  for (int id = 1; id <= impl_->count(); ++id) impl_->sendRaw(id, bytes);
}

void TestDaemon::sendBytes(int connection, const QByteArray& bytes) { impl_->sendRaw(connection, bytes); }

void TestDaemon::sendText(int connection, const QString& text) {
  if (QWebSocket* socket = impl_->openSocket(connection)) socket->sendTextMessage(text);
}

void TestDaemon::setFaults(const DaemonFaults& faults) { impl_->faults = faults; }
const DaemonFaults& TestDaemon::faults() const { return impl_->faults; }

void TestDaemon::close(int connection, int code, const QString& reason) {
  if (QWebSocket* socket = impl_->openSocket(connection)) {
    // Starts the closing handshake; the record changes later, when the close watch reports the
    // end.
    socket->close(static_cast<QWebSocketProtocol::CloseCode>(code), reason);
  }
}

void TestDaemon::closeAll(int code, const QString& reason) {
  for (int id = 1; id <= impl_->count(); ++id) close(id, code, reason);
}

void TestDaemon::abort(int connection) { impl_->abortConnection(connection); }

void TestDaemon::abortAll() {
  for (int id = 1; id <= impl_->count(); ++id) abort(id);
}

void TestDaemon::setInputAcks(std::optional<DaemonInputAckScript> script) { impl_->inputAcks = std::move(script); }

int TestDaemon::onInputWritten(std::function<void(const DaemonMessage&, const QString&)> listener) {
  // Tokens start at 1 and are not reused, so removing a listener twice cannot hit a newer one.
  const int token = ++impl_->nextInputListener;
  impl_->inputListeners[token] = std::move(listener);
  return token;
}

void TestDaemon::removeInputListener(int token) { impl_->inputListeners.erase(token); }

QStringList TestDaemon::writtenDeliveryIds() const { return impl_->writtenOrder; }

// Accepts the data as a string, a binary value or an array of byte numbers: [104, 105] gives "hi".
// Array elements that are not integers are skipped, and missing data gives an empty string.
QString TestDaemon::inputText(const Json& map) {
  const Json* data = json::member(map, "data");
  if (!data) return {};
  if (data->is_string()) return QString::fromStdString(data->get<std::string>());
  QByteArray bytes;
  if (data->is_binary()) {
    for (const auto b : data->get_binary()) bytes.append(static_cast<char>(b));
  } else if (data->is_array()) {
    for (const Json& b : *data) {
      if (b.is_number_integer()) bytes.append(static_cast<char>(b.get<int>()));
    }
  }
  return QString::fromUtf8(bytes);
}

void TestDaemon::stop() {
  // A second call must not run on, as it would overwrite the remembered port after the listener
  // has closed.
  if (impl_->stoppedPort != 0) return;
  impl_->stoppedPort = port();
  // Closes the listeners before dropping the connections, so a client that reconnects at once
  // finds no one listening.
  impl_->listener.close();
  if (impl_->second) impl_->second->close();
  abortAll();
}

bool TestDaemon::restart() {
  if (impl_->stoppedPort == 0) return false;
  const quint16 was = impl_->stoppedPort;
  // On failure stoppedPort is kept, so restart() can be tried again. The second listener is not
  // reopened here.
  if (listen(was) != was) return false;
  impl_->stoppedPort = 0;
  return true;
}

quint16 TestDaemon::listenSecond(quint16 port) {
  Impl& d = *impl_;
  if (!d.second) {
    d.second = std::make_unique<UpgradeListener>([](const RequestHead&) { return true; }, nullptr,
                                                 [&d](QWebSocket* socket, const RequestHead& head) { d.adopt(socket, head); });
  }
  // An explicit port wins, then the one used last: after 5001 was closed, a call with 0 asks for
  // 5001 again. A failed listen returns 0 and leaves the remembered port as it was.
  const quint16 wanted = port != 0 ? port : d.secondPort;
  const quint16 got = d.second->listen(wanted);
  if (got != 0) d.secondPort = got;
  return got;
}

void TestDaemon::closeSecond() {
  Impl& d = *impl_;
  if (!d.second) return;
  d.second->close();
  for (const DaemonConnection& c : d.records) {
    // Picks connections by the port they came in on, so those on the main port stay up.
    if (c.open && c.localPort == d.secondPort) abort(c.id);
  }
}

QString TestDaemon::secondUrl() const { return QStringLiteral("ws://127.0.0.1:%1").arg(impl_->secondPort); }

std::vector<DaemonMessage> TestDaemon::authsOnPort(quint16 port) const {
  std::vector<DaemonMessage> out;
  for (const DaemonMessage& m : impl_->messages) {
    // Messages carry ids given out in adopt(), so the record at id - 1 exists even when the
    // connection has ended.
    if (m.type() == QStringLiteral("Auth") && impl_->records[static_cast<std::size_t>(m.connection - 1)].localPort == port) {
      out.push_back(m);
    }
  }
  return out;
}

bool TestDaemon::isStopped() const { return impl_->stoppedPort != 0; }
DaemonFileServer& TestDaemon::serveFilesFrom(const QString& root, const QString& home) {
  // Calling this again destroys the previous file server, along with references handed out for it.
  impl_->files = std::make_unique<DaemonFileServer>(root, home);
  return *impl_->files;
}

DaemonFileServer* TestDaemon::fileServer() const { return impl_->files.get(); }
bool TestDaemon::isAuthenticated(int connection) const {
  // Needs an open socket as well as the gate's word, so a connection that is closing no longer
  // counts.
  return impl_->gate.isAuthenticated(connection) && impl_->openSocket(connection) != nullptr;
}

Json TestDaemon::outputFrame(const QString& paneId, const QString& data, int width, int height) {
  return Json{{"type", "Output"}, {"pane_id", paneId.toStdString()}, {"data", data.toStdString()},
              {"pane_width", width}, {"pane_height", height}};
}

Json TestDaemon::leaseStateFrame(const QString& paneId, const QString& status, const QString& reason,
                                 qint64 timeoutMs, qint64 remainingMs) {
  Json frame{{"type", "LeaseState"}, {"pane_id", paneId.toStdString()}};
  // An empty status drops the key, while the remaining fields are sent even when empty or zero.
  if (!status.isEmpty()) frame["status"] = status.toStdString();
  frame["reason"] = reason.toStdString();
  frame["timeout_ms"] = timeoutMs;
  frame["remaining_ms"] = remainingMs;
  return frame;
}

Json TestDaemon::errorFrame(const QString& message) {
  return Json{{"type", "Error"}, {"message", message.toStdString()}};
}

}  // namespace wendrake::peers
