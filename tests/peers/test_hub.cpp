/*
 * Runs a scriptable HTTP and WebSocket hub on one listener. wantsUpgrade() sorts each request
 * head: plain requests and refused upgrades go to pump(), which parses, gates, records and
 * dispatches them, while accepted upgrades go to adoptWs(). From there a bridge path is joined to
 * its daemon by a socket pair, and another connection passes its messages through received(),
 * admit() and handle(). WebSocket and bridge ids are index plus one into vectors that are not
 * shortened while the hub lives, and the parallel vectors must grow together.
 */
#include "tests/peers/test_hub.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QWebSocket>
#include <map>

#include "runtime/clock/timer.h"
#include "tests/peers/upgrade_listener.h"

namespace wendrake::peers {
namespace {

struct Route {
  QByteArray method;
  QString path;
  bool prefix = false;
  HubRoute handler;

  bool matches(const HubRequest& request) const {
    // An empty method or "*" accepts every method; otherwise the comparison is exact, case
    // included.
    if (!method.isEmpty() && method != "*" && method != request.method) return false;
    return prefix ? request.path.startsWith(path) : request.path == path;
  }
};

// An entry stays in the map after its socket is gone, and the QPointer then reads null, which is
// what pump() and the timer callbacks check. One timer is enough because no further request is
// parsed while an answer is pending.
struct HttpConnection {
  int id = 0;
  QPointer<QTcpSocket> socket;
  QByteArray buffer;
  // A response is pending (delayed) or will never come (silence, closed).
  bool waiting = false;
  Timer delayTimer;
};

struct WsPeer {
  std::unique_ptr<QWebSocket> socket;
  // Served: without a gate at once, with one after a "client_register" it admits.
  bool admitted = true;
};

// The limit covers an HTTP body and also one incoming WebSocket message.
constexpr qint64 kDefaultMaxBodyBytes = 64LL * 1024 * 1024;

// Drops the oldest records once there are more than `kept`.
template <class T>
void keepNewest(std::vector<T>& records, std::size_t kept) {
  // Five records with three to keep lose the first two. The size check matters: without it a short
  // vector would be given a position before its start.
  if (records.size() > kept) records.erase(records.begin(), records.end() - static_cast<std::ptrdiff_t>(kept));
}

// A bridged pair: the client's upgraded socket and the hub's own socket to the daemon.
struct BridgePeer {
  std::unique_ptr<QWebSocket> client;
  std::unique_ptr<QWebSocket> daemon;
  std::vector<QByteArray> pending;  // from the client before the daemon side opened
  bool daemonOpen = false;

  // Each side's handlers reach the other side, so none may run while the pair goes.
  ~BridgePeer() {
    if (daemon) QObject::disconnect(daemon.get(), nullptr, nullptr, nullptr);
    if (client) QObject::disconnect(client.get(), nullptr, nullptr, nullptr);
  }
};

// The ping's "seq" and "ts" are echoed so the sender can match the pong to it; a field the ping
// lacks comes back as null.
Json pongFor(const HubWsMessage& ping) {
  Json pong = Json::object();
  pong["v"] = 1;
  pong["type"] = "pong";
  pong["seq"] = ping.json ? ping.json->value("seq", Json(nullptr)) : Json(nullptr);
  pong["ts"] = ping.json ? ping.json->value("ts", Json(nullptr)) : Json(nullptr);
  return pong;
}

// Both prefixes are seven characters long, and callers depend on that: mid(7) is the daemon id and
// mid(1, 5) the kind, so "/relay/d1" gives "d1" and "relay". A prefix of another length would
// break both cuts.
bool isBridgePath(const QString& path) {
  return path.startsWith(u"/proxy/") || path.startsWith(u"/relay/");
}

QByteArray serialise(const HubResponse& response, bool keepAlive) {
  QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
  for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
  // A length already among the headers wins over the counted one. writeBodyLater() uses this to
  // announce a body that is not in the response it serialises.
  if (!hasHeader(response.headers, "Content-Length")) {
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
  }
  if (!keepAlive) out += "Connection: close\r\n";
  out += "\r\n";
  out += response.body;
  return out;
}

// HTTP/1.0 closes unless asked to stay open; later versions stay open unless asked to close.
bool wantsKeepAlive(const RequestHead& head) {
  const QByteArray connection = head.header("Connection").toLower();
  if (head.version == "HTTP/1.0") return connection.contains("keep-alive");
  return !connection.contains("close");
}

}  // namespace

struct TestHub::Impl {
  std::map<QString, TestHub::RelayRoutesScript> relayScripts;
  // The listener must outlive nothing it hands out: sockets below die first.
  UpgradeListener listener{[this](const RequestHead& head) { return wantsUpgrade(head); },
                           [this](QTcpSocket* socket) { adoptHttp(socket); },
                           [this](QWebSocket* socket, const RequestHead& head) { adoptWs(socket, head); }};

