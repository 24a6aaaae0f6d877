#pragma once
// A tmux-backed test daemon serving files from a temporary folder, with one client
// connected to it directly and a file service over that client: what the file
// benchmarks run their transfers against.

#include <functional>
#include <memory>

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include "tests/peers/tmux_test_daemon.h"

namespace wendrake {

class DaemonClient;
class DaemonFileService;

namespace bench {

struct FileDaemonRig {
  // `daemonId` names the daemon, `connectionId` the client's connection; the connect
  // is given up after `waitMs`. `recordFileData` as in TmuxTestDaemonOptions.
  FileDaemonRig(const QString& daemonId, const QString& connectionId, int waitMs, bool recordFileData = true);
  ~FileDaemonRig();

  QTemporaryDir dir;
  peers::TmuxTestDaemon daemon;
  std::shared_ptr<DaemonClient> client;
  std::shared_ptr<DaemonFileService> service;
  QString error;  // empty once connected
};

// The same daemon in a child process (this program run with kFileDaemonChildFlag)
// serving a folder both processes see, so what the client holds is measured without
// the daemon's own buffers and records.
struct ChildFileDaemonRig {
  ChildFileDaemonRig(const QString& daemonId, const QString& connectionId, int waitMs);
  ~ChildFileDaemonRig();

  QTemporaryDir dir;
  QProcess child;
  std::shared_ptr<DaemonClient> client;
  std::shared_ptr<DaemonFileService> service;
  QString error;  // empty once connected
};

// As pumpUntil, but waiting in the event loop's poll between events instead of
// spinning, so a daemon in a child process is not starved of a core.
bool waitUntil(const std::function<bool()>& done, int timeoutMs);

inline constexpr const char* kFileDaemonChildFlag = "--file-daemon-child";
// The child's whole life: serves `root` until its standard input closes.
int runFileDaemonChild(const QString& root, const QString& daemonId);

}  // namespace bench
}  // namespace wendrake
