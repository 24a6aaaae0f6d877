// Resumable upload and download over a dedicated client to the tmux daemon on
// loopback, against a bare loopback copy of the same bytes in the same loop: a plain
// TCP socket pair whose receiver writes 512 KiB at a time into a file in the same
// folder (and the other way for downloads). "ratio" is the client's time over the
// bare copy's; "process_peak_mib" the process's peak heap above its start, which
// must not grow with the size. The daemon runs in this process, so that peak holds
// its buffers too: BM_TransferClientPeak measures the client alone, the daemon in a
// child process. BM_UploadRunBatch sends a batch through the upload sheet's run
// (progress, journal payloads, activity events, free names) against the resumable
// upload alone of the same files to the same daemon: one 64 MiB file (arg 0) and 64
// files of 1 MiB (arg 1); its ratio must stay at most 1.2 and not grow with the
// count. BM_UploadChunkSizes reports the chunk sizes the upload settles
// on at 0, 20 and 100 ms of injected answer delay.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "echo_client_stack.h"
#include "file_daemon_rig.h"
#include "paired_ratio.h"
#include "peak_memory.h"

#include "app/services/daemon/daemon_client.h"
#include "app/services/files/byte_source.h"
#include "app/services/files/daemon_file_service.h"
#include "app/services/files/upload_paths.h"
#include "app/services/uploads/upload_run.h"
#include "runtime/json/json.h"
#include "runtime/async/spawn.h"
#include "tests/peers/test_daemon_files.h"
#include "tests/peers/tmux_test_daemon.h"

