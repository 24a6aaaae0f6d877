/*
 * Bridges framed web socket messages to one private tmux server. The listener passes each upgrade
 * to adopt(), which gives it an id; frames then go through received(), which applies the
 * authentication gate, records the message and picks a handler by type. Control client notices
 * take the opposite path: they mark panes dirty, and a queued flush() captures those panes and
 * sends patches or checkpoints to the viewports showing them. Connections share the per-pane
 * sequence numbers, the set of typed deliveries and the dirty marks, all without locks because the
 * work stays on one event loop. start() must come before clients attach.
 */
#include "tests/peers/tmux_test_daemon.h"

#include <QDateTime>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QUuid>
#include <cstdlib>
#include <list>
#include <map>
#include <set>

#include "tests/peers/daemon_git_commands.h"
#include "tests/peers/daemon_identity.h"
#include "tests/peers/daemon_wire.h"
#include "tests/peers/peer_web_socket.h"
#include "runtime/clock/timer.h"
#include "tests/peers/test_daemon_files.h"
#include "tests/peers/tmux_command_line.h"
#include "tests/peers/tmux_control_client.h"
#include "tests/peers/tmux_pane_capture.h"

#include "tests/peers/tmux_tree_listing.h"
#include "tests/peers/upgrade_listener.h"

namespace wendrake::peers {
namespace {

// 30 s, used for the absolute expires_at of the resize answer and for the relative times in
// LeaseState, so the two agree.
constexpr qint64 kTmuxLeaseTimeoutMs = 30000;

// Bytes a shell would see as text go in with send-keys -l, everything else (control
// bytes, escape, DEL) with send-keys -H, in order and in one tmux call.
QStringList sendKeysArguments(const QString& pane, const QByteArray& data) {
  // Runs are chained with a lone ";" argument, tmux's command separator. For pane %0, the bytes
  // `ls` and a carriage return become: send-keys -l -t %0 -- ls ; send-keys -H -t %0 0d.
  QStringList args;
  const auto add = [&](QStringList command) {
    if (!args.isEmpty()) args << QStringLiteral(";");
    args += command;
  };
  qsizetype i = 0;
  while (i < data.size()) {
    const auto byte = static_cast<unsigned char>(data[i]);
    // Bytes from 0x80 up count as text, so a multi-byte UTF-8 character stays in one run and is
    // decoded whole.
    const bool text = byte >= 0x20 && byte != 0x7F;
    qsizetype end = i;
    // The byte at i has the class being looked for, so a run holds at least one byte and the outer
    // loop moves forward.
    while (end < data.size()) {
      const auto b = static_cast<unsigned char>(data[end]);
      if ((b >= 0x20 && b != 0x7F) != text) break;
      ++end;
    }
    if (text) {
      // tmux splits commands at an argument ending in ";" even when it comes in argv;
      // "\;" at the end is its escape for a literal one.
      QString keys = QString::fromUtf8(data.mid(i, end - i));
      // `ls;` goes in as `ls\;`, while `a;b` stays as it is because only a final semicolon
      // separates commands.
      if (keys.endsWith(u';')) keys.insert(keys.size() - 1, u'\\');
      // The "--" ends the options, so text that begins with a dash is typed and not read as a
      // flag.
      add({QStringLiteral("send-keys"), QStringLiteral("-l"), QStringLiteral("-t"), pane, QStringLiteral("--"), keys});
    } else {
      QStringList command{QStringLiteral("send-keys"), QStringLiteral("-H"), QStringLiteral("-t"), pane};
      // Two hex digits a byte, zero-filled: escape is 1b, carriage return is 0d.
      for (qsizetype k = i; k < end; ++k) {
        command << QString::number(static_cast<unsigned char>(data[k]), 16).rightJustified(2, u'0');
      }
      add(command);
    }
    i = end;
  }
  return args;
}

// Input made only of SGR wheel reports (ESC [<64;x;yM up, ESC [<65;x;yM down): the
// signed number of lines, up positive; none for any other input.
std::optional<int> wheelOnlyLines(const QByteArray& data) {
  static const QRegularExpression report(QStringLiteral(R"(\x1b\[<(64|65);\d+;\d+M)"));
  // Latin-1 gives one character per byte, so match offsets are byte offsets and no byte is lost in
  // decoding.
  const QString text = QString::fromLatin1(data);
  int lines = 0;
  qsizetype at = 0;
  while (at < text.size()) {
    // The match must begin exactly at `at`; a plain search would skip over keys typed between two
    // reports and lose them. Two reports with 64 and one with 65 give 1 + 1 - 1 = 1.
    const QRegularExpressionMatch m = report.match(text, at, QRegularExpression::NormalMatch,
                                                   QRegularExpression::AnchorAtOffsetMatchOption);
    if (!m.hasMatch()) return std::nullopt;
    lines += m.captured(1) == QLatin1String("64") ? 1 : -1;
    at = m.capturedEnd();
  }
  // Empty input is no wheel input. Zero is kept for reports that cancel each other out, which the
  // caller treats differently.
  if (at == 0) return std::nullopt;
  return lines;
}

// "data" of "Input": an array of byte values, or a binary.
QByteArray inputBytes(const Json& map) {
  QByteArray out;
  const Json* data = json::member(map, "data");
  if (!data) return out;
  if (data->is_binary()) {
    for (std::uint8_t b : data->get_binary()) out.append(static_cast<char>(b));
  } else if (data->is_array()) {
    for (const Json& item : *data) {
      // Items that are not numbers are skipped, and the mask keeps the low eight bits: 321 becomes
      // 65, -1 becomes 255.
      if (item.is_number()) out.append(static_cast<char>(item.get<std::int64_t>() & 0xFF));
    }
  }
  return out;
}

}  // namespace

// The whole state of the daemon. Callbacks given to sockets, timers and the event loop capture
// `this`, so the object must stay at one address and the destructor must stop them before the
// members go.
struct TmuxTestDaemon::Impl {
  // One attached viewport of one connection.
  struct Viewport {
    // Empty until an attach succeeds; flush() passes over such a viewport.
    QString pane;
    // Taken from the attach request and returned in the stamp of each screen frame.
    qint64 attachGeneration = 0;
    // The screen last sent to this client, the base the next patch is computed against. None
    // before the first checkpoint.
    std::optional<SentScreen> sent;
  };

