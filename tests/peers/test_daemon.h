#pragma once
// A local daemon for tests: a loopback WebSocket server speaking the framed
// MessagePack protocol. Every binary message is one frame: version byte 1, a 4-byte
// big-endian payload length, a MessagePack map whose "type" names the message.
// Handlers are scripted per type, every message is recorded, faults are injected.
// Delays run on the runtime clock, so a FakeClock drives them. Without a handler of
// their own, "Auth" is answered by the scripted authentication result, "Ping" by a
// "Pong" of the same "seq", a request with a scripted reply by that reply, and
// "ViewportRelease" by an "ok" "ViewportReleaseAck".

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "runtime/clock/clock.h"
#include "runtime/json/json.h"
#include "runtime/net/http_headers.h"
#include "tests/peers/peer_connection.h"

namespace wendrake::peers {

class DaemonFileServer;
using DaemonConnection = PeerConnection;

struct DaemonMessage {
  int connection = 0;
  Json map;  // byte strings arrive as JSON binary values
  Millis receivedAt{0};

  // The "type" of the map, or empty.
  QString type() const;
};

// A received WebSocket message that was not one valid frame.
struct DaemonFrameError {
  int connection = 0;
  QByteArray bytes;
  QString reason;
};

// Sends one map back on the message's connection (subject to the faults).
using DaemonReply = std::function<void(const Json& map)>;
using DaemonHandler = std::function<void(const DaemonMessage& message, const DaemonReply& reply)>;

// Faults on what the daemon sends. The framing faults apply to every frame it
// builds (replies and send()); sendBytes() is never altered.
struct DaemonFaults {
  std::optional<std::uint8_t> versionByte;      // written instead of 1
  std::optional<std::uint32_t> declaredLength;  // header length instead of the payload's
  std::optional<int> truncateTo;                // frames cut to this many bytes
  bool noAnswer = false;                        // handlers run, their replies are dropped
  bool noPongs = false;                         // "Ping" goes unanswered
  std::optional<QString> abortOnType;           // a message of this type aborts its connection
  Millis replyDelay{0};                         // replies leave after this long
};

// How the daemon answers "Auth".
struct DaemonAuthResult {
  enum class Kind { accept, refuse, silent };
  Kind kind = Kind::accept;
  std::optional<QString> reason;  // the refusal's "reason"; left out when none
};

// The "AuthOk" the daemon sends; a field left none is left out of the map.
struct DaemonAuthOk {
  std::optional<QString> host = QStringLiteral("test-daemon");
  std::optional<QStringList> capabilities = QStringList{};
  std::optional<std::int64_t> protocolVersion = 1;
  std::optional<QString> daemonVersion = QStringLiteral("0.0.0-test");
  std::optional<std::int64_t> daemonBuild = 1;
};

// One pane's screen as the daemon describes it in its state frames.
struct TestPaneScreen {
  QString paneId = QStringLiteral("%1");
  QString text;  // the visible rows joined by "\n"
  std::int64_t seq = 0;
  QString epoch = QStringLiteral("e1");
  QString hash;  // "content_hash"; left out when empty
  int width = 80;
  int height = 24;
  int cursorX = 0;
  int cursorY = 0;
  std::optional<std::int64_t> journalEnd;
  QString scrollbackMode = QStringLiteral("auto");
  bool bracketedPasteOn = false;  // sent as "bracketed_paste_on" only when on
};

// One changed row of a "rows" patch.
struct TestRowDelta {
  int y = 0;
  QString text;
};

// How the daemon acknowledges "Input": none (the default) leaves every input
// unanswered; otherwise "InputAck" with the input's "client_seq" and "delivery_id"
// and this "kind" (any text, to see how clients read unknown kinds), after `delay`.
struct DaemonInputAckScript {
  QString kind = QStringLiteral("written");
  Millis delay{0};
};

// How the daemon answers "/probe" (a WebSocket upgrade on its port).
struct DaemonProbeScript {
  enum class Fault {
    none,           // the banner signed with the daemon's key
    otherKey,       // signed with a key pair of its own
    rawNonceBytes,  // signed over the 16 decoded nonce bytes, not the nonce text
    noSig,          // the banner without "sig"
    otherDaemonId,  // "daemon_id" of another daemon
    silence,        // upgrades and says nothing
    close,          // upgrades and closes at once
    notJson,        // a banner that is not JSON
  };
  Fault fault = Fault::none;
  bool binary = false;  // the banner as a binary message instead of text
};

// Whether `token` is one the test hub issues for `daemonId`, exactly: a capability
// ("cap_<n>_<daemon id>") or an offline grant ("grant_<n>_<daemon id>").
bool isHubIssuedDaemonToken(const QString& token, const QString& daemonId);

class TestDaemon {
 public:
  TestDaemon();
  ~TestDaemon();
  TestDaemon(const TestDaemon&) = delete;
  TestDaemon& operator=(const TestDaemon&) = delete;

