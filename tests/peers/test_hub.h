#pragma once
// A local hub for tests: HTTP routes and the WebSocket "/ws" on one loopback port.
// Every request and message is recorded; answers and faults are scripted per test.
// Delays run on the runtime clock, so a FakeClock drives them.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "runtime/clock/clock.h"
#include "runtime/json/json.h"
#include "runtime/net/http_headers.h"
#include "tests/peers/peer_connection.h"

namespace wendrake::peers {

struct HubRequest {
  int connection = 0;  // the TCP connection that carried it, from 1
  QByteArray method;
  QString path;   // percent-decoded, without the query
  QString query;  // as sent, without '?'
  QByteArray target;  // the request target exactly as sent (percent-encoding kept)
  HttpHeaders headers;
  QByteArray body;
  Millis receivedAt{0};  // runtime clock, monotonic

  QByteArray header(QByteArrayView name) const { return headerValue(headers, name); }
  // The body as JSON; none when it is not JSON.
  std::optional<Json> json() const { return json::parse(body); }
  QString queryItem(const QString& key) const;
};

struct HubResponse {
  enum class Fault {
    none,
    silence,          // never answer; later requests on the connection wait too
    closeConnection,  // close the connection instead of answering
    endlessBody,      // the status and headers, then body bytes without end until the client goes
  };
  int status = 200;
  HttpHeaders headers;
  QByteArray body;
  Fault fault = Fault::none;
  Millis delay{0};  // answer after this long on the runtime clock
  Millis bodyDelay{0};  // the status and headers at once, the body this long after them

  static HubResponse json(const Json& body, int status = 200);
  static HubResponse raw(QByteArray body, QByteArray contentType = "application/octet-stream", int status = 200);
  // A JSON error body: {"error": code, "message": message}.
  static HubResponse error(int status, const QString& code, const QString& message = {});
  static HubResponse silence();
  static HubResponse closeConnection();
  // A 200 whose body has no length and never ends: chunks of 64 KiB are written as
  // fast as the client takes them. Counts what it wrote in `endlessBytesWritten`.
  static HubResponse endless();

  HubResponse delayed(Millis by) const;
  // The status and headers (with the body's length) go when the answer is due; the
  // body follows `by` later on the runtime clock.
  HubResponse withBodyAfter(Millis by) const;
  HubResponse withHeader(QByteArray name, QByteArray value) const;
};

using HubRoute = std::function<HubResponse(const HubRequest&)>;

using HubWsConnection = PeerConnection;

// One upgrade on "/proxy/{daemonId}" or "/relay/{daemonId}" that the hub bridged to
// a registered daemon (or refused).
struct HubBridgeConnection {
  int id = 0;  // from 1, in order of upgrade
  QString kind;  // "proxy" or "relay"
  QString daemonId;
  HttpHeaders headers;  // of the upgrade request
  bool refused = false;  // answered 403 instead of upgrading
  bool open = false;
  int forwardedToDaemon = 0;  // messages passed on each way
  int forwardedToClient = 0;

  QByteArray header(QByteArrayView name) const { return headerValue(headers, name); }
};

struct HubWsMessage {
  int connection = 0;
  QString text;
  std::optional<Json> json;  // none when the text is not JSON
  Millis receivedAt{0};

  // The "type" of a JSON object message, or empty.
  QString type() const;
};

// Returns the replies to send back on the message's connection, in order.
using HubMessageHandler = std::function<std::vector<Json>(const HubWsMessage&)>;

class TestHub {
 public:
  TestHub();
  ~TestHub();
  TestHub(const TestHub&) = delete;
  TestHub& operator=(const TestHub&) = delete;

  // Listens on 127.0.0.1; 0 picks a free port. Returns the port, 0 on failure.
  quint16 listen(quint16 port = 0);
  quint16 port() const;
  QString httpBase() const;  // "http://127.0.0.1:N"
  QString wsUrl() const;     // "ws://127.0.0.1:N/ws"
  // httpBase() + pathAndQuery.
  QUrl url(const QString& pathAndQuery) const;

  // --- HTTP ---
  // The latest matching route answers. An empty method or "*" takes any method.
  // Requests no route takes get 404 with {"error":"not_found",...}.
  void route(const QByteArray& method, const QString& path, HubRoute handler);
  void routePrefix(const QByteArray& method, const QString& prefix, HubRoute handler);
  void clearRoutes();

  const std::vector<HubRequest>& requests() const;
  // Body bytes written by endless() answers so far.
  qint64 endlessBytesWritten() const;
  std::vector<HubRequest> requestsTo(const QString& path) const;
  void clearRequests();