  explicit Impl(TmuxTestDaemonOptions o)
      : options(std::move(o)), identity(options.daemonId), server(options.server) {
    authOk.host = options.host;
    authOk.capabilities = QStringList{QStringLiteral("viewport-projection-leases"), QStringLiteral("viewport-scroll-sync")};
    authOk.daemonVersion = QStringLiteral("0.0.0-tmux-test");
    // Random for each daemon object, so the stream epoch of a pane differs from an earlier
    // daemon's even when tmux hands out the same pane id again.
    streamPrefix = QUuid::createUuid().toString(QUuid::Id128).left(12);
  }

  ~Impl() {
    // Queued flushes and tree notices go first, as they would run on a half-destroyed object.
    alive.reset();
    // Done here and not left to member destruction, which would destroy `viewports` before the
    // sockets whose closed handlers use it.
    sockets.clear();
    // The server first, so its shells end with it rather than on a hang-up later;
    // the control client then sees the server go.
    server.stop();
    control.reset();
  }

  TmuxTestDaemonOptions options;
  DaemonIdentity identity;
  TmuxServer server;
  std::unique_ptr<TmuxControlClient> control;  // after the server: it needs the server to end
  UpgradeListener listener{[this](QTcpSocket* socket, const RequestHead& head) { adopt(socket, head); }};
  std::unique_ptr<QObject> alive = std::make_unique<QObject>();  // queued work dies with it
  DaemonAuthOk authOk;
  std::function<bool(const QString&)> tokenCheck;
  DaemonAuthGate gate;
  std::vector<std::function<void()>> treeChanged;
  // At most one handler per message type, consulted after the built-in answers except for
  // "ViewportRelease".
  std::map<QString, std::function<std::optional<Json>(const Json&)>> scripted;
  // The pane tmux names for the session at start, and the last resort of targetPane().
  QString demoPane;
  QString streamPrefix;

  // Grows with `sockets`, entry for entry, and keeps closed connections with their close code and
  // reason.
  std::vector<PeerConnection> records;
  // Entries stay after a close, so ids are not reused and a late callback holding an id cannot
  // reach another connection.
  std::vector<std::unique_ptr<PeerWebSocket>> sockets;  // index = id - 1
  std::map<int, Viewport> viewports;
  std::vector<DaemonMessage> messages;
  std::vector<DaemonMessage> sentFrames;
  // Shared by all connections, so input sent again after a reconnect is still recognised as
  // already typed.
  std::set<QString> writtenDeliveries;
  bool holdInputAcks = false;
  bool refuseInput = false;
  // The last sequence number of each pane, shared by all viewports on it. Two clients on one pane
  // draw from the same count, so one client may see numbers skipped.
  std::map<QString, qint64> paneSeq;
  std::set<QString> dirtyPanes;
  // Built from the pane's output stream; capture() overlays the result on what it reads from tmux.
  std::map<QString, BracketedPasteTracker> pasteModes;
  bool allDirty = false;
  bool flushQueued = false;
  bool treeQueued = false;
  int leaseCounter = 0;
  std::unique_ptr<DaemonFileServer> files;
  // A list, because each timer callback holds an iterator to its own entry, which must stay valid
  // while other entries are added and removed.
  std::list<Timer> delayedFileAnswers;