  std::vector<Route> routes;
  std::vector<HubRequest> requests;
  std::map<int, std::unique_ptr<HttpConnection>> http;

  // Keyed by message type. The empty key is the fallback for types without a handler of their own.
  std::map<QString, HubMessageHandler> handlers;
  TestHub::TerminalInputAnswer terminalInputAnswer = TestHub::TerminalInputAnswer::ok;
  std::function<void(const HubWsConnection&)> connected;
  std::vector<HubWsConnection> wsRecords;
  std::vector<HubWsMessage> messages;
  std::vector<WsPeer> ws;  // index = id - 1
  // Index is id - 1, in step with ws and wsRecords; drop() marks the entry of the connection it
  // aborts.
  std::vector<std::shared_ptr<CloseWatch>> closeWatches;
  bool silent = false;
  int pingSerial = 0;
  // Pushed frames held back by their "type", with the connection each was for.
  std::map<QString, std::vector<std::pair<int, QString>>> heldPushes;
  qint64 endlessBytes = 0;
  std::map<QString, QString> bridgeDaemons;
  bool bridgeRefused = false;
  std::vector<HubBridgeConnection> bridgeRecords;
  std::vector<std::unique_ptr<BridgePeer>> bridges;  // index = id - 1
  std::optional<TestHub::AccessGate> gate;
  qint64 maxBody = kDefaultMaxBodyBytes;
  int refused = 0;

  ~Impl() {
    // Sockets first, while the servers that made them still exist.
    bridges.clear();
    ws.clear();
    http.clear();
  }

  // A web page's request carries an "Origin"; one through a rebound name has its
  // "Host". The client sends neither.
  std::optional<HubResponse> doorRefusal(const RequestHead& head) const {
    if (!gate) return std::nullopt;
    if (hasHeader(head.headers, "Origin")) return HubResponse::error(403, QStringLiteral("origin_refused"));
    const QByteArray host = head.header("Host").toLower();
    // The port is part of the match: on port 8080, "localhost:8080" passes and a bare "localhost"
    // is refused.
    const QByteArray port = QByteArray::number(listener.port());
    if (host != "127.0.0.1:" + port && host != "localhost:" + port) {
      return HubResponse::error(403, QStringLiteral("host_refused"));
    }
    return std::nullopt;
  }

  // Needs a gate to be set, as it reads it without a check. The scheme must be spelled exactly
  // "Bearer " and the seven characters are cut off before the token is looked up.
  bool bearerIssued(const HttpHeaders& headers) const {
    const QByteArray value = headerValue(headers, "Authorization");
    return value.startsWith("Bearer ") && gate->isIssuedToken(QString::fromLatin1(value.mid(7)));
  }

  std::optional<HubResponse> gateRefusal(const RequestHead& head) const {
    if (!gate) return std::nullopt;
    // The door check comes before the open paths, so even an open path is refused with an "Origin"
    // or a wrong "Host".
    if (auto refusal = doorRefusal(head)) return refusal;
    if (gate->openPaths.contains(head.path) || bearerIssued(head.headers)) return std::nullopt;
    return HubResponse::error(401, QStringLiteral("invalid_access_token"));
  }

  // Reads the gate without a check, so call it only where a gate has caused the refusal. The count
  // rises even when no callback is set.
  void noteRefusal(const QString& what) {
    ++refused;
    if (gate->onRefused) gate->onRefused(what);
  }

  bool wantsUpgrade(const RequestHead& head) {
    if (!head.isWebSocketUpgrade()) return false;
    // A refused upgrade goes to the HTTP side, which answers why.
    if (doorRefusal(head)) return false;
    // No token is looked at here: with a gate, admit() holds the connection back until a
    // "client_register" brings one.
    if (head.path == u"/ws") return true;
    if (!isBridgePath(head.path)) return false;
    const QString daemonId = head.path.mid(7);
    if (!bridgeRefused && bridgeDaemons.contains(daemonId)) return true;
    // A refused bridge attempt still gets a record, so a test can see that the client tried.
    bridgeRecords.push_back({.id = static_cast<int>(bridgeRecords.size()) + 1,
                             .kind = head.path.mid(1, 5),
                             .daemonId = daemonId,
                             .headers = head.headers,
                             .refused = true});
    // The empty entry keeps bridges and bridgeRecords the same length; without it, later ids would
    // point at the wrong pair.
    bridges.push_back(nullptr);
    return false;
  }

