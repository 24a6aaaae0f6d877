// The client's memory as the user moves about: the client's root window runs alone in
// a process of its own (wendrake_bench_client_window) over this process's peers,
// signed in with a session the hub issued.
//
// BM_OpenCloseGrowth: five rounds of opening and closing settings (and one of its
// pages), the files tab and the grid, then fifty more; "growth_mb" is the resident
// size the fifty added (the target is at most 1), "per_round_kb" the same per round,
// "heap_growth_kb" what the heap handed out meanwhile and did not get back,
// "widget_growth" the widgets alive, "pixmap_cache_growth_mb" what the toolkit's pixmap
// cache (where the style keeps the pictures it drew) took meanwhile.
//
// BM_PerPaneCost: the home over a hub that pushes one machine of 2,000 panes against
// one of a single pane: "heap_per_pane_kb" and "rss_per_pane_kb" (the target is at
// most 10 KB a pane), "widgets_per_pane", and "machine_known" (1 when both windows
// learned the machine, so the figures are of a fleet the client took in);
// "ui_stall_ms", the longest the window of 2,000 panes went without answering from
// sign-in to a few seconds after it learned them (the target is at most 500).
//
// BM_PaneOpenIdle: the demo pane opened from its row on the home, as a user does, against an
// empty Qt Widgets window in the same run: "pane_mb", "empty_mb" and "over_empty_mb"
// (the target is at most 80); then a minute left alone with the pane open:
// "idle_cpu_percent" of one core (the target is under 0.5), "idle_content_paints"
// and "idle_builds" of the terminal (both must be 0; the cursor's blink draws only
// its cell, counted in "idle_paints").
#include <vector>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "bench/client_child.h"
#include "echo_client_stack.h"
#include "process_memory.h"

#include "tests/peers/hub_tree_fixtures.h"