  bool start(QString* err) {
    if (!server.start(err)) return false;
    const TmuxCall first = server.run({QStringLiteral("display-message"), QStringLiteral("-p"), QStringLiteral("-t"),
                                       options.server.session, QStringLiteral("#{pane_id}")});
    demoPane = first.out.trimmed();
    // Needs a running server and its session, hence last. Output made before the client attaches
    // does not reach the paste trackers.
    control = std::make_unique<TmuxControlClient>(
        server, TmuxControlClient::Handlers{.output =
                                                [this](const QString& pane, const QByteArray& bytes) {
                                                  // The tracker is fed before the pane is marked, so
                                                  // the capture made by the queued flush already has
                                                  // the new mode.
                                                  pasteModes[pane].feed(bytes);
                                                  markDirty(pane);
                                                },
                                            .layout = [this] { markLayout(); }});
    if (!control->attach(options.server.session)) {
      if (err) *err = QStringLiteral("tmux control client did not attach");
      return false;
    }
    return true;
  }

  // A look at the pane with the modes followed from its output.
  std::optional<TmuxPaneCapture> capture(const QString& pane) const {
    std::optional<TmuxPaneCapture> c = captureTmuxPane(server, pane);
    if (c) {
      // A pane with no output seen so far counts as having bracketed paste off.
      const auto mode = pasteModes.find(pane);
      c->bracketedPasteOn = mode != pasteModes.end() && mode->second.on();
    }
    return c;
  }

  // ---- connections ----

  void adopt(QTcpSocket* tcp, const RequestHead& head) {
    // Browsers send an Origin with every upgrade and the client never does: a web
    // page probing loopback ports gets no shell.
    if (hasHeader(head.headers, "Origin")) return PeerWebSocket::refuseUpgrade(tcp, 403);
    // Ids start at 1 and are one more than the index in `sockets` and `records`. Refused upgrades
    // have returned by now and use up no id.
    const int id = static_cast<int>(sockets.size()) + 1;
    records.push_back(
        {.id = id, .path = head.path, .localPort = tcp->localPort(), .query = head.query, .headers = head.headers});
    // A probe gets an id and a record like any connection, but no viewport and no message handler,
    // so nothing it sends is dispatched.
    const bool probe = DaemonIdentity::isProbe(head);
    if (!probe) viewports[id] = Viewport{};
    PeerWebSocket::Handlers handlers;
    if (!probe) handlers.binary = [this, id](const QByteArray& bytes) { received(id, bytes); };
    // Captures the id and not the socket. Erasing the viewport stops screen updates, and
    // forgetting the id in the gate ends its authentication.
    handlers.closed = [this, id](int code, const QString& reason) {
      PeerConnection& record = records[static_cast<std::size_t>(id - 1)];
      record.open = false;
      record.closeCode = code;
      record.closeReason = reason;
      viewports.erase(id);
      gate.forget(id);
    };
    // Chosen once, when the connection is taken, so requiring authentication later does not shrink
    // the limit of connections already open.
    const qint64 maxMessage = gate.required() ? DaemonAuthGate::kMaxMessageBytes : PeerWebSocket::kDefaultMaxMessageBytes;
    PeerWebSocket* socket =
        sockets.emplace_back(std::make_unique<PeerWebSocket>(tcp, head, std::move(handlers), maxMessage)).get();
    if (probe) identity.answerProbe(socket, head);
  }

  // Null for an id out of range as well as for a closed connection, so callers holding an old id
  // can simply do nothing.
  PeerWebSocket* openSocket(int id) const {
    if (id < 1 || id > static_cast<int>(sockets.size())) return nullptr;
    PeerWebSocket* socket = sockets[static_cast<std::size_t>(id - 1)].get();
    return socket && socket->isOpen() ? socket : nullptr;
  }

  // `viewed`: the bytes of "data" when they were left in the frame (the member null).
  Json recorded(const Json& map, QByteArrayView viewed = {}) const {
    const auto data = map.find("data");
    // The map is kept whole when bytes are to be recorded, when there is no "data", or when "data"
    // is not binary and nothing was left in the frame.
    if (options.recordFileData || data == map.end() || (!data->is_binary() && viewed.isNull())) return map;
    Json kept = Json::object();
    for (auto it = map.begin(); it != map.end(); ++it) {
      if (it.key() != "data") kept[it.key()] = it.value();
    }
    // A binary of 4096 bytes is recorded as "data_length" 4096, whether the bytes were in the map
    // or only viewed.
    kept["data_length"] = viewed.isNull() ? data->get_binary().size() : std::size_t(viewed.size());
    return kept;
  }

  void send(int id, const Json& map) {
    PeerWebSocket* socket = openSocket(id);
    if (!socket) return;
    // When authentication is required, a refusal sent to an unknown client is not recorded. An
    // acceptance is, because authenticate() admits the connection before it sends.
    if (gate.admits(id)) {
      sentFrames.push_back({.connection = id, .map = recorded(map), .receivedAt = Clock::current().monotonic()});
    }
    socket->sendBinaryMessage(buildDaemonFrame(map));
  }

  void abort(int id) {
    if (PeerWebSocket* socket = openSocket(id)) socket->abort();
  }

  // ---- dispatch ----