  void adoptBridge(QWebSocket* socket, const RequestHead& head) {
    const int id = static_cast<int>(bridgeRecords.size()) + 1;
    const QString daemonId = head.path.mid(7);
    bridgeRecords.push_back(
        {.id = id, .kind = head.path.mid(1, 5), .daemonId = daemonId, .headers = head.headers, .open = true});
    auto peer = std::make_unique<BridgePeer>();
    peer->client.reset(socket);
    peer->daemon = std::make_unique<QWebSocket>();
    // The handlers keep this plain pointer. It stays valid when the vector grows, since only the
    // unique_ptr moves and the pair itself stays where it is.
    BridgePeer* raw = peer.get();
    bridges.push_back(std::move(peer));
    QWebSocket* upstream = raw->daemon.get();
    // The id is captured rather than a reference to the record, because bridgeRecords may
    // reallocate when another bridge is added.
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket, [this, id, raw](const QByteArray& bytes) {
      bridgeRecords[static_cast<std::size_t>(id - 1)].forwardedToDaemon++;
      if (raw->daemonOpen) {
        raw->daemon->sendBinaryMessage(bytes);
      } else {
        // The client may send as soon as its own upgrade is done, while the daemon socket is still
        // connecting; those frames wait here and go out in order once it opens.
        raw->pending.push_back(bytes);
      }
    });
    QObject::connect(upstream, &QWebSocket::connected, upstream, [raw] {
      raw->daemonOpen = true;
      for (const QByteArray& bytes : raw->pending) raw->daemon->sendBinaryMessage(bytes);
      raw->pending.clear();
    });
    QObject::connect(upstream, &QWebSocket::binaryMessageReceived, upstream, [this, id, raw](const QByteArray& bytes) {
      bridgeRecords[static_cast<std::size_t>(id - 1)].forwardedToClient++;
      raw->client->sendBinaryMessage(bytes);
    });
    QObject::connect(upstream, &QWebSocket::disconnected, upstream, [raw] {
      // Closing either side closes the other. The state checks end the exchange, since the side
      // that closed first is no longer connected when the second one reports back.
      if (raw->client->state() == QAbstractSocket::ConnectedState) raw->client->close();
    });
    QObject::connect(socket, &QWebSocket::disconnected, socket, [this, id, raw] {
      bridgeRecords[static_cast<std::size_t>(id - 1)].open = false;
      // The test is for "not unconnected" rather than "connected", so a daemon socket still being
      // opened is closed too.
      if (raw->daemon->state() != QAbstractSocket::UnconnectedState) raw->daemon->close();
    });
    // Opened last, when the handlers are in place. The lookup finds an entry because
    // wantsUpgrade() accepted the path only for a registered daemon.
    upstream->open(QUrl(bridgeDaemons[daemonId]));
  }

  // --- HTTP ---