namespace wendrake {
// Its own names: the benchmarks are compiled merged in batches.
namespace pane_memory_bench {
namespace {

constexpr int kLimitMs = 60000;
constexpr int kWarmUpRounds = 5;
constexpr int kRounds = 50;

QStringList clientArguments(TmuxBenchPeers& rig, int warmUp, int rounds) {
  const EchoClientTarget to = rig.target();
  return {to.hubUrl, to.refreshToken, to.connectionId, QStringLiteral("rounds"), QString::number(warmUp),
          QString::number(rounds)};
}

// The child's settled size within the benchmarks' limit.
class Child : public bench::ClientChild {
 public:
  using ClientChild::ClientChild;
  double settledMb() { return ClientChild::settledMb(kLimitMs); }
};

QString beside(const char* name) { return bench::besideBenchmarks(name); }

// The programs built beside the benchmarks and the peers listening; else the
// benchmark is skipped.
bool prepare(benchmark::State& state, TmuxBenchPeers& rig, const QStringList& programs) {
  for (const QString& program : programs) {
    if (!QFileInfo::exists(program)) {
      state.SkipWithError(qPrintable(program + QStringLiteral(" is not built beside the benchmarks")));
      return false;
    }
  }
  if (const QString failed = rig.start(); !failed.isEmpty()) {
    state.SkipWithError(qPrintable(failed));
    return false;
  }
  return true;
}

void BM_OpenCloseGrowth(benchmark::State& state) {
  const QString program = beside("wendrake_bench_client_window");
  TmuxBenchPeers rig;
  if (!prepare(state, rig, {program})) return;
  for (auto _ : state) {
    Child c(program, clientArguments(rig, kWarmUpRounds, kRounds));
    // "rounds <n> rss_kb <kb> heap_kb <kb> widgets <n> pixmap_cache_mb <mb>", after the
    // warm-up and after all.
    QStringList before;
    QStringList after;
    for (QString line = c.line(kLimitMs * 5); !line.isEmpty() && line != QLatin1String("done"); line = c.line(kLimitMs * 5)) {
      const QStringList parts = line.split(u' ');
      if (parts.size() == 10 && parts[0] == QLatin1String("rounds")) (parts[1].toInt() == kWarmUpRounds ? before : after) = parts;
    }
    if (before.isEmpty() || after.isEmpty()) {
      state.SkipWithError("the client window did not get through its rounds");
      return;
    }
    const auto grew = [&](int field) { return after[field].toDouble() - before[field].toDouble(); };
    state.counters["warm_mb"] = before[3].toDouble() / 1024.0;
    state.counters["growth_mb"] = grew(3) / 1024.0;
    state.counters["per_round_kb"] = grew(3) / kRounds;
    state.counters["heap_growth_kb"] = grew(5);
    state.counters["widget_growth"] = grew(7);
    state.counters["pixmap_cache_growth_mb"] = grew(9);
  }
}
BENCHMARK(BM_OpenCloseGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

// The home of a client window over a hub that pushes one machine of `panes` panes (50
// sessions of one window each) in its tree: the child's "home" line, split.
QStringList homeWith(const QString& program, int panes) {
  peers::TestHub hub;
  peers::HubAccounts accounts{hub};
  if (hub.listen() == 0) return {};
  const QString accountId = accounts.addUser(QStringLiteral("bench"), QStringLiteral("pw"));
  const QString node = QStringLiteral("wide");
  accounts.addMachine(accountId, node);
  testing::FixtureMachine machine{.node = node, .nodeIp = QStringLiteral("100.64.0.9"), .hostId = node};
  constexpr int kSessions = 50;
  for (int s = 0; s < kSessions && s < panes; ++s) machine.sessions.append({.name = QStringLiteral("proj-%1").arg(s), .windows = {{.index = 0, .name = QStringLiteral("main")}}});
  for (int p = 0; p < panes; ++p) {
    machine.sessions[p % machine.sessions.size()].windows[0].panes.append(
        {.id = QStringLiteral("%%1").arg(p), .cmd = QStringLiteral("zsh"), .active = p < kSessions, .title = QStringLiteral("pane %1").arg(p)});
  }
  const Json snapshot = testing::hubTreeSnapshotFrame(1, {machine});
  hub.onMessage(QStringLiteral("client_register"),
                [snapshot](const peers::HubWsMessage&) { return std::vector<Json>{peers::TestHub::registerAckMessage(), snapshot}; });
  Child c(program, {hub.wsUrl(), accounts.seedSession(QStringLiteral("bench")), QStringLiteral("account-machine-") + node,
                    QStringLiteral("home"), QStringLiteral("0"), QStringLiteral("0")});
  for (QString line = c.line(kLimitMs); !line.isEmpty(); line = c.line(kLimitMs)) {
    const QStringList parts = line.split(u' ');
    if (parts.size() == 11 && parts[0] == QLatin1String("home")) return parts;
  }
  return {};
}

void BM_PerPaneCost(benchmark::State& state) {
  const QString program = beside("wendrake_bench_client_window");
  if (!QFileInfo::exists(program)) {
    state.SkipWithError("the client window is not built beside the benchmarks");
    return;
  }
  constexpr int kPanes = 2000;
  for (auto _ : state) {
    const QStringList one = homeWith(program, 1);
    const QStringList many = homeWith(program, kPanes);
    if (one.isEmpty() || many.isEmpty()) {
      state.SkipWithError("the client window did not reach its home");
      return;
    }
    const auto perPane = [&](int field) { return (many[field].toDouble() - one[field].toDouble()) / (kPanes - 1); };
    state.counters["one_pane_heap_mb"] = one[4].toDouble() / 1024.0;
    state.counters["heap_per_pane_kb"] = perPane(4);
    state.counters["rss_per_pane_kb"] = perPane(2);
    state.counters["widgets_per_pane"] = perPane(6);
    state.counters["machine_known"] = one[8].toInt() && many[8].toInt();
    state.counters["ui_stall_ms"] = many[10].toDouble();
  }
}
BENCHMARK(BM_PerPaneCost)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PaneOpenIdle(benchmark::State& state) {
  constexpr int kIdleSeconds = 60;
  constexpr int kEmptyRuns = 3;
  const QString program = beside("wendrake_bench_client_window");
  const QString emptyWindow = beside("wendrake_bench_empty_window");
  TmuxBenchPeers rig;
  if (!prepare(state, rig, {program, emptyWindow})) return;
  for (auto _ : state) {
    std::vector<double> empty;
    for (int i = 0; i < kEmptyRuns; ++i) {
      Child e(emptyWindow, {});
      if (const double mb = e.settledMb(); mb > 0) empty.push_back(mb);
    }
    const EchoClientTarget to = rig.target();
    Child c(program, {to.hubUrl, to.refreshToken, to.connectionId, QStringLiteral("pane"),
                      QString::number(kIdleSeconds), to.sessionName});
    if (!c.line(kLimitMs).startsWith(QLatin1String("pane ready"))) {
      state.SkipWithError("the client window did not open the pane");
      return;
    }
    const double paneMb = c.settledMb();
    const QStringList idle = c.line((kIdleSeconds + 30) * 1000).split(u' ');
    if (idle.size() != 11 || idle[0] != QLatin1String("idle")) {
      state.SkipWithError("the client window did not report its idle minute");
      return;
    }
    state.counters["pane_mb"] = paneMb;
    state.counters["empty_mb"] = bench::medianOf(empty);
    state.counters["over_empty_mb"] = paneMb - bench::medianOf(empty);
    state.counters["idle_cpu_percent"] = idle[2].toDouble() / (idle[4].toDouble() * 1000.0) * 100.0;
    state.counters["idle_paints"] = idle[6].toDouble();
    state.counters["idle_content_paints"] = idle[8].toDouble();
    state.counters["idle_builds"] = idle[10].toDouble();
  }
}
BENCHMARK(BM_PaneOpenIdle)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pane_memory_bench
}  // namespace wendrake
