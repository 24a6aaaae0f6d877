// Keystroke to echo against the tmux-backed test daemon on loopback: the whole
// system's figure, tmux included. Each iteration types one character twice: once
// from a bare WebSocket client (one "Input" frame, then the screen frame that shows
// it) into one daemon, once through the whole client (a key event in the terminal
// view to the echoed character in the screen's view record) into a second daemon
// of its own, so the two never see each other's frames. "ratio" is the client's
// echo time over the bare one's. The daemons run on this thread and block it while
// tmux works, so the figure is mostly tmux; the client's own stretches are in
// typing_echo_bench.cpp.
//
// "client_frames_per_echo" and "bare_frames_per_echo" count the screen frames each
// daemon sent per echo (one capture each), and the label counts what the client
// sent its daemon per echo, by type.
#include <benchmark/benchmark.h>

#include "echo_client_stack.h"
#include "paired_ratio.h"

#include "app/screens/terminal/terminal_screen.h"
#include "app/screens/terminal/terminal_screen_state.h"
#include "tests/peers/daemon_wire.h"
#include "tests/peers/hub_accounts.h"
#include "tests/peers/test_hub.h"
#include "tests/peers/tmux_hub_fleet.h"
#include "tests/peers/tmux_test_daemon.h"

namespace wendrake {
namespace {

constexpr int kEchoWaitMs = 5000;
constexpr int kLineLimit = 60;

// Attached to the daemon's demo pane and showing its prompt; the reason otherwise.
QString openBareClient(EchoWatcher& client, peers::TmuxTestDaemon& daemon) {
  client.socket.open(QUrl(daemon.url()));
  if (!pumpUntil([&] { return client.socket.state() == QAbstractSocket::ConnectedState; }, kEchoWaitMs))
    return QStringLiteral("no connection");
  const QString token = QStringLiteral("cap_bench_") + daemon.daemonId();
  daemon.setTokenCheck([token](const QString& given) { return given == token; });
  client.send(Json{{"type", "Auth"}, {"token", json::toStd(token)}});
  pumpUntil([&] { return client.authenticated; }, kEchoWaitMs);
  client.send(Json{{"type", "Attach"}, {"session", "demo"}, {"window", 0}, {"pane", json::toStd(daemon.demoPaneId())},
                   {"attach_generation", 1}, {"hot", true}, {"scrollback_mode", "auto"}});
  if (!pumpUntil([&] { return client.promptRow.startsWith(u'$'); }, kEchoWaitMs)) return QStringLiteral("no prompt");
  return {};
}

std::size_t screenFramesSent(const peers::TmuxTestDaemon& daemon) {
  std::size_t n = 0;
  for (const auto& frame : daemon.sent()) {
    const QString type = frame.type();
    if (type == QLatin1String("TerminalPatch") || type == QLatin1String("TerminalCheckpoint")) ++n;
  }
  return n;
}

void BM_TmuxEchoThroughClient(benchmark::State& state) {
  peers::TmuxTestDaemon bareDaemon(peers::TmuxTestDaemonOptions{.daemonId = QStringLiteral("tmux-bare")});
  QString why;
  if (!bareDaemon.start(&why) || bareDaemon.listen() == 0) {
    state.SkipWithError(qPrintable(QStringLiteral("tmux daemon: ") + why));
    return;
  }
  EchoWatcher bare;
  if (const QString failed = openBareClient(bare, bareDaemon); !failed.isEmpty()) {
    state.SkipWithError(qPrintable(failed));
    return;
  }

  TmuxBenchPeers rig;
  if (const QString failed = rig.start(); !failed.isEmpty()) {
    state.SkipWithError(qPrintable(failed));
    return;
  }
  const peers::TmuxTestDaemon& daemon = rig.daemon;
  EchoClientStack client;
  if (const QString failed = client.open(rig.target()); !failed.isEmpty()) {
    state.SkipWithError(qPrintable(failed));
    return;
  }

  qint64 seq = 0;
  QString typed;
  bench::PairedTimes times;
  const std::size_t bareFramesBefore = screenFramesSent(bareDaemon);
  const std::size_t clientFramesBefore = screenFramesSent(daemon);
  const std::size_t clientMessagesBefore = daemon.messages().size();
  for (auto _ : state) {
    if (typed.size() >= kLineLimit) {
      state.PauseTiming();
      bare.send(echoBenchInput('\x15', ++seq));  // Ctrl-U empties the line
      client.key(Qt::Key_U, QStringLiteral("\x15"), Qt::ControlModifier);
      typed.clear();
      pumpUntil([&] { return bare.promptRow == QLatin1String("$") && client.promptLine() == QLatin1String("$"); },
                kEchoWaitMs);
      state.ResumeTiming();
    }
    typed += u'x';
    const QString expected = QStringLiteral("$ ") + typed;
    const auto bareEcho = [&] {
      const auto began = bench::PairClock::now();
      bare.send(echoBenchInput('x', ++seq));
      if (!pumpUntil([&] { return bare.promptRow == expected; }, kEchoWaitMs)) return false;
      times.baseline += bench::PairClock::now() - began;
      return true;
    };
    const auto clientEcho = [&] {
      const auto began = bench::PairClock::now();
      client.key(Qt::Key_X, QStringLiteral("x"));
      if (!pumpUntil([&] { return client.promptLine() == expected; }, kEchoWaitMs)) return false;
      times.path += bench::PairClock::now() - began;
      return true;
    };
    // In alternating order, so neither side always runs just after the other's tmux work.
    const bool bareFirst = times.calls % 2 == 0;
    if (!(bareFirst ? bareEcho() : clientEcho())) {
      state.SkipWithError(qPrintable(QStringLiteral("no echo; prompt line is ") + client.promptLine()));
      return;
    }
    if (!(bareFirst ? clientEcho() : bareEcho())) {
      state.SkipWithError(qPrintable(QStringLiteral("no echo; prompt line is ") + client.promptLine()));
      return;
    }
    ++times.calls;
  }
  if (times.calls == 0) return;
  bench::reportPaired(state, times);
  const double echoes = double(times.calls);
  state.counters["echo_ms"] = times.pathNanos() / 1e6;
  state.counters["bare_echo_ms"] = times.baselineNanos() / 1e6;
  state.counters["bare_frames_per_echo"] = double(screenFramesSent(bareDaemon) - bareFramesBefore) / echoes;
  state.counters["client_frames_per_echo"] = double(screenFramesSent(daemon) - clientFramesBefore) / echoes;
  state.counters["snapshots_per_100_echoes"] = echoBenchSnapshotsPer100(
      daemon.messages(), clientMessagesBefore, [](const peers::DaemonMessage&) { return true; }, echoes);
  const QString label = echoBenchMessageCounts(QStringLiteral("client sends per echo"), daemon.messages(),
                                               clientMessagesBefore, [](const peers::DaemonMessage&) { return true; },
                                               echoes);
  state.SetLabel(label.toStdString());
}
BENCHMARK(BM_TmuxEchoThroughClient)->Unit(benchmark::kMillisecond)->Iterations(100);

}  // namespace
}  // namespace wendrake
