// fileSmokeDirect's round trip on a connection of its own to the test daemon on
// loopback, against the same work on a bare DaemonClient in the same loop: connect,
// the payload in 64 KiB writes at increasing offsets, the file read back in 256 KiB
// reads, disconnect. 1 MiB and 16 MiB; "ratio" is the command's time over the bare
// client's, at most 1.5 and not growing from 1 MiB to 16 MiB.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include "echo_client_stack.h"
#include "paired_ratio.h"

#include "app/services/daemon/daemon_client.h"
#include "app/providers/device_control_holders.h"
#include "app/services/device_control/device_command_runner.h"
#include "app/services/device_control/device_command_runner_access.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/provider_container.h"
#include "tests/peers/test_daemon.h"
#include "tests/peers/test_daemon_files.h"

namespace wendrake {
namespace {

constexpr int kRoundTripWaitMs = 120000;
constexpr qint64 kSlice = 65536;
constexpr qint64 kReadSlice = 262144;
const QString kBenchToken = QStringLiteral("bench-token");

// Failures clear `ok` rather than return early, so a round trip that breaks midway skips the
// remaining transfers but still disconnects and disposes its client.
QCoro::Task<bool> bareRoundTrip(QString url, QString path, QByteArray payload) {
  auto client = std::make_shared<DaemonClient>();
  auto connecting = client->connectViaDirectWebSocket(kBenchToken, url, Millis(8000), {}, DaemonIdentity::verified);
  bool ok = co_await std::move(connecting);
  for (qint64 at = 0; ok && at < payload.size(); at += kSlice) {
    // The slice borrows the payload's bytes without copying them; `payload` is a by-value
    // parameter, so it stays in the coroutine frame across the wait below. The last slice may be
    // shorter than 64 KiB.
    const QByteArray slice = QByteArray::fromRawData(payload.constData() + at, std::min(kSlice, payload.size() - at));
    auto writing = client->fileWrite(path, slice, at);
    const DaemonResult<DaemonFileWriteResult> written = co_await std::move(writing);
    ok = written.ok() && written.value().bytesWritten == slice.size();
  }
  QByteArray back;
  // The size received so far is also the next offset, so a short read simply continues from where
  // it ended. An empty answer counts as a failure, since it would leave the offset unchanged and
  // the loop endless.
  while (ok && back.size() < payload.size()) {
    auto reading = client->fileRead(path, kReadSlice, back.size());
    const DaemonResult<DaemonFileReadResult> read = co_await std::move(reading);
    ok = read.ok() && !read.value().bytes.isEmpty();
    if (ok) back += read.value().bytes;
  }
  ok = ok && back == payload;
  auto closing = client->disconnect();
  co_await std::move(closing);
  client->dispose();
  co_return ok;
}

void BM_FileSmokeDirect(benchmark::State& state) {
  const qint64 size = state.range(0);
  // Declared before the daemon, so the served folder is removed only after the daemon is gone.
  QTemporaryDir root;
  peers::TestDaemon daemon;
  if (!root.isValid() || daemon.listen() == 0) {
    state.SkipWithError("no daemon");
    return;
  }
  daemon.serveFilesFrom(root.path());
  ProviderContainer container;
  DeviceCommandRunner runner(deviceControlHolders(container), DeviceControlUiPort{}, QStringLiteral("bench"), 0);
  QByteArray payload(size, Qt::Uninitialized);
  for (qint64 i = 0; i < size; ++i) payload[i] = static_cast<char>((i * 17 + 11) % 256);
  // Part of both sides' file names and advanced between rounds, so a round doesn't write over the
  // files of an earlier one.
  int round = 0;
  bool failed = false;
  bench::pairedLoop(
      state,
      [&] {
        Json args{{"command", "fileSmokeDirect"}, {"token", kBenchToken.toStdString()}, {"host", "127.0.0.1"},
                  {"port", daemon.port()}, {"path", QStringLiteral("cmd-%1").arg(round).toStdString()}, {"bytes", size}};
        // Shared with the spawned coroutine, which still has a valid place to put a late answer if
        // the wait below times out and this lambda returns.
        auto answer = std::make_shared<std::optional<Json>>();
        spawn([](QCoro::Task<Json> t, std::shared_ptr<std::optional<Json>> out) -> QCoro::Task<void> {
          out->emplace(co_await std::move(t));
        }(DeviceCommandRunnerAccess::handleCommand(runner, std::move(args)), answer),
              "bench file smoke");
        // The answer is dereferenced only once the pump has succeeded; a timeout short-circuits to
        // a failure.
        failed |= !pumpUntil([&] { return answer->has_value(); }, kRoundTripWaitMs) || (**answer)["ok"] != true;
      },
      [&] {
        auto done = std::make_shared<std::optional<bool>>();
        spawn([](QCoro::Task<bool> t, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<void> {
          out->emplace(co_await std::move(t));
        }(bareRoundTrip(daemon.url() + QStringLiteral("/"), QStringLiteral("bare-%1.bin").arg(round), payload), done),
              "bench bare round trip");
        failed |= !pumpUntil([&] { return done->has_value(); }, kRoundTripWaitMs) || !**done;
      },
      1, [&] { ++round; });
  if (failed) state.SkipWithError("a round trip failed");
}

// A bare round trip of 1 MiB takes 16 writes and at least 4 reads, one of 16 MiB takes 256 and at
// least 64.
BENCHMARK(BM_FileSmokeDirect)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond)->Iterations(6)->UseRealTime();

}  // namespace
}  // namespace wendrake
