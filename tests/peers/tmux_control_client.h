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

class TmuxControlClient {
 public:
  struct Handlers {
    std::function<void(const QString& paneId)> output;  // a "%output" line
    std::function<void()> layout;                        // tree, layout or mode notices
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
