#include "file_daemon_rig.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdio>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <QTimer>

#include "echo_client_stack.h"

#include "app/services/daemon/daemon_client.h"
#include "app/services/files/daemon_file_service.h"
#include "runtime/async/microtask.h"
#include "runtime/async/spawn.h"
#include "tests/peers/test_daemon_files.h"

namespace wendrake::bench {

namespace {

// Connects `client` straight to the daemon at `url`; an error text, empty once connected.
QString connectClient(DaemonClient& client, const QString& connectionId, const QString& url, int waitMs) {
  client.setConnectionId(connectionId);
  bool done = false;
  bool ok = false;
  spawn([](DaemonClient& c, QString url, bool& done, bool& ok) -> QCoro::Task<void> {
    auto connecting = c.connectViaDirectWebSocket(QStringLiteral("cap"), url, Millis(5000), {}, DaemonIdentity::verified);
    ok = co_await std::move(connecting);
    done = true;
  }(client, url + "/ws", done, ok), "bench.connect");
  if (!pumpUntil([&] { return done; }, waitMs) || !ok) return QStringLiteral("no connection");
  return {};
}

}  // namespace

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  // processEvents with a time limit never waits; without one it waits for an event,
  // and this tick bounds the wait so the deadline is seen.
  QTimer tick;
  tick.start(5);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    runPendingMicrotasks();
    if (done()) break;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
}

FileDaemonRig::FileDaemonRig(const QString& daemonId, const QString& connectionId, int waitMs, bool recordFileData)
    : daemon(peers::TmuxTestDaemonOptions{.daemonId = daemonId, .recordFileData = recordFileData}),
      client(std::make_shared<DaemonClient>()) {
  QString why;
  if (!daemon.start(&why) || daemon.listen() == 0) {
    error = QStringLiteral("tmux daemon: ") + why;
    return;
  }
  daemon.serveFilesFrom(dir.path());
  daemon.setTokenCheck([](const QString&) { return true; });
  error = connectClient(*client, connectionId, daemon.url(), waitMs);
  service = std::make_shared<DaemonFileService>(client);
}

FileDaemonRig::~FileDaemonRig() { client->dispose(); }

ChildFileDaemonRig::ChildFileDaemonRig(const QString& daemonId, const QString& connectionId, int waitMs)
    : client(std::make_shared<DaemonClient>()) {
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kFileDaemonChildFlag), dir.path(), daemonId});
  const bool answered = waitUntil([&] { return child.canReadLine() || child.state() == QProcess::NotRunning; }, waitMs);
  const QList<QByteArray> ready = answered ? child.readLine().trimmed().split(' ') : QList<QByteArray>();
  if (ready.size() != 2 || ready[0] != "ready") {
    error = QStringLiteral("the daemon process did not start");
    service = std::make_shared<DaemonFileService>(client);
    return;
  }
  error = connectClient(*client, connectionId, QStringLiteral("ws://127.0.0.1:") + QString::fromLatin1(ready[1]), waitMs);
  service = std::make_shared<DaemonFileService>(client);
}

ChildFileDaemonRig::~ChildFileDaemonRig() {
  client->dispose();
  // The child ends when its input closes; it is ours, so it is killed if it hangs.
  child.closeWriteChannel();
  if (!child.waitForFinished(10000)) child.kill();
}

int runFileDaemonChild(const QString& root, const QString& daemonId) {
  // The stand-in daemon builds each answer in fresh buffers of a chunk's size; kept on
  // the heap rather than mapped and unmapped per answer, their pages fault once.
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  peers::TmuxTestDaemon daemon(peers::TmuxTestDaemonOptions{.daemonId = daemonId, .recordFileData = false});
  QString why;
  if (!daemon.start(&why) || daemon.listen() == 0) {
    std::fprintf(stderr, "tmux daemon: %s\n", qPrintable(why));
    return 1;
  }
  daemon.serveFilesFrom(root);
  daemon.setTokenCheck([](const QString&) { return true; });
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buffer[256];
    if (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) return;
    input.setEnabled(false);
    QCoreApplication::quit();
  });
  std::printf("ready %u\n", unsigned(daemon.port()));
  std::fflush(stdout);
  return QCoreApplication::exec();
}

}  // namespace wendrake::bench
