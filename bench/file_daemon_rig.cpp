#include "file_daemon_rig.h"

#include "echo_client_stack.h"

#include "app/services/daemon/daemon_client.h"
#include "app/services/files/daemon_file_service.h"
#include "runtime/async/spawn.h"
#include "tests/peers/test_daemon_files.h"

namespace wendrake::bench {

FileDaemonRig::FileDaemonRig(const QString& daemonId, const QString& connectionId, int waitMs)
    : daemon(peers::TmuxTestDaemonOptions{.daemonId = daemonId}), client(std::make_shared<DaemonClient>()) {
  QString why;
  if (!daemon.start(&why) || daemon.listen() == 0) {
    error = QStringLiteral("tmux daemon: ") + why;
    return;
  }
  daemon.serveFilesFrom(dir.path());
  daemon.setTokenCheck([](const QString&) { return true; });
  client->setConnectionId(connectionId);
  bool done = false;
  bool ok = false;
  spawn([](DaemonClient& c, QString url, bool& done, bool& ok) -> QCoro::Task<void> {
    auto connecting = c.connectViaDirectWebSocket(QStringLiteral("cap"), url, Millis(5000), {}, DaemonIdentity::verified);
    ok = co_await std::move(connecting);
    done = true;
  }(*client, daemon.url() + "/ws", done, ok), "bench.connect");
  if (!pumpUntil([&] { return done; }, waitMs) || !ok) error = QStringLiteral("no connection");
  service = std::make_shared<DaemonFileService>(client);
}

FileDaemonRig::~FileDaemonRig() { client->dispose(); }

}  // namespace wendrake::bench