  void received(int id, const QByteArray& bytes) {
    if (!gate.admits(id)) {
      // Only the handshake is answered, and nothing is kept.
      if (std::optional<Json> auth = DaemonAuthGate::handshake(bytes)) authenticate(id, *auth);
      return;
    }
    QByteArrayView chunk;
    // `chunk` views the bytes of the frame, so it must not be kept beyond this call.
    std::optional<Json> map = readDaemonFrameViewingData(bytes, chunk);
    // A frame that cannot be read is dropped with no answer and no record.
    if (!map) return;
    // A file write goes to the disk from the frame; every other message, and any
    // record that keeps the bytes, gets its "data" back in the map.
    const bool direct = !chunk.isNull() && files && !options.recordFileData &&
                        json::readString(*map, "type") == std::optional<std::string>("FileWrite");
    if (!chunk.isNull() && !direct) {
      const auto* from = reinterpret_cast<const std::uint8_t*>(chunk.data());
      (*map)["data"] = Json::binary(Json::binary_t::container_type(from, from + chunk.size()));
      // An empty view tells recorded() and fileRequest() that the bytes are now in the map.
      chunk = {};
    }
    DaemonMessage message{.connection = id, .map = std::move(*map), .receivedAt = Clock::current().monotonic()};
    // Recorded before dispatch, so a message that gets no answer still shows up in messages(). The
    // handlers work on the full map, not on the shortened record.
    messages.push_back({.connection = id, .map = recorded(message.map, chunk), .receivedAt = message.receivedAt});
    auto viewport = viewports.find(id);
    // The viewport goes when the connection closes, so nothing is dispatched for a connection
    // already closed.
    if (viewport == viewports.end()) return;
    const QString type = message.type();
    const Json& m = message.map;
    if (type == QLatin1String("Auth")) return authenticate(id, m);
    // Nothing but "Auth" before the handshake: a real daemon serves no one unknown.
    if (!gate.isAuthenticated(id)) return;
    if (type == QLatin1String("Ping")) {
      // The sequence value is returned as it came, or null when the ping had none.
      send(id, Json{{"type", "Pong"}, {"seq", m.value("seq", Json())}});
    } else if (type == QLatin1String("ListTree")) {
      send(id, Json{{"type", "Tree"}, {"request_id", m.value("request_id", Json(0))},
                    {"output", json::toStd(tmuxTreeListing(server))}});
    } else if (type == QLatin1String("Attach")) {
      attach(id, m, false);
    } else if (type == QLatin1String("SwitchAttach")) {
      attach(id, m, true);
    } else if (type == QLatin1String("Input")) {
      input(id, m);
    } else if (type == QLatin1String("Resize")) {
      resize(id, m);
    } else if (type == QLatin1String("TmuxCommand")) {
      tmuxCommand(id, m);
    } else if (type == QLatin1String("ViewportRelease") && scripted.find(type) == scripted.end()) {
      // Acknowledged as a real daemon does, unless a test scripts it otherwise.
      send(id, Json{{"type", "ViewportReleaseAck"}, {"request_id", m.value("request_id", Json(0))}, {"ok", true}});
    } else if (files && files->serves(type)) {
      // Tested before the scripted handlers, so a type the file server serves does not reach a
      // handler set with onMessage().
      fileRequest(id, m, chunk);
    } else if (auto handler = scripted.find(type); handler != scripted.end()) {
      if (std::optional<Json> answer = handler->second(m)) send(id, *answer);
    }
  }

  // A refused token ends what an earlier "Auth" on the connection opened.
  void authenticate(int id, const Json& m) {
    // A missing token is checked as an empty string, so it takes the same path as a wrong one.
    const QString token = json::readQString(m, "token").value_or(QString());
    const bool ok = tokenCheck && tokenCheck(token);
    if (ok) {
      gate.admit(id);
    } else {
      gate.forget(id);
    }
    send(id, ok ? daemonAuthOkMap(authOk) : daemonAuthFailMap(QStringLiteral("invalid token")));
  }

  void fileRequest(int id, const Json& m, QByteArrayView chunk) {
    // A null view means the request has no bytes or carries them in its map; otherwise the file
    // server reads them straight from the frame.
    DaemonFileOutcome out = chunk.isNull() ? files->serve(m) : files->serve(m, chunk);
    // A dropped request cuts the connection without an answer.
    if (out.drop) {
      abort(id);
      return;
    }
    if (!out.answer) return;
    // Without a delay the answer leaves within this call. A delayed one may arrive after the
    // answers to later requests.
    if (out.delay <= Millis(0)) {
      send(id, *out.answer);
      return;
    }
    // The entry is added before its timer starts, so that the callback can capture the iterator to
    // it.
    auto& timer = delayedFileAnswers.emplace_back();
    auto self = std::prev(delayedFileAnswers.end());
    // Holds the id and the answer, not the socket: if the connection has closed by then, send()
    // does nothing.
    timer.start(out.delay, [this, id, answer = std::move(*out.answer), self] {
      send(id, answer);
      delayedFileAnswers.erase(self);
    });
  }

