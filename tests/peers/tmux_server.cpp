/*
 * Runs a private tmux server for tests, with its socket and home in a temporary folder. Every
 * command goes through one blocking call that starts a tmux client on that socket, applies a time
 * limit and returns output and exit state. Starting creates a detached session with a bare shell
 * and then asks for the process ids; stopping kills the server only if a start succeeded. The
 * folder has to exist for as long as the server is in use.
 */
#include "tests/peers/tmux_server.h"

#include <algorithm>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace wendrake::peers {

// Unset, unreadable or small scales leave 3000 ms. A scale of 2.5 gives 7500 ms, and anything
// above 100 is capped at 300000 ms.
int defaultTmuxCallTimeoutMs() {
  bool ok = false;
  const double scale = qEnvironmentVariable("WENDRAKE_TEST_TIME_SCALE").toDouble(&ok);
  return static_cast<int>(3000 * (ok && scale > 1.0 ? std::min(scale, 100.0) : 1.0));
}

QStringList tmuxCallEnvironment() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Both variables are inherited when the tests run inside a tmux session and would point calls at
  // that outer session and pane.
  env.remove(QStringLiteral("TMUX"));
  env.remove(QStringLiteral("TMUX_PANE"));
  env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
  env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
  return env.toStringList();
}

TmuxServer::TmuxServer(TmuxServerOptions options)
    : options_(std::move(options)), dir_(std::make_unique<QTemporaryDir>()) {
  // Unix socket paths are short (108 bytes); the temporary folder keeps it so.
  folder_ = dir_->path();
  socketPath_ = dir_->filePath(QStringLiteral("tmux.sock"));
}

// The body runs before members are destroyed, so the socket folder still exists when the kill
// command needs it.
TmuxServer::~TmuxServer() { stop(); }

QString TmuxServer::homePath() const { return dir_->path(); }

QString TmuxServer::program() const { return QStringLiteral("tmux"); }

// The own socket keeps these calls away from a user's running server, and the empty configuration
// keeps personal settings out.
QStringList TmuxServer::baseArguments() const {
  return {QStringLiteral("-S"), socketPath_, QStringLiteral("-f"), QStringLiteral("/dev/null")};
}

QStringList TmuxServer::shellCommand() const {
  const QString home = dir_->path();
  // With "-i" the environment starts empty, so the shell sees only the variables listed here and
  // behaves alike on different machines.
  return {QStringLiteral("/usr/bin/env"),
          QStringLiteral("-i"),
          QStringLiteral("HOME=") + home,
          QStringLiteral("PATH=/usr/bin:/bin"),
          QStringLiteral("LANG=C.UTF-8"),
          QStringLiteral("TERM=tmux-256color"),
          QStringLiteral("PS1=") + options_.prompt,
          QStringLiteral("/bin/sh"),
          QStringLiteral("-i")};
}

TmuxCall TmuxServer::run(const QStringList& args) const {
  TmuxCall call;
  QProcess process;
  process.setEnvironment(tmuxCallEnvironment());
  process.setProgram(program());
  process.setArguments(baseArguments() + args);
  // A null input means the client cannot sit waiting for typed input.
  process.setStandardInputFile(QProcess::nullDevice());
  process.start();
  if (!process.waitForStarted(options_.callTimeoutMs)) {
    call.err = process.errorString();
    return call;
  }
  if (!process.waitForFinished(options_.callTimeoutMs)) {
    call.timedOut = true;
    process.kill();
    // Waits for the killed process to end before QProcess is destroyed. Each wait has its own
    // limit, so a call can take longer than one timeout.
    process.waitForFinished(options_.callTimeoutMs);
    call.err = QStringLiteral("tmux call timed out");
    return call;
  }
  call.exitCode = process.exitCode();
  call.out = QString::fromUtf8(process.readAllStandardOutput());
  call.err = QString::fromUtf8(process.readAllStandardError());
  // An exit code counts only after a normal exit, so a crashed client is a failure whatever code
  // it reports.
  call.ok = process.exitStatus() == QProcess::NormalExit && call.exitCode == 0;
  return call;
}

bool TmuxServer::start(QString* err) {
  if (!dir_->isValid()) {
    if (err) *err = QStringLiteral("no temporary folder: ") + dir_->errorString();
    return false;
  }
  QStringList args{QStringLiteral("new-session"),
                   QStringLiteral("-d"),
                   QStringLiteral("-s"),
                   options_.session,
                   QStringLiteral("-x"),
                   QString::number(options_.cols),
                   QStringLiteral("-y"),
                   QString::number(options_.rows),
                   QStringLiteral("-c"),
                   dir_->path()};
  args += shellCommand();
  // The window keeps the size it is given: clients (the control client among
  // them) never resize it, only resize-window does. Per window: tmux 3.3 exits
  // on a later new-session when window-size is manual globally.
  args += {QStringLiteral(";"), QStringLiteral("set-option"), QStringLiteral("-w"), QStringLiteral("-t"),
           options_.session, QStringLiteral("window-size"), QStringLiteral("manual")};
  args += {QStringLiteral(";"), QStringLiteral("set-option"), QStringLiteral("-g"), QStringLiteral("status"),
           QStringLiteral("off")};
  const TmuxCall started = run(args);
  if (!started.ok) {
    if (err) *err = QStringLiteral("tmux new-session failed: ") + started.err.trimmed();
    return false;
  }
  // Set before the process ids are read: from here on stop() has a server to end, even if that
  // query gives nothing.
  running_ = true;
  const TmuxCall pids = run({QStringLiteral("display-message"), QStringLiteral("-p"), QStringLiteral("-t"),
                             options_.session, QStringLiteral("#{pid} #{pane_pid}")});
  const QStringList parts = pids.out.trimmed().split(u' ');
  // Any other reply leaves both ids untouched, and the start still succeeds.
  if (parts.size() == 2) {
    serverPid_ = parts[0].toLongLong();
    shellPid_ = parts[1].toLongLong();
  }
  return true;
}

void TmuxServer::stop() {
  if (!running_) return;
  // Cleared first, so a second stop, such as the destructor's after an explicit one, does nothing.
  running_ = false;
  run({QStringLiteral("kill-server")});
}

}  // namespace wendrake::peers
