#pragma once
// A test daemon backed by a real tmux: the framed protocol, "Auth" and "/probe" of
// the scripted TestDaemon, over one private tmux server (see TmuxServer) with a
// session running a plain shell. It answers "ListTree" with the tree listing,
// "Attach"/"SwitchAttach" with a checkpoint of the pane and then patches of the
// rows that change (noticed through one control-mode client, whose output stream
// also says when a program turns bracketed paste on or off), types "Input" into
// the pane once per delivery id, resizes the window on "Resize" and runs the
// allowed "TmuxCommand" lines on the private socket. Everything runs on the event
// loop of the thread that made it; tmux calls block it for a few milliseconds.

#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "tests/peers/peer_connection.h"
#include "tests/peers/test_daemon.h"
#include "tests/peers/tmux_server.h"

namespace wendrake::peers {

class DaemonIdentity;
class DaemonFileServer;

struct TmuxTestDaemonOptions {
  QString daemonId = QStringLiteral("tmux-demo");
  QString host = QStringLiteral("tmux-test-daemon");
  TmuxServerOptions server;
  // Off, the recorded file messages keep the length of their bytes ("data_length")
  // instead of the bytes: a daemon moving gigabytes would otherwise hold them all.
  bool recordFileData = true;
};

class TmuxTestDaemon {
 public:
  explicit TmuxTestDaemon(TmuxTestDaemonOptions options = {});
  // Kills the tmux server and closes every connection.
  ~TmuxTestDaemon();
  TmuxTestDaemon(const TmuxTestDaemon&) = delete;
  TmuxTestDaemon& operator=(const TmuxTestDaemon&) = delete;

  // Starts the tmux server, its session and the control client; false (with the
  // reason in `err`) when tmux cannot be started.
  bool start(QString* err = nullptr);
  // Listens on 127.0.0.1; 0 picks a free port. Returns the port, 0 on failure.
  quint16 listen(quint16 port = 0);
  quint16 port() const;
  QString url() const;  // "ws://127.0.0.1:M"; "/probe" answers the identity probe

  const QString& daemonId() const;
  const DaemonIdentity& identity() const;
  QString publicKeyBase64() const;

  // Decides which "Auth" tokens are accepted. Until one is set every token is
  // refused: behind "Auth" is a real shell. A refused token gets "AuthFail" with
  // "invalid token".
  void setTokenCheck(std::function<bool(const QString& token)> check);
  // For the daemon the peers program runs, off unless set, as TestDaemon's: before an
  // accepted "Auth" a connection's other messages are dropped unread and nothing it
  // sends or is sent is recorded; a message longer than DaemonAuthGate::kMaxMessageBytes
  // closes it. Set before listen().
  void requireAuthentication();
  // The capabilities always include "viewport-projection-leases" and "viewport-scroll-sync".
  const DaemonAuthOk& authOk() const;

  // Serves the file requests from real files under `root` ("~" is `home`; see
  // DaemonFileServer) and runs the client's three git command forms there. The
  // capability "file-image-preview-cache" is announced while previews are on.
  DaemonFileServer& serveFilesFrom(const QString& root, const QString& home = {});
  DaemonFileServer* fileServer() const;
  void setFilePreviews(bool on);
  // The private server: run tmux on it, read its socket and process ids.
  const TmuxServer& tmux() const;
  const QString& sessionName() const;
  // The first pane of the session as it started.
  const QString& demoPaneId() const;
  QString treeListing() const;
  // Adds a handler called (on a later turn of the event loop, in the order added) when
  // tmux reports a change of the tree.
  void onTreeChanged(std::function<void()> handler);
  // Answers an authenticated message of `type` that has no built-in answer: the
  // handler's map is sent back, none sends nothing (silence). The latest one wins;
  // an empty function removes it.
  void onMessage(const QString& type, std::function<std::optional<Json>(const Json& request)> handler);

  const std::vector<PeerConnection>& connections() const;
  const std::vector<DaemonMessage>& messages() const;
  std::vector<DaemonMessage> messagesOfType(const QString& type) const;
  // Every frame sent, in order, with the connection it went to.
  const std::vector<DaemonMessage>& sent() const;
  int openConnectionCount() const;
  // While held, "Input" is still typed (once per delivery id) but never acknowledged:
  // an acknowledgement lost on the way.
  void setHoldInputAcks(bool hold);
  // While set, "Input" is answered "rejected" and typed nowhere: a daemon that
  // refuses what the client sends.
  void setRefuseInput(bool refuse);
  // The delivery ids of every input typed so far, sorted.
  QStringList writtenDeliveryIds() const;
  // Aborts TCP connections: no close frame.
  void abort(int connection);
  void abortAll();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace wendrake::peers