  void attach(int id, const Json& m, bool switching) {
    const QString pane = json::readQString(m, "pane").value_or(QString());
    // One capture serves both the result and the checkpoint, so a pane reported as found is also
    // the one shown.
    const std::optional<TmuxPaneCapture> look = pane.isEmpty() ? std::nullopt : capture(pane);
    if (switching) {
      // The result goes out before the checkpoint. A plain "Attach" to a pane that cannot be
      // captured gets no answer at all.
      Json result{{"type", "SwitchAttachResult"}, {"ok", look.has_value()}, {"pane", json::toStd(pane)}};
      if (!look) result["error"] = json::toStd(QStringLiteral("can't find pane: ") + pane);
      send(id, result);
    }
    // After a failed switch the viewport stays on its earlier pane and keeps receiving its
    // updates.
    if (!look) return;
    Viewport& viewport = viewports[id];
    viewport.pane = pane;
    viewport.attachGeneration = json::readInt(m, "attach_generation").value_or(0);
    sendCheckpoint(id, viewport, *look);
  }

  ScreenStamp nextStamp(const Viewport& viewport) {
    // The count is raised before use, so the first frame of a pane has sequence 1. An epoch is the
    // prefix, a dash and the pane id, ending for example in "-%0".
    return {.seq = ++paneSeq[viewport.pane],
            .streamEpoch = streamPrefix + u'-' + viewport.pane,
            .attachGeneration = viewport.attachGeneration};
  }

  void sendCheckpoint(int id, Viewport& viewport, const TmuxPaneCapture& capture) {
    const ScreenStamp stamp = nextStamp(viewport);
    send(id, tmuxCheckpointFrame(capture, stamp));
    // Remembered with the stamp just sent, as the next patch builds on exactly this screen.
    viewport.sent = SentScreen{.seq = stamp.seq, .hash = tmuxContentHash(capture.content()), .capture = capture};
  }

  void sendUpdate(int id, Viewport& viewport, const TmuxPaneCapture& capture) {
    // Without a usable base the full screen is sent instead of a patch.
    if (!viewport.sent || !tmuxPatchable(*viewport.sent, capture)) {
      sendCheckpoint(id, viewport, capture);
      return;
    }
    // The next number is only tried here and is stored once a patch exists. With the count at 7,
    // an update without a patch leaves it at 7 and the next real one goes out as 8.
    const ScreenStamp stamp{.seq = paneSeq[viewport.pane] + 1,
                            .streamEpoch = streamPrefix + u'-' + viewport.pane,
                            .attachGeneration = viewport.attachGeneration};
    std::optional<Json> patch = tmuxPatchFrame(*viewport.sent, capture, stamp);
    if (!patch) return;
    paneSeq[viewport.pane] = stamp.seq;
    send(id, *patch);
    viewport.sent = SentScreen{.seq = stamp.seq, .hash = tmuxContentHash(capture.content()), .capture = capture};
  }

  QString targetPane(int id, const Json& m) const {
    // The pane named in the message wins, then the one the connection is attached to, then the
    // demo pane.
    if (auto pane = json::readQString(m, "pane"); pane && !pane->isEmpty()) return *pane;
    if (auto it = viewports.find(id); it != viewports.end() && !it->second.pane.isEmpty()) return it->second.pane;
    return demoPane;
  }

  void input(int id, const Json& m) {
    const Json seq = m.value("client_seq", Json(0));
    const QString delivery = json::readQString(m, "delivery_id").value_or(QString());
    Json ack{{"type", "InputAck"}, {"client_seq", seq}, {"delivery_id", json::toStd(delivery)}};
    // Tested before refusal, so input already typed is answered "duplicate" even while new input
    // is refused. Input without a delivery id is typed each time it arrives.
    if (!delivery.isEmpty() && writtenDeliveries.count(delivery)) {
      ack["kind"] = "duplicate";
      if (!holdInputAcks) send(id, ack);
      return;
    }
    // The delivery id is not stored, so the same input can be sent again and typed once refusal is
    // off.
    if (refuseInput) {
      ack["kind"] = "rejected";
      send(id, ack);
      return;
    }
    const QByteArray data = inputBytes(m);
    const QString pane = targetPane(id, m);
    const std::optional<int> wheel = wheelOnlyLines(data);
    // Empty input counts as written without a tmux call. Input made purely of wheel reports may
    // scroll the pane; anything else is typed.
    const bool written = data.isEmpty() || (wheel ? wheelIntoPane(pane, *wheel, data)
                                                  : server.run(sendKeysArguments(pane, data)).ok);
    // Stored only after tmux accepted the keys, so a failed delivery may be retried under the same
    // id.
    if (written && !delivery.isEmpty()) writtenDeliveries.insert(delivery);
    ack["kind"] = written ? "written" : "rejected";
    if (!holdInputAcks) send(id, ack);
  }

