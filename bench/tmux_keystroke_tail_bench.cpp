// Key to byte in the pane, the tail as well as the middle: one pane of the
// tmux-backed test daemon, typed into in turn through the whole client (a key event
// in the terminal view) and by a bare `tmux send-keys`, each key timed until a
// watcher attached to the same pane sees it on the prompt row. Both paths end in the
// same tmux and are seen by the same watcher, so what differs is only the way in.
// Reported: "client_p50_ms" .. "client_p99_ms", "bare_p50_ms" .. "bare_p99_ms" and
// "p99_over_bare" (the target is at most 2).
// (The whole client leaves process-wide state behind, so this runs with the echo
// benchmarks, after the others.)
#include <algorithm>
#include <vector>

#include <benchmark/benchmark.h>

#include "echo_client_stack.h"
#include "paired_ratio.h"

#include "tests/peers/tmux_server.h"

namespace wendrake {
// Its own names: the benchmarks are compiled merged in batches.
namespace keystroke_tail_bench {
namespace {

constexpr int kWaitMs = 5000;
constexpr int kLineLimit = 60;

double percentileMs(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto at = static_cast<std::size_t>(p * double(v.size() - 1) + 0.5);
  return v[std::min(at, v.size() - 1)];
}

void BM_KeystrokeToPaneAgainstSendKeys(benchmark::State& state) {
  TmuxBenchPeers rig;
  if (const QString failed = rig.start(); !failed.isEmpty()) {
    state.SkipWithError(qPrintable(failed));
    return;
  }
  peers::TmuxTestDaemon& daemon = rig.daemon;
  // The watcher holds a capability of its own beside the ones the hub issues.
  const QString watcherToken = QStringLiteral("cap_watch_") + daemon.daemonId();
  daemon.setTokenCheck([&accounts = rig.accounts, watcherToken, id = daemon.daemonId()](const QString& token) {
    return token == watcherToken || accounts.isIssuedDaemonToken(token, id);
  });
  EchoClientStack client;
  if (const QString failed = client.open(rig.target()); !failed.isEmpty()) {
    state.SkipWithError(qPrintable(failed));
    return;
  }
  EchoWatcher watcher;
  watcher.socket.open(QUrl(daemon.url()));
  if (!pumpUntil([&] { return watcher.socket.state() == QAbstractSocket::ConnectedState; }, kWaitMs)) {
    state.SkipWithError("the watcher did not connect");
    return;
  }
  watcher.send(Json{{"type", "Auth"}, {"token", json::toStd(watcherToken)}});
  pumpUntil([&] { return watcher.authenticated; }, kWaitMs);
  watcher.send(Json{{"type", "Attach"}, {"session", "demo"}, {"window", 0}, {"pane", json::toStd(daemon.demoPaneId())},
                    {"attach_generation", 1}, {"hot", true}, {"scrollback_mode", "auto"}});
  if (!pumpUntil([&] { return watcher.promptRow.startsWith(u'$'); }, kWaitMs)) {
    state.SkipWithError("the watcher sees no prompt");
    return;
  }

  const peers::TmuxServer& tmux = daemon.tmux();
  const QString pane = daemon.demoPaneId();
  std::vector<double> viaClient;
  std::vector<double> bare;
  QString typed;
  for (auto _ : state) {
    if (typed.size() >= kLineLimit) {
      state.PauseTiming();
      (void)tmux.run({QStringLiteral("send-keys"), QStringLiteral("-t"), pane, QStringLiteral("C-u")});
      typed.clear();
      pumpUntil([&] { return watcher.promptRow.trimmed() == QLatin1String("$"); }, kWaitMs);
      state.ResumeTiming();
    }
    const auto timeKey = [&](bool throughClient) {
      typed += u'x';
      const QString expected = QStringLiteral("$ ") + typed;
      const auto began = bench::PairClock::now();
      if (throughClient) {
        client.key(Qt::Key_X, QStringLiteral("x"));
      } else {
        (void)tmux.run({QStringLiteral("send-keys"), QStringLiteral("-t"), pane, QStringLiteral("-l"), QStringLiteral("x")});
      }
      if (!pumpUntil([&] { return watcher.promptRow.trimmed() == expected; }, kWaitMs)) return false;
      const double ms = std::chrono::duration<double, std::milli>(bench::PairClock::now() - began).count();
      (throughClient ? viaClient : bare).push_back(ms);
      return true;
    };
    // In alternating order, so neither path always runs just after the other's.
    const bool bareFirst = bare.size() % 2 == 0;
    if (!timeKey(!bareFirst) || !timeKey(bareFirst)) {
      state.SkipWithError(qPrintable(QStringLiteral("no echo; the watcher sees ") + watcher.promptRow));
      return;
    }
  }
  state.counters["client_p50_ms"] = percentileMs(viaClient, 0.50);
  state.counters["client_p95_ms"] = percentileMs(viaClient, 0.95);
  state.counters["client_p99_ms"] = percentileMs(viaClient, 0.99);
  state.counters["bare_p50_ms"] = percentileMs(bare, 0.50);
  state.counters["bare_p95_ms"] = percentileMs(bare, 0.95);
  state.counters["bare_p99_ms"] = percentileMs(bare, 0.99);
  const double bareTail = percentileMs(bare, 0.99);
  state.counters["p99_over_bare"] = bareTail > 0 ? percentileMs(viaClient, 0.99) / bareTail : 0;
}
BENCHMARK(BM_KeystrokeToPaneAgainstSendKeys)->Unit(benchmark::kMillisecond)->Iterations(600);

}  // namespace
}  // namespace keystroke_tail_bench
}  // namespace wendrake
