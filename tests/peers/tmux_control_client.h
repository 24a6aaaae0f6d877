#pragma once
// One control-mode client (`tmux -C`) attached to the private server's session. It
// reports which panes produced output and when the tree or a pane's mode changed;
// the daemon turns those notices into captures. While it is attached the server
// runs with exit-unattached, so when this process dies (and the client's stdin with
// it) the server and its shells end too.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QProcess;

namespace wendrake::peers {

class TmuxServer;

// The bytes of a "%output" line: control mode writes every byte below a blank and
// the backslash as a backslash and three octal digits.
QByteArray unescapeTmuxOutput(const QByteArray& escaped);

// Whether a pane's program has bracketed paste on (DECSET 2004), followed through
// its output: tmux 3.3 has no format for the mode. A sequence split across two
// output lines is joined; a reset (ESC c) turns it off.
class BracketedPasteTracker {
 public:
  void feed(const QByteArray& bytes);
  bool on() const { return on_; }

 private:
  QByteArray carry_;
  bool on_ = false;
};

class TmuxControlClient {
 public:
  struct Handlers {
    // A "%output" line: the pane and the bytes its program wrote, unescaped.
    std::function<void(const QString& paneId, const QByteArray& bytes)> output;
    // Tree, layout or mode notices, and the end of the client (its server stopped).
    std::function<void()> layout;
  };

  TmuxControlClient(const TmuxServer& server, Handlers handlers);
  ~TmuxControlClient();
  TmuxControlClient(const TmuxControlClient&) = delete;
  TmuxControlClient& operator=(const TmuxControlClient&) = delete;

  // Attaches to `session`; false when the client did not start or the attach
  // was not confirmed within the server's call time-out.
  bool attach(const QString& session);
  bool isRunning() const;
  // Writes one command line to the client (its answer is not read).
  void command(const QByteArray& line);

 private:
  void readLines();

  const TmuxServer& server_;
  Handlers handlers_;
  std::unique_ptr<QProcess> process_;
  QByteArray pending_;
  bool attached_ = false;
};

}  // namespace wendrake::peers