  // Listens on 127.0.0.1; 0 picks a free port. Returns the port, 0 on failure.
  quint16 listen(quint16 port = 0);
  quint16 port() const;
  QString url() const;  // "ws://127.0.0.1:M"; any path is accepted

  // A second listening port on 127.0.0.1 with the same key, handlers and panes: the
  // machine's direct address coming alive while a session runs elsewhere. 0 picks a
  // free port; returns the port, 0 on failure. closeSecond() stops accepting on it and
  // ends the connections that came in on it abruptly; the port is kept, so
  // listenSecond() without a port opens it again.
  quint16 listenSecond(quint16 port = 0);
  void closeSecond();
  QString secondUrl() const;  // "ws://127.0.0.1:N" of the second port, also while closed
  // The "Auth"s that arrived on a listening port, in order.
  std::vector<DaemonMessage> authsOnPort(quint16 port) const;

  // Handles messages of one "type"; an empty type takes those that have no handler.
  // An empty handler removes the type's handler.
  void on(const QString& type, DaemonHandler handler);
  // The answer to every "Auth" from now on (default: accept).
  void setAuthResult(const DaemonAuthResult& result);
  // Answers for the next "Auth"s, one each, before the standing result applies again.
  void queueAuthResults(std::vector<DaemonAuthResult> results);
  // Any other token is refused with the reason "invalid token"; none accepts every token.
  void setExpectedToken(std::optional<QString> token);
  // Accepts only the tokens the check passes (with the expected token, both must
  // hold); none removes the check. acceptHubIssuedTokens checks isHubIssuedDaemonToken
  // for this daemon's id.
  void setTokenCheck(std::function<bool(const QString& token)> check);
  void acceptHubIssuedTokens();
  // For a daemon that other local users can reach (the one the peers program runs),
  // off unless set: a connection is served once its "Auth" is accepted; before that
  // any other message on it is dropped unread, nothing it sends is recorded, and a
  // message longer than DaemonAuthGate::kMaxMessageBytes closes it (see
  // daemon_wire.h). Set a token check with it.
  void requireAuthentication();
  void setAuthOk(const DaemonAuthOk& authOk);
  const DaemonAuthOk& authOk() const;
  // The "token" of every "Auth" received, in order.
  QStringList authTokens() const;
  // A request of `requestType` is answered with `reply`, its "request_id" copied in
  // after the reply's own keys.
  void scriptReply(const QString& requestType, const Json& reply);

  // The answer to every "Input" from now on; none stops acknowledging. Without a
  // handler of its own for "Input", the daemon writes each input it has not written
  // before (by "delivery_id"), unless the script's kind is not "written"; an input
  // whose delivery id it has written is answered "duplicate" and not written again.
  // The ledger of written ids survives stop() and restart(). An acknowledged write
  // is followed by "InputObserved" ("observed").
  void setInputAcks(std::optional<DaemonInputAckScript> script);
  // Called with each written input's message and its data as text; returns a token.
  int onInputWritten(std::function<void(const DaemonMessage& message, const QString& data)> listener);
  void removeInputListener(int token);
  // The delivery ids written so far.
  QStringList writtenDeliveryIds() const;
  // The "data" of an "Input" as text (the byte array decoded as UTF-8).
  static QString inputText(const Json& map);