  void adoptHttp(QTcpSocket* socket) {
    // Entries are not removed from the map while the hub lives, so the size plus one is an unused
    // id.
    const int id = static_cast<int>(http.size()) + 1;
    auto connection = std::make_unique<HttpConnection>();
    connection->id = id;
    connection->socket = socket;
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, id] { pump(id); });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    http.emplace(id, std::move(connection));
    // Bytes that reached the socket before the connect above may raise no further readyRead, so
    // they are read now.
    pump(id);
  }

  // Reads what has arrived and serves as many whole requests as the buffer holds, one after the
  // other. A pending answer stops the loop, which keeps answers in request order; whoever finishes
  // that answer calls pump() again.
  void pump(int id) {
    auto it = http.find(id);
    if (it == http.end()) return;
    HttpConnection& c = *it->second;
    if (!c.socket) return;
    c.buffer += c.socket->readAll();
    // Bytes past one whole request while an answer is pending (or after a refusal).
    if (c.buffer.size() > kMaxHeadBytes + maxBody) {
      c.socket->abort();
      return;
    }
    while (!c.waiting && c.socket) {
      RequestHead head;
      const HeadParse parsed = parseRequestHead(c.buffer, head);
      // The buffer is kept, and the next readyRead parses the head again from its start.
      if (parsed == HeadParse::incomplete) return;
      if (parsed == HeadParse::malformed) {
        // Closing also sets waiting, so the rest of the buffer is not parsed as another request.
        answerAndClose(c, HubResponse::error(400, QStringLiteral("bad_request")));
        return;
      }
      // The body is measured by "Content-Length" alone, so a transfer coding is refused instead of
      // being misread as the next request.
      if (hasHeader(head.headers, "Transfer-Encoding")) {
        answerAndClose(c, HubResponse::error(501, QStringLiteral("chunked_not_supported")));
        return;
      }
      bool lengthOk = true;
      const QByteArray lengthText = head.header("Content-Length");
      // A missing length means no body. Text such as "12a" clears lengthOk and is answered with
      // 400, as is a negative number.
      const qsizetype length = lengthText.isEmpty() ? 0 : lengthText.toLongLong(&lengthOk);
      if (!lengthOk || length < 0) {
        answerAndClose(c, HubResponse::error(400, QStringLiteral("bad_content_length")));
        return;
      }
      if (length > maxBody) {
        answerAndClose(c, HubResponse::error(413, QStringLiteral("body_too_large")));
        return;
      }
      // Before the body is waited for: a refused request's body is never read.
      if (auto refusal = gateRefusal(head)) {
        // The code is read back from the refusal's own JSON, which makes a note such as "GET
        // /v1/x: invalid_access_token".
        noteRefusal(QString::fromLatin1(head.method) + u' ' + head.path + QStringLiteral(": ") +
                    QString::fromUtf8(json::parse(refusal->body).value_or(Json::object()).value("error", std::string())));
        answerAndClose(c, *refusal);
        return;
      }
      // Waits for the whole body. With a head of 200 bytes and a length of 50, nothing is recorded
      // or dispatched until 250 bytes are buffered.
      if (c.buffer.size() < head.length + length) return;

      HubRequest request;
      request.connection = c.id;
      request.method = head.method;
      request.path = head.path;
      request.query = head.query;
      request.target = head.target;
      request.headers = head.headers;
      request.body = c.buffer.mid(head.length, length);
      request.receivedAt = Clock::current().monotonic();
      // Just this request is taken off; bytes after it are the start of the next one.
      c.buffer.remove(0, head.length + length);
      // Recorded before dispatch, so the route's handler already finds its own request in the
      // list.
      requests.push_back(request);
      if (gate) keepNewest(requests, gate->keptRequests);

      const bool keepAlive = wantsKeepAlive(head);
      const HubResponse response = dispatch(request);
      switch (response.fault) {
        case HubResponse::Fault::silence:
          // Nothing clears this for a silent answer: the socket stays open and later requests on
          // it are buffered but not parsed.
          c.waiting = true;
          return;
        case HubResponse::Fault::closeConnection:
          c.waiting = true;
          c.socket->disconnectFromHost();
          return;
        case HubResponse::Fault::endlessBody:
          c.waiting = true;
          streamEndlessly(c);
          return;
        case HubResponse::Fault::none:
          break;
      }
      if (response.delay > Millis(0)) {
        c.waiting = true;
        c.delayTimer.start(response.delay, [this, id, response, keepAlive] {
          // The connection is looked up again by id, since the client may have gone during the
          // delay; the answer is then dropped.
          auto found = http.find(id);
          if (found == http.end() || !found->second->socket) return;
          // Cleared before write(), which may set it again when the answer closes the connection
          // or holds back its body.
          found->second->waiting = false;
          write(*found->second, response, keepAlive);
          // Serves requests that were buffered during the delay; without this they would wait for
          // the next bytes to arrive.
          pump(id);
        });
        return;
      }
      // May set waiting, which ends the loop.
      write(c, response, keepAlive);
    }
  }

  void write(HttpConnection& c, const HubResponse& response, bool keepAlive) {
    if (response.bodyDelay > Millis(0)) {
      writeBodyLater(c, response, keepAlive);
      return;
    }
    c.socket->write(serialise(response, keepAlive));
    if (!keepAlive) {
      c.waiting = true;
      // Qt sends the bytes still queued before it closes, so the client gets the whole answer.
      c.socket->disconnectFromHost();
    }
  }

  void answerAndClose(HttpConnection& c, const HubResponse& response) { write(c, response, false); }

  // The head now, with the body's length; the body (and the next request) later.
  void writeBodyLater(HttpConnection& c, const HubResponse& response, bool keepAlive) {
    HubResponse head = response;
    head.body.clear();
    head.bodyDelay = Millis(0);
    if (!hasHeader(head.headers, "Content-Length")) {
      // Announces the real size although no body follows yet: for a 500-byte body the client reads
      // "Content-Length: 500" and then waits.
      head.headers.push_back({"Content-Length", QByteArray::number(response.body.size())});
    }
    c.socket->write(serialise(head, keepAlive));
    c.waiting = true;
    const int id = c.id;
    // The body is copied into the callback, as the response belongs to the caller and will be gone
    // when the timer fires.
    c.delayTimer.start(response.bodyDelay, [this, id, body = response.body, keepAlive] {
      auto found = http.find(id);
      if (found == http.end() || !found->second->socket) return;
      HttpConnection& conn = *found->second;
      conn.socket->write(body);
      if (!keepAlive) {
        // waiting stays set here, so nothing more is parsed on a connection that is closing.
        conn.socket->disconnectFromHost();
        return;
      }
      conn.waiting = false;
      pump(id);
    });
  }

  void streamEndlessly(HttpConnection& c) {
    QTcpSocket* socket = c.socket;
    // Without a length, the body ends only when the connection does, so the client cannot know how
    // much is coming.
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n");
    const QByteArray chunk(64 * 1024, 'x');
    // Runs again on each bytesWritten and refills the queue to 256 KiB, four chunks of 64 KiB. It
    // stops by itself once the socket is no longer connected.
    auto topUp = [this, socket, chunk] {
      // Keep a little queued, so the client never waits and the peer never hoards.
      while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 4 * chunk.size()) {
        socket->write(chunk);
        // Counts what was handed to the socket, which can be more than the client has read.
        endlessBytes += chunk.size();
      }
    };
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, topUp);
    topUp();
  }

  std::optional<HubResponse> relayRoutesAnswer(const HubRequest& request) const {
    static const QString kPrefix = QStringLiteral("/v1/daemon-relays/");
    static const QString kSuffix = QStringLiteral("/routes");
    if (request.method != "GET" || !request.path.startsWith(kPrefix) || !request.path.endsWith(kSuffix)) {
      return std::nullopt;
    }
    // What lies between prefix and suffix: "/v1/daemon-relays/d1/routes" gives "d1".
    const QString target = request.path.mid(kPrefix.size(), request.path.size() - kPrefix.size() - kSuffix.size());
    if (target.isEmpty()) return std::nullopt;
    TestHub::RelayRoutesScript script;
    // A target without a script is answered from a default-built one.
    if (auto it = relayScripts.find(target); it != relayScripts.end()) script = it->second;
    HubResponse response;
    if (script.status != 200) {
      response = HubResponse::error(script.status, QStringLiteral("relay_routes_failed"));
    } else {
      // As the real hub answers: each relay named by its kind, so clients that keep
      // only "regional_relay" objects see it.
      Json routesJson = Json::array();
      // Without a list, the one route is this hub's own bridge address. A list set to empty stays
      // empty and gives no routes.
      for (const QString& url : script.urls.value_or(QStringList{relayBridgeUrl(target)})) {
        routesJson.push_back(Json{{"route", "regional_relay"}, {"ws_url", json::toStd(url)}});
      }
      response = HubResponse::json(Json{{"routes", std::move(routesJson)}});
    }
    return script.delay.count() > 0 ? response.delayed(script.delay) : response;
  }

  // Leads back to this listener, where the path is taken up by adoptBridge() if the daemon is
  // registered.
  QString relayBridgeUrl(const QString& daemonId) const {
    return QStringLiteral("ws://127.0.0.1:%1/relay/%2").arg(listener.port()).arg(daemonId);
  }

  HubResponse dispatch(const HubRequest& request) {
    // Upgrades that wantsUpgrade() turned down arrive here as plain requests. They are answered
    // before the routes are tried, so a broad prefix route cannot take them.
    if (isBridgePath(request.path) && hasHeader(request.headers, "Upgrade")) {
      return HubResponse::error(403, QStringLiteral("bridge_refused"));
    }
    // The newest route is tried first, so a test can override an earlier one by adding another for
    // the same path.
    for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
      if (it->matches(request)) return it->handler(request);
    }
    // Comes after the routes, so a route registered for the same path replaces the built-in
    // answer.
    if (auto relays = relayRoutesAnswer(request)) return *relays;
    return HubResponse::error(
        404, QStringLiteral("not_found"),
        QStringLiteral("no route for %1 %2").arg(QString::fromLatin1(request.method), request.path));
  }

  // --- WebSocket ---

  void adoptWs(QWebSocket* socket, const RequestHead& head) {
    if (isBridgePath(head.path)) {
      adoptBridge(socket, head);
      return;
    }
    const int id = static_cast<int>(ws.size()) + 1;
    // Set once per connection: a limit changed later applies to new WebSocket connections, while
    // HTTP reads it for each request.
    socket->setMaxAllowedIncomingMessageSize(static_cast<quint64>(maxBody));
    // Whether a connection must register is decided here, so one opened before requireAccess()
    // stays admitted.
    ws.push_back({std::unique_ptr<QWebSocket>(socket), !gate});
    wsRecords.push_back({.id = id, .path = head.path, .query = head.query, .headers = head.headers});
    QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                     [this, id](const QString& text) { received(id, text); });
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket,
                     [this, id](const QByteArray& bytes) { received(id, QString::fromUtf8(bytes)); });
    watchClose(socket, closeWatches.emplace_back(std::make_shared<CloseWatch>()),
               [this, id](int code, const QString& reason) {
                 HubWsConnection& record = wsRecords[static_cast<std::size_t>(id - 1)];
                 record.open = false;
                 record.closeCode = code;
                 record.closeReason = reason;
               });
    // With a gate the callback waits until received() sees the connection admitted.
    if (connected && !gate) connected(wsRecords.back());
  }

  // A gated connection is served once a "client_register" carries a token the hub
  // issued. Before that only the link's own
  // heartbeat is answered (the client pings while its sign-in is pending), and every
  // other message is dropped unread.
  bool admit(int id, const HubWsMessage& message) {
    WsPeer& peer = ws[static_cast<std::size_t>(id - 1)];
    if (peer.admitted) return true;
    const QString type = message.type();
    if (type == u"ping") {
      // This pong bypasses the handlers, and the ping is not recorded, because received() stops
      // when admit() returns false.
      if (!silent) peer.socket->sendTextMessage(QString::fromStdString(json::dump(pongFor(message))));
      return false;
    }
    if (type != u"client_register") {
      // The type comes from the client, so it is cut to 64 characters before it goes into the
      // note.
      noteRefusal(QStringLiteral("/ws \"%1\" before a valid client_register").arg(type.left(64)));
      return false;
    }
    // The type matched above, which is possible only when the text was parsed, so json is set.
    const std::optional<QString> token = json::readQString(*message.json, "access_token");
    if (token && gate->isIssuedToken(*token)) {
      peer.admitted = true;
      return true;
    }
    // Left open: the client registers again once its token is refreshed.
    noteRefusal(QStringLiteral("/ws client_register without a token the hub issued"));
    return false;
  }

  void received(int id, const QString& text) {
    HubWsMessage message{
        .connection = id, .text = text, .json = json::parse(text.toUtf8()), .receivedAt = Clock::current().monotonic()};
    // Read before admit(), which changes the flag: unadmitted here and let through below means
    // this message opened the connection.
    const bool admittedNow = !ws[static_cast<std::size_t>(id - 1)].admitted;
    if (!admit(id, message)) return;
    messages.push_back(message);
    if (gate) keepNewest(messages, gate->keptRequests);
    // The registration is answered before the connected callback runs, so frames the callback
    // pushes follow the acknowledgement.
    handle(message);
    if (admittedNow && connected) connected(wsRecords[static_cast<std::size_t>(id - 1)]);
  }

  void handle(const HubWsMessage& message) {
    const int id = message.connection;
    auto handler = handlers.find(message.type());
    // Unparsed text and messages without a type have an empty type and end up at this fallback as
    // well.
    if (handler == handlers.end()) handler = handlers.find(QString());
    if (handler == handlers.end()) return;
    // A copy: the handler may replace itself.
    const HubMessageHandler fn = handler->second;
    const std::vector<Json> replies = fn(message);
    // Silence drops the replies only: the message is recorded and its handler has run. Pushes are
    // still sent.
    if (silent) return;
    for (const Json& reply : replies) send(id, QString::fromStdString(json::dump(reply)));
  }

  QWebSocket* openSocket(int id) const {
    // An id out of range gives null rather than a bad access, so callers may pass any number.
    if (id < 1 || id > static_cast<int>(ws.size())) return nullptr;
    QWebSocket* socket = ws[static_cast<std::size_t>(id - 1)].socket.get();
    return socket && socket->state() == QAbstractSocket::ConnectedState ? socket : nullptr;
  }

  // Open and admitted: the connections that pushes and device commands reach.
  QWebSocket* servedSocket(int id) const {
    QWebSocket* socket = openSocket(id);
    return socket && ws[static_cast<std::size_t>(id - 1)].admitted ? socket : nullptr;
  }

  void send(int id, const QString& text) {
    // Text for a connection that is closed or not yet admitted is dropped without notice.
    if (QWebSocket* socket = servedSocket(id)) socket->sendTextMessage(text);
  }
};

