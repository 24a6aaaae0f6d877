// The download queue's transfer of one file with other tasks in its map, against
// downloadResume of the same file on a dedicated connection alone, in one loop, to
// the tmux daemon on loopback. Both connect a dedicated client per run and write the
// same bytes into the same folder. "ratio" must stay at most 1.1 and must not grow
// from 10 to 1000 tasks in the map: a progress step replaces one task's record, and
// the queue is never stored on progress.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "echo_client_stack.h"
#include "paired_ratio.h"

#include "app/providers/download_manager_provider.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/files/daemon_file_service.h"
#include "app/services/uploads/daemon_upload_file_service.h"
#include "runtime/async/spawn.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "tests/peers/tmux_test_daemon.h"

namespace wendrake {
namespace {

using bench::pairedLoop;

constexpr int kQueueWaitMs = 300000;

void writeQueuePattern(const QString& path, qint64 size) {
  QFile f(path);
  f.open(QIODevice::WriteOnly | QIODevice::Truncate);
  QByteArray block(1 << 20, Qt::Uninitialized);
  for (int i = 0; i < block.size(); ++i) block[i] = char((i * 131) ^ (i >> 7));
  for (qint64 left = size; left > 0; left -= block.size()) f.write(block.constData(), std::min<qint64>(left, block.size()));
}

struct QueueRig {
  QTemporaryDir dir;
  peers::TmuxTestDaemon daemon{peers::TmuxTestDaemonOptions{.daemonId = QStringLiteral("tmux-downloads")}};
  std::unique_ptr<PreferenceStore> prefs =
      std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
  QString error;

  QueueRig() {
    QString why;
    if (!daemon.start(&why) || daemon.listen() == 0) {
      error = QStringLiteral("tmux daemon: ") + why;
      return;
    }
    daemon.serveFilesFrom(dir.path());
    daemon.setTokenCheck([](const QString&) { return true; });
  }

  std::shared_ptr<DaemonUploadFileServiceHandle> connection(const QString& id) {
    DaemonUploadConnector connector = [url = daemon.url() + "/ws"](DaemonClient& client, QString,
                                                                  std::function<bool()>) -> QCoro::Task<bool> {
      auto connecting = client.connectViaDirectWebSocket(QStringLiteral("cap"), url, Millis(5000), {}, DaemonIdentity::verified);
      co_return co_await std::move(connecting);
    };
    return std::make_shared<DaemonUploadFileServiceHandle>(id, connector);
  }

  // A queue holding `others` finished tasks, restored as the application would.
  std::unique_ptr<DownloadManagerNotifier> queue(int others) {
    QList<DownloadTask> stored;
    for (int i = 0; i < others; ++i) {
      DownloadTask t;
      t.id = QStringLiteral("m1_/srv/old-%1_1").arg(i);
      t.filename = QStringLiteral("old-%1").arg(i);
      t.state = DownloadTaskState::completed;
      t.progress = 1.0;
      t.localPath = dir.path() + QStringLiteral("/old-%1").arg(i);
      t.enqueuedAt = LocalMicros::now();
      t.fileSource = {QStringLiteral("m1"), QStringLiteral("/srv/old-%1").arg(i)};
      stored.push_back(t);
    }
    (void)prefs->setString(DownloadManagerNotifier::kStoreKey, QString::fromUtf8(downloadTasksToJsonText(stored)));
    DownloadManagerDeps deps;
    deps.createConnection = [this](const QString& id) { return connection(id); };
    deps.downloadsFolder = [this] {
      QDir().mkpath(dir.path() + "/downloads");
      return dir.path() + "/downloads";
    };
    deps.preferences = prefs.get();
    auto q = std::make_unique<DownloadManagerNotifier>(std::move(deps));
    pumpUntil([&] { return q->restored(); }, kQueueWaitMs);
    return q;
  }
};

void BM_DownloadQueueTransfer(benchmark::State& state) {
  QueueRig rig;
  if (!rig.error.isEmpty()) {
    state.SkipWithError(qPrintable(rig.error));
    return;
  }
  const int others = static_cast<int>(state.range(0));
  const qint64 size = state.range(1) << 20;
  const QString remote = rig.dir.path() + "/remote.bin";
  writeQueuePattern(remote, size);
  std::unique_ptr<DownloadManagerNotifier> queue = rig.queue(others);
  bool ok = true;
  QString lastId;
  pairedLoop(
      state,
      [&] {
        queue->enqueueFiles(QStringLiteral("m1"), {DownloadFileRequest{QStringLiteral("remote.bin"), remote, size}});
        const QList<DownloadTask> all = queue->state().tasks.values();
        lastId = all.back().id;
        ok = pumpUntil(
                 [&] {
                   const DownloadTask* t = queue->state().tasks.find(lastId);
                   return t && (t->state == DownloadTaskState::completed || t->state == DownloadTaskState::failed) &&
                          queue->transfersInFlight() == 0;
                 },
                 kQueueWaitMs) &&
             queue->state().tasks.find(lastId)->state == DownloadTaskState::completed && ok;
      },
      [&] {
        auto handle = rig.connection(QStringLiteral("m1"));
        std::optional<bool> done;
        spawn([](std::shared_ptr<DaemonFileService> s, QString remote, QString local,
                 std::optional<bool>& done) -> QCoro::Task<void> {
          auto call = s->downloadResume(remote, local, [](qint64, qint64) {}, [] { return false; });
          const DaemonResult<void> r = co_await std::move(call);
          done = r.ok();
        }(handle->service(), remote, rig.dir.path() + "/downloads/.baseline.part", done), "bench.download_alone");
        ok = pumpUntil([&] { return done.has_value(); }, kQueueWaitMs) && *done && ok;
        handle->dispose();
      },
      1,
      [&] {
        if (const DownloadTask* t = queue->state().tasks.find(lastId)) {
          if (t->localPath) QFile::remove(*t->localPath);
        }
        queue->remove(lastId);
        QFile::remove(rig.dir.path() + "/downloads/.baseline.part");
      });
  if (!ok) state.SkipWithError("a transfer failed");
  state.counters["tasks"] = others;
}

BENCHMARK(BM_DownloadQueueTransfer)
    ->Args({10, 256})
    ->Args({100, 256})
    ->Args({1000, 256})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

}  // namespace
}  // namespace wendrake