  // Ends every connection abruptly and stops listening (on both ports); panes, handlers and the
  // ledger stay. restart() listens on the first port again (true on success).
  void stop();
  bool restart();
  bool isStopped() const;
  // Serves the file requests from real files under `root` (see DaemonFileServer;
  // "~" is `home`, the root itself when empty). The server sets faults and
  // records requests; it lives as long as the daemon or the next call.
  DaemonFileServer& serveFilesFrom(const QString& root, const QString& home = {});
  DaemonFileServer* fileServer() const;
  // Whether the connection authenticated and is still open; "Detach" keeps it so.
  bool isAuthenticated(int connection) const;

  // Frames a test pushes: "Output" of a whole screen, "LeaseState", "Error".
  static Json outputFrame(const QString& paneId, const QString& data, int width = 80, int height = 24);
  static Json leaseStateFrame(const QString& paneId, const QString& status, const QString& reason = {},
                              qint64 timeoutMs = 0, qint64 remainingMs = 0);
  static Json errorFrame(const QString& message);

  // Called for each new connection, after it is recorded; may send().
  void onConnected(std::function<void(const DaemonConnection&)> handler);

  const std::vector<DaemonConnection>& connections() const;
  const std::vector<DaemonMessage>& messages() const;
  std::vector<DaemonMessage> messagesOfType(const QString& type) const;
  const std::vector<DaemonFrameError>& frameErrors() const;
  int openConnectionCount() const;
  // The newest open connection, or 0.
  int lastOpenConnection() const;

  // One frame to every open connection, or to one. Closed or unknown ids are ignored.
  void send(const Json& map);
  void send(int connection, const Json& map);
  // Bytes as one binary message, exactly as given.
  void sendBytes(const QByteArray& bytes);
  void sendBytes(int connection, const QByteArray& bytes);
  // A text message, which no daemon should send; for checking how clients take it.
  void sendText(int connection, const QString& text);

  // The daemon's id in its identity banner ("test-daemon" unless set; a new key pair
  // comes with each id) and Base64 of its Ed25519 public key.
  void setDaemonId(const QString& daemonId);
  QString daemonId() const;
  QString publicKeyBase64() const;
  void setProbeScript(const DaemonProbeScript& script);
  // Upgrades on "/probe" so far; they are not recorded as connections.
  int probeCount() const;

  void setFaults(const DaemonFaults& faults);
  const DaemonFaults& faults() const;

  void close(int connection, int code, const QString& reason);
  void closeAll(int code, const QString& reason);
  // Aborts the TCP connection: no close frame.
  void abort(int connection);
  void abortAll();

  // The state frames of a pane, as maps for send(). A patch carries the screen's new
  // state and applies to `baseSeq` (and `baseHash` when not empty).
  static Json checkpoint(const TestPaneScreen& screen);
  static Json rowsPatch(const TestPaneScreen& screen, std::int64_t baseSeq, const std::vector<TestRowDelta>& rows,
                        const QString& baseHash = {});
  static Json appendPatch(const TestPaneScreen& screen, std::int64_t baseSeq, const QString& suffix,
                          const QString& baseHash = {});
  static Json journal(const QString& paneId, const QByteArray& data, std::int64_t journalSeq, const QString& epoch);

  // Every "RenderAck" received, in order.
  std::vector<DaemonMessage> renderAcks() const;
  // Every "Auth" of the route probe (those that announce "client_build").
  std::vector<DaemonMessage> probeAuths() const;

  // The well-formed frame of a map, and the map of a well-formed frame (none and
  // a reason otherwise). The daemon's own codec, independent of the client's.
  static QByteArray frame(const Json& map);
  static std::optional<Json> unframe(const QByteArray& frame, QString* why = nullptr);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace wendrake::peers
