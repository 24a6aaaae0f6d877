#pragma once
// One private tmux server: a socket in its own temporary folder, no configuration
// file, a session running a plain shell with a fixed prompt and a clean
// environment. Every tmux call is a QProcess with an argument vector (never a
// shell) and a time-out. The server is killed when the object ends; should the
// process die first, the control client's end makes the server exit on its own
// (see TmuxControlClient).

#include <QString>
#include <QStringList>
#include <memory>

class QTemporaryDir;

namespace wendrake::peers {

struct TmuxCall {
  bool ok = false;  // started, finished in time, exit status 0
  int exitCode = -1;
  bool timedOut = false;
  QString out;
  QString err;
};

// 3 s, times the test time scale (WENDRAKE_TEST_TIME_SCALE): a tmux call on a loaded
// machine is slower, not failed.
int defaultTmuxCallTimeoutMs();

struct TmuxServerOptions {
  QString session = QStringLiteral("demo");
  int cols = 80;
  int rows = 24;
  QString prompt = QStringLiteral("$ ");
  int callTimeoutMs = defaultTmuxCallTimeoutMs();
};

class TmuxServer {
 public:
  explicit TmuxServer(TmuxServerOptions options = {});
  ~TmuxServer();
  TmuxServer(const TmuxServer&) = delete;
  TmuxServer& operator=(const TmuxServer&) = delete;

  // Starts the server with the session; false (and err set) when it fails.
  bool start(QString* err = nullptr);
  // Kills the server; safe to call twice.
  void stop();

  // `tmux -S <socket> -f /dev/null <args>`.
  TmuxCall run(const QStringList& args) const;
  // The program and leading arguments of every call, for long-running clients.
  QString program() const;
  QStringList baseArguments() const;

  const QString& socketPath() const { return socketPath_; }
  // The shell's home and first folder: a temporary folder removed with the server.
  QString homePath() const;
  const QString& folder() const { return folder_; }
  const TmuxServerOptions& options() const { return options_; }
  // Process ids of the server and of the session's first shell (0 before start).
  qint64 serverPid() const { return serverPid_; }
  qint64 shellPid() const { return shellPid_; }
  // The argument vector the session's pane runs.
  QStringList shellCommand() const;

 private:
  TmuxServerOptions options_;
  std::unique_ptr<QTemporaryDir> dir_;
  QString folder_;
  QString socketPath_;
  qint64 serverPid_ = 0;
  qint64 shellPid_ = 0;
  bool running_ = false;
};

// The environment of every tmux call: a UTF-8 locale and nothing of the caller's
// tmux (TMUX would point tmux at the caller's server).
QStringList tmuxCallEnvironment();

}  // namespace wendrake::peers
