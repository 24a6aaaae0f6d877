#pragma once
// A program of the benchmarks (the client window, an empty window) run as a child
// with a fresh home of its own; this process's event loop runs while it is waited for,
// so the peers it talks to answer.
#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include "bench/event_pump.h"
#include "bench/process_memory.h"

namespace wendrake::bench {

class ClientChild {
 public:
  ClientChild(const QString& program, const QStringList& args) {
    process_.setProcessEnvironment(freshHomeEnvironment(home_.path()));
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.setStandardErrorFile(QProcess::nullDevice());
    process_.start(program, args);
    process_.waitForStarted(5000);
  }
  ~ClientChild() {
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }
  ClientChild(const ClientChild&) = delete;
  ClientChild& operator=(const ClientChild&) = delete;

  bool running() const { return process_.state() == QProcess::Running; }
  qint64 pid() const { return process_.processId(); }
  // The next line the child prints, or empty once it ended or `timeoutMs` passed.
  QString line(int timeoutMs) {
    const bool got = pumpUntil([&] { return process_.canReadLine() || !running(); }, timeoutMs);
    if (!got || !process_.canReadLine()) return {};
    return QString::fromUtf8(process_.readLine()).trimmed();
  }
  // Its resident size once settled (see settledResidentMb), -1 when it did not settle.
  double settledMb(int limitMs) {
    return settledResidentMb(
        process_.processId(), [&] { return running(); }, [](int ms) { (void)pumpUntil([] { return false; }, ms); },
        limitMs);
  }

 private:
  QTemporaryDir home_;
  QProcess process_;
};

// A program built beside the benchmarks.
inline QString besideBenchmarks(const char* name) {
  return QCoreApplication::applicationDirPath() + u'/' + QString::fromLatin1(name);
}

}  // namespace wendrake::bench