QString HubRequest::queryItem(const QString& key) const {
  // Percent escapes are decoded, so "a%2Fb" gives "a/b"; a missing key gives an empty string.
  return QUrlQuery(query).queryItemValue(key, QUrl::FullyDecoded);
}

HubResponse HubResponse::json(const Json& body, int status) {
  return HubResponse{
      .status = status, .headers = {{"Content-Type", "application/json"}}, .body = json::dumpBytes(body)};
}

HubResponse HubResponse::raw(QByteArray body, QByteArray contentType, int status) {
  return HubResponse{.status = status, .headers = {{"Content-Type", std::move(contentType)}}, .body = std::move(body)};
}

HubResponse HubResponse::error(int status, const QString& code, const QString& message) {
  return json(Json{{"error", json::toStd(code)}, {"message", json::toStd(message)}}, status);
}

HubResponse HubResponse::silence() { return HubResponse{.fault = Fault::silence}; }

HubResponse HubResponse::closeConnection() { return HubResponse{.fault = Fault::closeConnection}; }

HubResponse HubResponse::endless() { return HubResponse{.fault = Fault::endlessBody}; }

HubResponse HubResponse::delayed(Millis by) const {
  // The modifiers change a copy and return it, so they can be chained and one base response can be
  // reused.
  HubResponse copy = *this;
  copy.delay = by;
  return copy;
}