  // As a tmux client with the mouse on: a program that reads the mouse gets the
  // reports; otherwise the wheel scrolls the pane's history in copy mode, which it
  // leaves again at the bottom.
  bool wheelIntoPane(const QString& pane, int lines, const QByteArray& data) {
    // Asks tmux afresh, because the choice depends on the mode the pane is in now.
    const std::optional<TmuxPaneCapture> state = captureTmuxPane(server, pane);
    if (!state) return false;
    // A full-screen program on the alternate screen gets the raw reports too, even with mouse
    // reporting off.
    if (state->mouseReportingOn || state->alternateOn) return server.run(sendKeysArguments(pane, data)).ok;
    // Nothing to scroll: the reports cancelled out, or the wheel went down while the pane already
    // shows its live end. Still a success, so the input is acknowledged as written.
    if (lines == 0 || (lines < 0 && !state->inMode)) return true;
    QStringList args;
    // The -e flag makes copy mode end when scrolling reaches the bottom. A pane already in copy
    // mode is not put into it again, and its position is kept.
    if (!state->inMode) {
      args << QStringLiteral("copy-mode") << QStringLiteral("-e") << QStringLiteral("-t") << pane << QStringLiteral(";");
    }
    // -N repeats the scroll command, so a net count of -3 becomes one scroll-down with a count of
    // 3.
    args << QStringLiteral("send-keys") << QStringLiteral("-t") << pane << QStringLiteral("-X") << QStringLiteral("-N")
         << QString::number(std::abs(lines)) << (lines > 0 ? QStringLiteral("scroll-up") : QStringLiteral("scroll-down"));
    return server.run(args).ok;
  }

  void resize(int id, const Json& m) {
    const Json* requestId = json::member(m, "request_id");
    // A resize without a request id comes from a viewport that claims no control.
    if (!requestId) return;
    const QString pane = targetPane(id, m);
    // A missing size reads as 0 and is answered as "invalid-size" without resizing anything.
    const qint64 cols = json::readInt(m, "cols").value_or(0);
    const qint64 rows = json::readInt(m, "rows").value_or(0);
    const QString mode = json::readQString(m, "mode").value_or(QStringLiteral("in-place"));
    Json ack{{"type", "ResizeAck"}, {"request_id", *requestId}};
    bool applied = false;
    if (cols > 0 && rows > 0) applied = resizePaneTo(pane, cols, rows);
    ack["applied"] = applied;
    if (!applied) ack["reason"] = cols > 0 && rows > 0 ? "resize-failed" : "invalid-size";
    // Asked after the attempt, whether it worked or not, so the answer carries the size tmux
    // really gave the pane.
    const TmuxCall size = server.run({QStringLiteral("display-message"), QStringLiteral("-p"), QStringLiteral("-t"),
                                      pane, QStringLiteral("#{pane_width} #{pane_height}")});
    const QStringList actual = size.out.trimmed().split(u' ');
    if (size.ok && actual.size() == 2) {
      ack["actual_cols"] = actual[0].toLongLong();
      ack["actual_rows"] = actual[1].toLongLong();
    }
    // Only a resize that took effect can give a lease; the default mode "in-place" gives none.
    const bool lease = applied && mode == QLatin1String("projection-lease");
    // The number rises with each resize that gets this far, leased or not, so lease ids are unique
    // but may skip numbers.
    const QString leaseId = QStringLiteral("lease-%1").arg(++leaseCounter);
    if (lease) {
      ack["lease_id"] = json::toStd(leaseId);
      // Wall-clock milliseconds since the epoch, unlike the durations in LeaseState below.
      ack["expires_at"] = QDateTime::currentMSecsSinceEpoch() + kTmuxLeaseTimeoutMs;
    }
    // Sent before LeaseState, so the client knows the lease id when the state for it arrives.
    send(id, ack);
    if (lease) {
      send(id, Json{{"type", "LeaseState"},
                    {"pane_id", json::toStd(pane)},
                    {"status", "leasing"},
                    {"reason", "projection-lease"},
                    {"lease_id", json::toStd(leaseId)},
                    {"viewport_id", m.value("viewport_id", Json(""))},
                    {"timeout_ms", kTmuxLeaseTimeoutMs},
                    {"remaining_ms", kTmuxLeaseTimeoutMs}});
    }
    // The flush is queued, so the redrawn screen follows the answers above.
    markDirty(pane);
  }

