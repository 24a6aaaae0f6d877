#pragma once
// A tmux-backed test daemon serving files from a temporary folder, with one client
// connected to it directly and a file service over that client: what the file
// benchmarks run their transfers against.

#include <memory>

#include <QString>
#include <QTemporaryDir>

#include "tests/peers/tmux_test_daemon.h"

namespace wendrake {

class DaemonClient;
class DaemonFileService;

namespace bench {

struct FileDaemonRig {
  // `daemonId` names the daemon, `connectionId` the client's connection; the connect
  // is given up after `waitMs`.
  FileDaemonRig(const QString& daemonId, const QString& connectionId, int waitMs);
  ~FileDaemonRig();

  QTemporaryDir dir;
  peers::TmuxTestDaemon daemon;
  std::shared_ptr<DaemonClient> client;
  std::shared_ptr<DaemonFileService> service;
  QString error;  // empty once connected
};

}  // namespace bench
}  // namespace wendrake