HubResponse HubResponse::withBodyAfter(Millis by) const {
  HubResponse copy = *this;
  copy.bodyDelay = by;
  return copy;
}

HubResponse HubResponse::withHeader(QByteArray name, QByteArray value) const {
  HubResponse copy = *this;
  // Appends without looking for the name, so adding a header that is already there sends it twice.
  copy.headers.push_back({std::move(name), std::move(value)});
  return copy;
}

QString HubWsMessage::type() const { return json ? json::readQString(*json, "type").value_or(QString()) : QString(); }

TestHub::TestHub() : impl_(std::make_unique<Impl>()) {
  // These defaults are ordinary handlers: a later onMessage() for the same type replaces them.
  onMessage(QStringLiteral("client_register"), [](const HubWsMessage&) {
    return std::vector<Json>{registerAckMessage()};
  });
  onMessage(QStringLiteral("ping"), [](const HubWsMessage& ping) { return std::vector<Json>{pongFor(ping)}; });
  // Holds the Impl, which also owns this handler, and reads the answer mode on each input, so a
  // change applies from the next message.
  onMessage(QStringLiteral("terminal_input"), [impl = impl_.get()](const HubWsMessage& input) {
    if (impl->terminalInputAnswer == TerminalInputAnswer::silent) return std::vector<Json>{};
    Json ack = Json::object();
    ack["v"] = 1;
    ack["type"] = "terminal_input_ack";
    ack["request_id"] = input.json ? input.json->value("request_id", Json(nullptr)) : Json(nullptr);
    ack["ok"] = impl->terminalInputAnswer == TerminalInputAnswer::ok;
    return std::vector<Json>{ack};
  });
}