  // The pane gets the asked size. A pane that shares its window with others would
  // only get its share of a window of that size, so the window grows or shrinks by
  // the difference and the pane is sized within it; its neighbours keep theirs.
  bool resizePaneTo(const QString& pane, qint64 cols, qint64 rows) {
    const TmuxCall now = server.run({QStringLiteral("display-message"), QStringLiteral("-p"), QStringLiteral("-t"), pane,
                                     QStringLiteral("#{window_panes} #{window_width} #{window_height} #{pane_width} "
                                                    "#{pane_height}")});
    const QStringList f = now.out.trimmed().split(u' ');
    // Exactly five values are expected; a pane that is gone or any other output fails the resize
    // before anything changes.
    if (!now.ok || f.size() != 5) return false;
    const qint64 panes = f[0].toLongLong();
    // With an 80-column window, a 39-column pane and 50 asked, the window becomes 80 - 39 + 50 =
    // 91, which leaves the other 41 columns (neighbour and border) as they were.
    const qint64 windowCols = panes > 1 ? f[1].toLongLong() - f[3].toLongLong() + cols : cols;
    const qint64 windowRows = panes > 1 ? f[2].toLongLong() - f[4].toLongLong() + rows : rows;
    // The window goes first, because a pane cannot grow beyond the room its window has.
    if (!server.run({QStringLiteral("resize-window"), QStringLiteral("-t"), pane, QStringLiteral("-x"),
                     QString::number(windowCols), QStringLiteral("-y"), QString::number(windowRows)})
             .ok) {
      return false;
    }
    // A lone pane fills its window and already has the asked size.
    if (panes <= 1) return true;
    return server.run({QStringLiteral("resize-pane"), QStringLiteral("-t"), pane, QStringLiteral("-x"),
                       QString::number(cols), QStringLiteral("-y"), QString::number(rows)})
        .ok;
  }

  void tmuxCommand(int id, const Json& m) {
    Json result{{"type", "CommandResult"}, {"request_id", m.value("request_id", Json(0))}};
    const QString line = json::readQString(m, "command").value_or(QString());
    if (files) {
      // The git forms are tried first and only when files are served; no value means the line is
      // not one of them and goes on to the tmux check.
      if (std::optional<DaemonCommandAnswer> git = runDaemonGitCommand(line, *files)) {
        result["ok"] = git->ok;
        result["output"] = json::toStd(git->output);
        result["error"] = json::toStd(git->error);
        send(id, result);
        return;
      }
    }
    // Gives either the split arguments or the reason for refusal. A refused line never reaches
    // tmux, and an allowed one runs as an argument vector.
    auto allowed = allowedTmuxArguments(json::readQString(m, "command").value_or(QString()));
    if (auto* refused = std::get_if<ShellWordsError>(&allowed)) {
      result["ok"] = false;
      result["output"] = "";
      result["error"] = json::toStd(QStringLiteral("refused: ") + refused->reason);
      send(id, result);
      return;
    }
    const TmuxCall call = server.run(std::get<QStringList>(allowed));
    result["ok"] = call.ok;
    result["output"] = json::toStd(call.out);
    result["error"] = json::toStd(call.ok ? QString() : call.err.trimmed());
    send(id, result);
  }

  // ---- noticing changes ----

  void markDirty(const QString& pane) {
    // Only notes the pane. A program that prints in many small pieces marks the same pane
    // repeatedly and costs one capture.
    dirtyPanes.insert(pane);
    queueFlush();
  }

  void markLayout() {
    // A layout change can alter the size of panes that printed nothing, so each attached pane is
    // looked at again.
    allDirty = true;
    queueFlush();
    // The screens are refreshed in any case; the tree notice is skipped when one is already
    // waiting or nobody listens.
    if (treeQueued || treeChanged.empty()) return;
    treeQueued = true;
    QMetaObject::invokeMethod(alive.get(), [this] {
      // Cleared before the handlers run, so a change reported while they run queues another
      // notice.
      treeQueued = false;
      // A copy: a handler may add another.
      const auto handlers = treeChanged;
      for (const auto& handler : handlers) handler();
    }, Qt::QueuedConnection);
  }

  // Output notices that arrive together become one capture per pane.
  void queueFlush() {
    if (flushQueued) return;
    flushQueued = true;
    QMetaObject::invokeMethod(alive.get(), [this] { flush(); }, Qt::QueuedConnection);
  }

