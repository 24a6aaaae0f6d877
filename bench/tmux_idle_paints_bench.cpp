// A pane left open and untouched for ten seconds, on the real clock, over the test
// peers (the hub's heartbeat and fleet updates keep coming): what its terminal view
// laid out and drew meanwhile. "builds" must be 0; "paints" are the cursor's blinks,
// "content_paints" the paints that drew more than the cursor's cell.
// (The whole client leaves process-wide state behind, so this runs with the echo
// benchmarks, after the others.)
#include <benchmark/benchmark.h>

#include "echo_client_stack.h"

#include "app/screens/terminal/components/ansi_text_view.h"
#include "app/screens/terminal/terminal_screen.h"

namespace wendrake {
// Its own names: the benchmarks are compiled merged in batches.
namespace idle_pane_paints_bench {
namespace {

constexpr int kSettleMs = 3000;
constexpr int kIdleMs = 10000;

void BM_IdlePanePaints(benchmark::State& state) {
  TmuxBenchPeers rig;
  if (const QString failed = rig.start(); !failed.isEmpty()) {
    state.SkipWithError(qPrintable(failed));
    return;
  }
  EchoClientStack client;
  if (const QString failed = client.open(rig.target()); !failed.isEmpty()) {
    state.SkipWithError(qPrintable(failed));
    return;
  }
  auto* view = client.screen().findChild<AnsiTextView*>();
  if (!view) {
    state.SkipWithError("no terminal view");
    return;
  }
  (void)pumpUntil([] { return false; }, kSettleMs);
  AnsiTextViewPaints before;
  AnsiTextViewPaints after;
  for (auto _ : state) {
    before = view->paintCounts();
    (void)pumpUntil([] { return false; }, kIdleMs);
    after = view->paintCounts();
  }
  state.counters["builds"] = after.builds - before.builds;
  state.counters["paints"] = after.paints - before.paints;
  state.counters["content_paints"] = after.contentPaints - before.contentPaints;
}
BENCHMARK(BM_IdlePanePaints)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace idle_pane_paints_bench
}  // namespace wendrake