void TestHub::setTerminalInputAnswer(TerminalInputAnswer answer) { impl_->terminalInputAnswer = answer; }

Json TestHub::registerAckMessage() {
  Json protocol = Json::object();
  protocol["negotiatedVersion"] = 1;
  protocol["ok"] = true;
  protocol["reason"] = "ok";
  Json ack = Json::object();
  ack["v"] = 1;
  ack["type"] = "register_ack";
  ack["protocol"] = std::move(protocol);
  ack["auth_mode"] = "account";
  return ack;
}
TestHub::~TestHub() = default;

quint16 TestHub::listen(quint16 port) { return impl_->listener.listen(port); }
quint16 TestHub::port() const { return impl_->listener.port(); }
QString TestHub::httpBase() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }
QString TestHub::wsUrl() const { return QStringLiteral("ws://127.0.0.1:%1/ws").arg(port()); }
QUrl TestHub::url(const QString& pathAndQuery) const { return QUrl(httpBase() + pathAndQuery); }
void TestHub::setRelayRoutes(const QString& target, RelayRoutesScript script) {
  impl_->relayScripts[target] = std::move(script);
}
QString TestHub::relayUrl(const QString& daemonId) const { return impl_->relayBridgeUrl(daemonId); }

void TestHub::route(const QByteArray& method, const QString& path, HubRoute handler) {
  impl_->routes.push_back({method, path, false, std::move(handler)});
}

void TestHub::routePrefix(const QByteArray& method, const QString& prefix, HubRoute handler) {
  impl_->routes.push_back({method, prefix, true, std::move(handler)});
}

void TestHub::clearRoutes() { impl_->routes.clear(); }

const std::vector<HubRequest>& TestHub::requests() const { return impl_->requests; }

std::vector<HubRequest> TestHub::requestsTo(const QString& path) const {
  std::vector<HubRequest> out;
  for (const auto& request : impl_->requests) {
    if (request.path == path) out.push_back(request);
  }
  return out;
}

void TestHub::clearRequests() { impl_->requests.clear(); }

qint64 TestHub::endlessBytesWritten() const { return impl_->endlessBytes; }

void TestHub::onMessage(const QString& type, HubMessageHandler handler) { impl_->handlers[type] = std::move(handler); }

void TestHub::onConnected(std::function<void(const HubWsConnection&)> handler) {
  impl_->connected = std::move(handler);
}

const std::vector<HubWsConnection>& TestHub::connections() const { return impl_->wsRecords; }
const std::vector<HubWsMessage>& TestHub::messages() const { return impl_->messages; }

std::vector<HubWsMessage> TestHub::messagesOfType(const QString& type) const {
  std::vector<HubWsMessage> out;
  for (const auto& message : impl_->messages) {
    if (message.type() == type) out.push_back(message);
  }
  return out;
}

int TestHub::openConnectionCount() const {
  int n = 0;
  // Connections still waiting for registration are not counted, as servedSocket() gives null for
  // them.
  for (int id = 1; id <= static_cast<int>(impl_->ws.size()); ++id) n += impl_->servedSocket(id) ? 1 : 0;
  return n;
}

int TestHub::lastOpenConnection() const {
  for (int id = static_cast<int>(impl_->ws.size()); id >= 1; --id) {
    if (impl_->servedSocket(id)) return id;
  }
  return 0;
}