  // --- WebSocket "/ws" ---
  // Handles messages of one "type"; an empty type takes those that have no handler.
  // Out of the box "client_register" gets registerAckMessage() and "ping" a "pong"
  // echoing its "seq" and "ts"; a handler given here replaces them.
  void onMessage(const QString& type, HubMessageHandler handler);
  // A successful "register_ack" for protocol version 1 and account authentication.
  static Json registerAckMessage();
  // Called for each new connection, after it is recorded; may push().
  void onConnected(std::function<void(const HubWsConnection&)> handler);

  const std::vector<HubWsConnection>& connections() const;
  const std::vector<HubWsMessage>& messages() const;
  std::vector<HubWsMessage> messagesOfType(const QString& type) const;
  int openConnectionCount() const;
  // The newest open connection, or 0.
  int lastOpenConnection() const;

  // Sends to every open connection, or to one. Closed or unknown ids are ignored.
  void push(const Json& message);
  void push(int connection, const Json& message);
  void pushText(int connection, const QString& text);
  // A WebSocket ping on a served connection, after whatever was sent before it;
  // `answered` hears the milliseconds until its pong came back, which the client's
  // event loop sends once it has read up to the ping. False when not served.
  bool ping(int connection, std::function<void(qint64 ms)> answered);
  // While held, frames of this "type" that push() sends wait; letting them go sends
  // them on, in order, to the connections still open (a hub that answers late).
  void holdPushes(const QString& type, bool hold);

  // --- Bridge: "/proxy/{daemonId}" and "/relay/{daemonId}" ---
  // Upgrades naming this daemon id open a WebSocket to `daemonUrl` and pass every
  // message both ways; unknown ids and refused upgrades get 403 "bridge_refused".
  void registerDaemon(const QString& daemonId, const QString& daemonUrl);
  void setBridgeRefused(bool refused);
  const std::vector<HubBridgeConnection>& bridgeConnections() const;
  // Closes the client's side of a bridge (and so the daemon's).
  void closeBridge(int id, int code, const QString& reason);

  // --- Regional relays: GET "/v1/daemon-relays/{target}/routes" ---
  // Answered when no route given above takes the request, as the real hub answers:
  // {"routes":[{"route":"regional_relay","ws_url"}...]}
  // with the scripted URLs for the target, by default the one URL of this hub's relay
  // bridge (relayUrl). A status other than 200 answers an error of that status.
  struct RelayRoutesScript {
    std::optional<QStringList> urls;
    int status = 200;
    Millis delay{0};
  };
  void setRelayRoutes(const QString& target, RelayRoutesScript script);
  QString relayUrl(const QString& daemonId) const;  // "ws://127.0.0.1:N/relay/{daemonId}"

  // --- Keystrokes: "terminal_input" ---
  // Answered with "terminal_input_ack" carrying its "request_id" and "ok" true (the
  // default) or false, or left unanswered.
  enum class TerminalInputAnswer { ok, refused, silent };
  void setTerminalInputAnswer(TerminalInputAnswer answer);

  // --- Access: for a hub that other local users and any web page can reach ---
  // Off unless set. With a gate, a request or upgrade that carries an "Origin" header
  // or a "Host" other than this loopback address gets 403; an HTTP request to a path
  // outside `openPaths` needs "Authorization: Bearer <token>" that `isIssuedToken`
  // takes (401 otherwise); a "/ws" connection is served only once its
  // "client_register" carries such an "access_token": before that no push, device
  // command or onConnected() reaches it, a "ping" gets its "pong" and any other
  // message (a register without such a token too) is dropped unread. A bridge's daemon checks its
  // own token. Refused requests are neither handled nor recorded, and only the newest
  // `keptRequests` requests and messages are kept.
  struct AccessGate {
    std::function<bool(const QString& token)> isIssuedToken;
    QStringList openPaths;
    std::size_t keptRequests = 256;
    // Hears what was refused ("GET /path: host_refused"), never a token.
    std::function<void(const QString& what)> onRefused;
  };
  void requireAccess(AccessGate gate);
  // A request body longer than this gets 413 before it is read and its connection
  // closes; a longer WebSocket message closes its connection. 64 MiB unless set.
  void setMaxBodyBytes(qint64 bytes);
  // HTTP requests, upgrades and WebSocket connections the gate refused so far.
  int refusedCount() const;

  // Silent: messages are recorded and handled, the handlers' replies are dropped.
  void setSilent(bool silent);
  void close(int connection, int code, const QString& reason);
  void closeAll(int code, const QString& reason);
  // Ends the TCP connection without a close frame.
  void drop(int connection);
  void dropAll();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace wendrake::peers