  void flush() {
    flushQueued = false;
    // Viewports on the same pane share one capture, so they are brought to the same screen with a
    // single tmux call.
    std::map<QString, std::optional<TmuxPaneCapture>> captures;
    for (auto& [id, viewport] : viewports) {
      // A viewport with no checkpoint yet has no base to update from; its attach sends the first
      // screen.
      if (viewport.pane.isEmpty() || !viewport.sent) continue;
      if (!allDirty && !dirtyPanes.count(viewport.pane)) continue;
      auto it = captures.find(viewport.pane);
      // A failed capture is stored as well, so a vanished pane is asked for once per flush and its
      // viewports keep their last screen.
      if (it == captures.end()) it = captures.emplace(viewport.pane, capture(viewport.pane)).first;
      if (it->second) sendUpdate(id, viewport, *it->second);
    }
    dirtyPanes.clear();
    allDirty = false;
  }
};

TmuxTestDaemon::TmuxTestDaemon(TmuxTestDaemonOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}
// Defined here, where Impl is a complete type, as the unique_ptr needs that to delete it.
TmuxTestDaemon::~TmuxTestDaemon() = default;

bool TmuxTestDaemon::start(QString* err) { return impl_->start(err); }
quint16 TmuxTestDaemon::listen(quint16 port) { return impl_->listener.listen(port); }
quint16 TmuxTestDaemon::port() const { return impl_->listener.port(); }
QString TmuxTestDaemon::url() const { return QStringLiteral("ws://127.0.0.1:%1").arg(port()); }

const QString& TmuxTestDaemon::daemonId() const { return impl_->options.daemonId; }
const DaemonIdentity& TmuxTestDaemon::identity() const { return impl_->identity; }
QString TmuxTestDaemon::publicKeyBase64() const { return impl_->identity.publicKeyBase64(); }

void TmuxTestDaemon::setTokenCheck(std::function<bool(const QString&)> check) { impl_->tokenCheck = std::move(check); }
void TmuxTestDaemon::requireAuthentication() { impl_->gate.require(); }
const DaemonAuthOk& TmuxTestDaemon::authOk() const { return impl_->authOk; }

const TmuxServer& TmuxTestDaemon::tmux() const { return impl_->server; }

DaemonFileServer& TmuxTestDaemon::serveFilesFrom(const QString& root, const QString& home) {
  // Replaces any earlier file server, which ends references and pointers to it handed out before.
  impl_->files = std::make_unique<DaemonFileServer>(root, home);
  // Removed before it may be added, so repeated calls do not list the capability twice. Clients
  // read the list in the answer to "Auth", so those already connected see a change only when they
  // authenticate again.
  impl_->authOk.capabilities->removeAll(QStringLiteral("file-image-preview-cache"));
  if (impl_->files->previews()) impl_->authOk.capabilities->append(QStringLiteral("file-image-preview-cache"));
  return *impl_->files;
}

// Null until serveFilesFrom() has been called.
DaemonFileServer* TmuxTestDaemon::fileServer() const { return impl_->files.get(); }

// The announced capability follows `on` even without a file server; a later serveFilesFrom() sets
// it again from the new server's own state.
void TmuxTestDaemon::setFilePreviews(bool on) {
  if (impl_->files) impl_->files->setPreviews(on);
  impl_->authOk.capabilities->removeAll(QStringLiteral("file-image-preview-cache"));
  if (on) impl_->authOk.capabilities->append(QStringLiteral("file-image-preview-cache"));
}
const QString& TmuxTestDaemon::sessionName() const { return impl_->options.server.session; }
const QString& TmuxTestDaemon::demoPaneId() const { return impl_->demoPane; }
QString TmuxTestDaemon::treeListing() const { return tmuxTreeListing(impl_->server); }
void TmuxTestDaemon::onMessage(const QString& type, std::function<std::optional<Json>(const Json&)> handler) {
  if (handler) {
    impl_->scripted[type] = std::move(handler);
  } else {
    impl_->scripted.erase(type);
  }
}

void TmuxTestDaemon::onTreeChanged(std::function<void()> handler) {
  // Handlers add up and cannot be removed, so what they capture must outlive the daemon. An empty
  // function is ignored.
  if (handler) impl_->treeChanged.push_back(std::move(handler));
}

// A reference to the live list: entries may move when a connection arrives, so do not hold one
// across a turn of the event loop.
const std::vector<PeerConnection>& TmuxTestDaemon::connections() const { return impl_->records; }
const std::vector<DaemonMessage>& TmuxTestDaemon::messages() const { return impl_->messages; }

std::vector<DaemonMessage> TmuxTestDaemon::messagesOfType(const QString& type) const {
  // Copies in order of arrival, which stay valid while more messages come in.
  std::vector<DaemonMessage> out;
  for (const auto& message : impl_->messages) {
    if (message.type() == type) out.push_back(message);
  }
  return out;
}

const std::vector<DaemonMessage>& TmuxTestDaemon::sent() const { return impl_->sentFrames; }

int TmuxTestDaemon::openConnectionCount() const {
  int n = 0;
  // Goes by id through all connections so far; a probe still open counts too.
  for (int id = 1; id <= static_cast<int>(impl_->sockets.size()); ++id) n += impl_->openSocket(id) ? 1 : 0;
  return n;
}

void TmuxTestDaemon::abort(int connection) { impl_->abort(connection); }

void TmuxTestDaemon::setHoldInputAcks(bool hold) { impl_->holdInputAcks = hold; }

void TmuxTestDaemon::setRefuseInput(bool refuse) { impl_->refuseInput = refuse; }

QStringList TmuxTestDaemon::writtenDeliveryIds() const {
  QStringList ids;
  // The set is ordered, so the ids come out sorted and not in the order they were typed.
  for (const QString& id : impl_->writtenDeliveries) ids << id;
  return ids;
}

void TmuxTestDaemon::abortAll() {
  // Closing leaves the entries in `sockets`, so the range of ids holds even when closed handlers
  // run during the loop.
  for (int id = 1; id <= static_cast<int>(impl_->sockets.size()); ++id) impl_->abort(id);
}

}  // namespace wendrake::peers
