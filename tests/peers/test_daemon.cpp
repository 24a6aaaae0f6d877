#include "tests/peers/test_daemon.h"

#include <QWebSocket>
#include <deque>
#include <list>
#include <map>

#include "runtime/clock/timer.h"
#include "tests/peers/daemon_wire.h"
#include "tests/peers/upgrade_listener.h"

namespace wendrake::peers {
namespace {

QByteArray build(const Json& map, const DaemonFaults& faults) { return buildDaemonFrame(map, &faults); }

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
  return map;
}

}  // namespace

struct TestDaemon::Impl {
  UpgradeListener listener{[](const RequestHead&) { return true; }, nullptr,
                           [this](QWebSocket* socket, const RequestHead& head) { adopt(socket, head); }};

  std::map<QString, DaemonHandler> handlers;
  std::function<void(const DaemonConnection&)> connected;
  std::vector<DaemonConnection> records;
  std::vector<DaemonMessage> messages;
  std::vector<DaemonFrameError> frameErrors;
  std::vector<std::unique_ptr<QWebSocket>> sockets;  // index = id - 1
  std::vector<std::shared_ptr<CloseWatch>> closeWatches;
  std::list<Timer> delayed;
  DaemonFaults faults;
  DaemonAuthResult authResult;
  std::deque<DaemonAuthResult> queuedAuthResults;
  std::optional<QString> expectedToken;
  DaemonAuthOk authOk;
  std::map<QString, Json> scriptedReplies;

  ~Impl() {
    delayed.clear();
    sockets.clear();
  }

  void adopt(QWebSocket* socket, const RequestHead& head) {
    const int id = static_cast<int>(sockets.size()) + 1;
    sockets.emplace_back(socket);
    records.push_back({.id = id, .path = head.path, .query = head.query, .headers = head.headers});
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket,
                     [this, id](const QByteArray& bytes) { received(id, bytes); });
    QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [this, id](const QString& text) {
      frameErrors.push_back({id, text.toUtf8(), QStringLiteral("text message")});
    });
    watchClose(socket, closeWatches.emplace_back(std::make_shared<CloseWatch>()),
               [this, id](int code, const QString& reason) {
                 DaemonConnection& record = records[static_cast<std::size_t>(id - 1)];
                 record.open = false;
                 record.closeCode = code;
                 record.closeReason = reason;
               });
    if (connected) connected(records.back());
  }

  void received(int id, const QByteArray& bytes) {
    QString why;
    std::optional<Json> map = unframe(bytes, &why);
    if (!map) {
      frameErrors.push_back({id, bytes, why});
      return;
    }
    DaemonMessage message{.connection = id, .map = std::move(*map), .receivedAt = Clock::current().monotonic()};
    messages.push_back(message);
    if (faults.abortOnType && *faults.abortOnType == message.type()) {
      abortConnection(id);
      return;
    }
    const DaemonReply reply = [this, id](const Json& map) { answer(id, map); };
    if (auto handler = handlers.find(message.type()); handler != handlers.end() && handler->second) {
      const DaemonHandler fn = handler->second;
      fn(message, reply);
      return;
    }
    if (builtIn(message, reply)) return;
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
      if (result.kind == DaemonAuthResult::Kind::accept && expectedToken && token != *expectedToken) {
        result = {DaemonAuthResult::Kind::refuse, QStringLiteral("invalid token")};
      }
      switch (result.kind) {
        case DaemonAuthResult::Kind::accept:
          reply(authOkMap());
          break;
        case DaemonAuthResult::Kind::refuse:
          reply(daemonAuthFailMap(result.reason));
          break;
        case DaemonAuthResult::Kind::silent:
          break;
      }
      return true;
    }
    if (type == QLatin1String("Ping")) {
      if (!faults.noPongs) reply(Json{{"type", "Pong"}, {"seq", message.map.value("seq", Json())}});
      return true;
    }
    if (auto scripted = scriptedReplies.find(type); scripted != scriptedReplies.end()) {
      Json out = scripted->second;
      if (const Json* id = json::member(message.map, "request_id")) out["request_id"] = *id;
      reply(out);
      return true;
    }
    return false;
  }

  Json authOkMap() const { return daemonAuthOkMap(authOk); }

  void abortConnection(int id) {
    if (QWebSocket* socket = openSocket(id)) {
      closeWatches[static_cast<std::size_t>(id - 1)]->aborted = true;
      socket->abort();
    }
  }

  void answer(int id, const Json& reply) {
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
    if (id < 1 || id > static_cast<int>(sockets.size())) return nullptr;
    QWebSocket* socket = sockets[static_cast<std::size_t>(id - 1)].get();
    return socket && socket->state() == QAbstractSocket::ConnectedState ? socket : nullptr;
  }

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
  map["data"] = Json::binary(std::vector<std::uint8_t>(data.begin(), data.end()));
  map["journal_seq"] = journalSeq;
  map["stream_epoch"] = epoch.toStdString();
  return map;
}

std::vector<DaemonMessage> TestDaemon::renderAcks() const { return messagesOfType(QStringLiteral("RenderAck")); }

std::vector<DaemonMessage> TestDaemon::probeAuths() const {
  std::vector<DaemonMessage> out;
  for (const auto& message : impl_->messages) {
    if (message.type() == QLatin1String("Auth") && json::member(message.map, "client_build")) out.push_back(message);
  }
  return out;
}

QByteArray TestDaemon::frame(const Json& map) { return build(map, DaemonFaults{}); }

std::optional<Json> TestDaemon::unframe(const QByteArray& frame, QString* why) {
  return readDaemonFrame(frame, why);
}

TestDaemon::TestDaemon() : impl_(std::make_unique<Impl>()) {}
TestDaemon::~TestDaemon() = default;

quint16 TestDaemon::listen(quint16 port) { return impl_->listener.listen(port); }
quint16 TestDaemon::port() const { return impl_->listener.port(); }
QString TestDaemon::url() const { return QStringLiteral("ws://127.0.0.1:%1").arg(port()); }

void TestDaemon::on(const QString& type, DaemonHandler handler) { impl_->handlers[type] = std::move(handler); }

void TestDaemon::setAuthResult(const DaemonAuthResult& result) { impl_->authResult = result; }

void TestDaemon::queueAuthResults(std::vector<DaemonAuthResult> results) {
  for (auto& result : results) impl_->queuedAuthResults.push_back(std::move(result));
}

void TestDaemon::setExpectedToken(std::optional<QString> token) { impl_->expectedToken = std::move(token); }
void TestDaemon::setAuthOk(const DaemonAuthOk& authOk) { impl_->authOk = authOk; }

QStringList TestDaemon::authTokens() const {
  QStringList tokens;
  for (const auto& message : impl_->messages) {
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
  for (int id = 1; id <= impl_->count(); ++id) n += impl_->openSocket(id) ? 1 : 0;
  return n;
}

int TestDaemon::lastOpenConnection() const {
  for (int id = impl_->count(); id >= 1; --id) {
    if (impl_->openSocket(id)) return id;
  }
  return 0;
}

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

}  // namespace wendrake::peers