namespace wendrake {
namespace {

using bench::pairedLoop;
using bench::peakMemorySinceReset;
using bench::resetPeakMemory;

constexpr int kWaitMs = 120000;
constexpr qint64 kCopySlice = 512 * 1024;

void writePattern(const QString& path, qint64 size) {
  QFile f(path);
  f.open(QIODevice::WriteOnly | QIODevice::Truncate);
  QByteArray block(1 << 20, Qt::Uninitialized);
  for (int i = 0; i < block.size(); ++i) block[i] = char((i * 131) ^ (i >> 7));
  for (qint64 left = size; left > 0; left -= block.size()) f.write(block.constData(), std::min<qint64>(left, block.size()));
}

// Sends the file over a loopback TCP pair; the receiver writes it in 512 KiB slices.
bool bareCopy(const QString& from, const QString& to) {
  QTcpServer server;
  if (!server.listen(QHostAddress::LocalHost)) return false;
  QTcpSocket sender;
  sender.connectToHost(QHostAddress::LocalHost, server.serverPort());
  if (!pumpUntil([&] { return server.hasPendingConnections(); }, kWaitMs)) return false;
  QTcpSocket* receiver = server.nextPendingConnection();
  QFile in(from);
  QFile out(to);
  if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  const qint64 total = in.size();
  qint64 received = 0;
  // One slice filled straight from the socket and written when full (or at the end);
  // moving what is left to the front after each slice would copy the buffered bytes
  // again and again whenever the sender runs ahead.
  QByteArray slice(kCopySlice, Qt::Uninitialized);
  qint64 filled = 0;
  QObject::connect(receiver, &QTcpSocket::readyRead, [&] {
    for (;;) {
      const qint64 n = receiver->read(slice.data() + filled, std::min(kCopySlice, total - received) - filled);
      if (n <= 0) break;
      filled += n;
      if (filled == std::min(kCopySlice, total - received)) {
        out.write(slice.constData(), filled);
        received += filled;
        filled = 0;
        if (received == total) break;
      }
    }
  });
  QObject::connect(&sender, &QTcpSocket::bytesWritten, [&] {
    if (sender.bytesToWrite() < kCopySlice && !in.atEnd()) sender.write(in.read(kCopySlice));
  });
  sender.write(in.read(kCopySlice));
  const bool ok = pumpUntil([&] { return received >= total; }, kWaitMs);
  out.close();
  return ok;
}

using Pump = bool (*)(const std::function<bool()>&, int);

bool upload(const std::shared_ptr<DaemonFileService>& service, const QString& from, const QString& target, qint64 size,
            Pump pump = pumpUntil) {
  std::optional<bool> ok;
  spawn([](std::shared_ptr<DaemonFileService> s, QString from, QString target, qint64 size,
           std::optional<bool>& ok) -> QCoro::Task<void> {
    auto call2 = s->uploadResumable(
        target, {}, [from](qint64 offset) { return ByteSource::fromLocalFile(from, offset); }, [] { return false; },
        uploadTempPath(target), size);
    const DaemonResult<void> r = co_await std::move(call2);
    ok = r.ok();
  }(service, from, target, size, ok), "bench.upload");
  return pump([&] { return ok.has_value(); }, kWaitMs) && *ok;
}

bool download(const std::shared_ptr<DaemonFileService>& service, const QString& remote, const QString& local,
              Pump pump = pumpUntil) {
  QFile::remove(local);
  std::optional<bool> ok;
  spawn([](std::shared_ptr<DaemonFileService> s, QString remote, QString local, std::optional<bool>& ok) -> QCoro::Task<void> {
    auto call3 = s->downloadResume(remote, local, {}, [] { return false; });
    const DaemonResult<void> r = co_await std::move(call3);
    ok = r.ok();
  }(service, remote, local, ok), "bench.download");
  return pump([&] { return ok.has_value(); }, kWaitMs) && *ok;
}

// The daemon in this process, its records keeping the lengths of the file bytes only
// (a real daemon keeps none): the times include its work, the peak its buffers.
struct Rig : bench::FileDaemonRig {
  Rig() : FileDaemonRig(QStringLiteral("tmux-files"), QStringLiteral("bench:file-upload:1"), kWaitMs, false) {}
  bool upload(const QString& from, const QString& target, qint64 size) { return wendrake::upload(service, from, target, size); }
  bool download(const QString& remote, const QString& local) { return wendrake::download(service, remote, local); }
};

// Times `transfer` (the client) against `bare` in one loop, with the client's peak heap.
template <class Transfer, class Bare, class Between>
void runTransfers(benchmark::State& state, Transfer&& transfer, Bare&& bare, Between&& between) {
  std::int64_t peak = 0;
  // One untimed round of each first: the first transfer of a run pays for warming the
  // page cache and the heap (several times a later one at 16 MiB), and whichever side
  // ran first would carry it.
  bool ok = bare() && transfer();
  between();
  pairedLoop(
      state,
      [&] {
        resetPeakMemory();
        ok = transfer() && ok;
        peak = std::max(peak, peakMemorySinceReset());
      },
      [&] { ok = bare() && ok; }, 1, between);
  if (!ok) state.SkipWithError("a transfer failed");
  state.counters["process_peak_mib"] = double(peak) / (1 << 20);
  state.counters["mib"] = double(state.range(0));
}

void BM_UploadResumable(benchmark::State& state) {
  Rig rig;
  if (!rig.error.isEmpty()) {
    state.SkipWithError(qPrintable(rig.error));
    return;
  }
  const qint64 size = state.range(0) << 20;
  const QString dir = rig.dir.path();
  writePattern(dir + "/source.bin", size);
  runTransfers(
      state, [&] { return rig.upload(dir + "/source.bin", dir + "/up.bin", size); },
      [&] { return bareCopy(dir + "/source.bin", dir + "/bare.bin"); },
      [&] {
        QFile::remove(dir + "/up.bin");
        QFile::remove(dir + "/bare.bin");
      });
}

void BM_DownloadResume(benchmark::State& state) {
  Rig rig;
  if (!rig.error.isEmpty()) {
    state.SkipWithError(qPrintable(rig.error));
    return;
  }
  const QString dir = rig.dir.path();
  writePattern(dir + "/remote.bin", state.range(0) << 20);
  runTransfers(
      state, [&] { return rig.download(dir + "/remote.bin", dir + "/local/down.bin"); },
      [&] { return bareCopy(dir + "/remote.bin", dir + "/bare.bin"); }, [&] { QFile::remove(dir + "/bare.bin"); });
}

void BM_UploadChunkSizes(benchmark::State& state) {
  Rig rig;
  if (!rig.error.isEmpty()) {
    state.SkipWithError(qPrintable(rig.error));
    return;
  }
  const QString source = rig.dir.path() + "/source.bin";
  writePattern(source, 8 << 20);
  peers::DaemonFileServer& files = *rig.daemon.fileServer();
  files.faults().answerDelay = Millis(state.range(0));
  for (auto _ : state) {
    const std::size_t before = files.requestsOfType("FileWrite").size();
    rig.upload(source, rig.dir.path() + "/paced.bin", 8 << 20);
    const auto writes = files.requestsOfType("FileWrite");
    QStringList sizes;
    for (std::size_t i = before; i < writes.size() && sizes.size() < 8; ++i) sizes << QString::number(writes[i].length / 1024);
    state.SetLabel(qPrintable(QStringLiteral("KiB: ") + sizes.join(u' ')));
    state.counters["last_kib"] = writes.empty() ? 0 : double(writes.back().length) / 1024;
    QFile::remove(rig.dir.path() + "/paced.bin");
  }
}

// The run of one batch of initial files, its sheet shown, reporting as the terminal
// screen's journal binding does (a payload map per progress report).
bool runBatch(Rig& rig, const QList<UploadSheetSeedFile>& seeds, const QString& destination, int& reports) {
  UploadSheetArgs a;
  a.connectionId = QStringLiteral("bench");
  a.paneKey = QStringLiteral("bench:main:%1");
  a.destination = destination;
  a.operationId = QStringLiteral("op-bench");
  a.initialFiles = seeds;
  auto payloads = std::make_shared<Json>(Json::object());
  auto confirmed = std::make_shared<bool>(false);
  a.progress = [payloads, &reports](const QString&, const UploadSheetProgress& p) {
    Json entries{{"uploadedBytes", p.uploadedBytes},
                 {"totalBytes", p.totalBytes},
                 {"uploadedCount", p.uploadedCount},
                 {"totalCount", p.totalCount}};
    if (p.activeFileName) entries["activeFileName"] = p.activeFileName->toStdString();
    payloads->update(entries);
    ++reports;
  };
  a.uploadedFiles = [payloads](const QString&, const QList<UploadSheetCompletedFile>& files) {
    Json list = Json::array();
    for (const UploadSheetCompletedFile& f : files) list.push_back(f.toJson());
    (*payloads)["uploadedFiles"] = list;
  };
  a.confirmed = [confirmed](const QString&) { *confirmed = true; };
  a.isCancelled = [](const QString&) { return false; };
  UploadRunDeps deps;
  deps.files = rig.service;
  deps.diagnostics = [](const QString&, const Json&) {};
  std::shared_ptr<UploadRun> run = UploadRun::create(std::move(a), std::move(deps));
  run->attachView([] {}, [run = std::weak_ptr<UploadRun>(run)] {
    if (auto r = run.lock()) r->viewClosed();
  }, nullptr);
  bool ended = false;
  spawn([](std::shared_ptr<UploadRun> r, bool& ended) -> QCoro::Task<void> {
    auto init = r->init();
    co_await std::move(init);
    ended = true;
  }(run, ended), "bench.upload_run_init");
  const bool ok = pumpUntil([&] { return ended && *confirmed && !run->state().running; }, kWaitMs);
  return ok;
}

void BM_UploadRunBatch(benchmark::State& state) {
  Rig rig;
  if (!rig.error.isEmpty()) {
    state.SkipWithError(qPrintable(rig.error));
    return;
  }
  const int count = state.range(0) == 0 ? 1 : 64;
  const qint64 size = (64LL << 20) / count;
  const QString dir = rig.dir.path();
  QDir().mkpath(dir + "/local");
  QDir().mkpath(dir + "/run");
  QDir().mkpath(dir + "/alone");
  QList<UploadSheetSeedFile> seeds;
  for (int i = 0; i < count; ++i) {
    const QString path = dir + "/local/f" + QString::number(i) + ".bin";
    writePattern(path, size);
    seeds << UploadSheetSeedFile{QStringLiteral("f%1.bin").arg(i), size, path};
  }
  int reports = 0;
  bool ok = true;
  pairedLoop(
      state, [&] { ok = runBatch(rig, seeds, dir + "/run", reports) && ok; },
      [&] {
        for (const UploadSheetSeedFile& f : seeds) ok = rig.upload(f.path, dir + "/alone/" + f.name, f.size) && ok;
      },
      1,
      [&] {
        QDir(dir + "/run").removeRecursively();
        QDir(dir + "/alone").removeRecursively();
        QDir().mkpath(dir + "/run");
        QDir().mkpath(dir + "/alone");
      });
  if (!ok) state.SkipWithError("an upload failed");
  state.counters["files"] = count;
  state.counters["reports_per_batch"] = double(reports) / double(std::max<std::int64_t>(1, state.iterations()));
}

// The client's own peak heap above its start, the daemon in a child process: an
// upload (arg 0) or a download (arg 1) of the given MiB.
void BM_TransferClientPeak(benchmark::State& state) {
  bench::ChildFileDaemonRig rig(QStringLiteral("tmux-files"), QStringLiteral("bench:file-peak:1"), kWaitMs);
  if (!rig.error.isEmpty()) {
    state.SkipWithError(qPrintable(rig.error));
    return;
  }
  const bool uploading = state.range(0) == 0;
  const qint64 size = state.range(1) << 20;
  const QString dir = rig.dir.path();
  writePattern(dir + "/source.bin", size);
  std::int64_t peak = 0;
  bool ok = true;
  for (auto _ : state) {
    resetPeakMemory();
    ok = (uploading ? upload(rig.service, dir + "/source.bin", dir + "/up.bin", size, bench::waitUntil)
                    : download(rig.service, dir + "/source.bin", dir + "/local/down.bin", bench::waitUntil)) &&
         ok;
    peak = std::max(peak, peakMemorySinceReset());
    QFile::remove(dir + "/up.bin");
  }
  if (!ok) state.SkipWithError("a transfer failed");
  state.counters["client_peak_mib"] = double(peak) / (1 << 20);
  state.counters["mib"] = double(state.range(1));
}

BENCHMARK(BM_UploadRunBatch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UploadResumable)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DownloadResume)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TransferClientPeak)
    ->ArgsProduct({{0, 1}, {16, 64, 256}})
    ->ArgNames({"download", "mib"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_UploadChunkSizes)->Arg(0)->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace wendrake