void TestHub::requireAccess(AccessGate gate) { impl_->gate = std::move(gate); }
void TestHub::setMaxBodyBytes(qint64 bytes) { impl_->maxBody = bytes; }
int TestHub::refusedCount() const { return impl_->refused; }

void TestHub::push(const Json& message) {
  for (int id = 1; id <= static_cast<int>(impl_->ws.size()); ++id) push(id, message);
}

void TestHub::push(int connection, const Json& message) {
  const QString text = QString::fromStdString(json::dump(message));
  const auto held = impl_->heldPushes.find(QString::fromStdString(message.value("type", std::string())));
  if (held != impl_->heldPushes.end()) {
    // A frame is held only for a connection served at the time of the push; a client that connects
    // later does not get it at the release.
    if (impl_->servedSocket(connection)) held->second.emplace_back(connection, text);
    return;
  }
  impl_->send(connection, text);
}

void TestHub::holdPushes(const QString& type, bool hold) {
  if (hold) {
    // Holding a type twice keeps the frames already queued.
    impl_->heldPushes.try_emplace(type);
    return;
  }
  const auto held = impl_->heldPushes.find(type);
  if (held == impl_->heldPushes.end()) return;
  // Frames are taken out and the entry erased before anything is sent, so new pushes of this type
  // are no longer queued. Held frames keep their order among themselves, but other types may have
  // overtaken them.
  const std::vector<std::pair<int, QString>> frames = std::move(held->second);
  impl_->heldPushes.erase(held);
  for (const auto& [connection, text] : frames) impl_->send(connection, text);
}

// Sends the text as it is, past any hold, so it need not be valid JSON.
void TestHub::pushText(int connection, const QString& text) { impl_->send(connection, text); }

bool TestHub::ping(int connection, std::function<void(qint64 ms)> answered) {
  QWebSocket* socket = impl_->servedSocket(connection);
  if (!socket) return false;
  // A fresh number for each ping lets its pong be told from that of another ping still under way.
  const QByteArray payload = QByteArray::number(++impl_->pingSerial);
  auto sent = std::make_shared<QElapsedTimer>();
  // The handler must disconnect itself, but its connection exists only after connect() returns;
  // the shared pointer is filled then and read when the pong comes.
  auto link = std::make_shared<QMetaObject::Connection>();
  *link = QObject::connect(socket, &QWebSocket::pong, socket,
                           [payload, sent, link, answered = std::move(answered)](quint64, const QByteArray& got) {
                             if (got != payload) return;
                             // Makes the callback run once. If the socket closes before the pong,
                             // it does not run.
                             QObject::disconnect(*link);
                             answered(sent->elapsed());
                           });
  sent->start();
  socket->ping(payload);
  return true;
}

void TestHub::setSilent(bool silent) { impl_->silent = silent; }

void TestHub::registerDaemon(const QString& daemonId, const QString& daemonUrl) {
  impl_->bridgeDaemons[daemonId] = daemonUrl;
}

void TestHub::setBridgeRefused(bool refused) { impl_->bridgeRefused = refused; }

const std::vector<HubBridgeConnection>& TestHub::bridgeConnections() const { return impl_->bridgeRecords; }

void TestHub::closeBridge(int id, int code, const QString& reason) {
  if (id < 1 || id > static_cast<int>(impl_->bridges.size())) return;
  BridgePeer* peer = impl_->bridges[static_cast<std::size_t>(id - 1)].get();
  // A refused bridge has an empty entry. Closing the client side is enough, as its disconnected
  // handler closes the daemon side.
  if (peer && peer->client->state() == QAbstractSocket::ConnectedState) {
    peer->client->close(static_cast<QWebSocketProtocol::CloseCode>(code), reason);
  }
}

void TestHub::close(int connection, int code, const QString& reason) {
  // Uses openSocket(), not servedSocket(), so a connection that has not registered can be closed
  // too.
  if (QWebSocket* socket = impl_->openSocket(connection)) {
    socket->close(static_cast<QWebSocketProtocol::CloseCode>(code), reason);
  }
}

void TestHub::closeAll(int code, const QString& reason) {
  for (int id = 1; id <= static_cast<int>(impl_->ws.size()); ++id) close(id, code, reason);
}

void TestHub::drop(int connection) {
  if (QWebSocket* socket = impl_->openSocket(connection)) {
    // Marked before abort(), which can raise the disconnected signal at once; set afterwards, the
    // mark would come too late for the close handler.
    impl_->closeWatches[static_cast<std::size_t>(connection - 1)]->aborted = true;
    socket->abort();
  }
}

void TestHub::dropAll() {
  for (int id = 1; id <= static_cast<int>(impl_->ws.size()); ++id) drop(id);
}

}  // namespace wendrake::peers
