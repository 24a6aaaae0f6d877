// The pane asset ledger on every polled frame. An unchanged screen against building
// the set of the same asset keys and comparing it with the last one; a frame with one
// new asset, with 60 panes of 100 assets held, against making the state map a copy of
// its own once (what any change of an immutable state costs).
#include <benchmark/benchmark.h>

#include <QList>
#include <QSet>

#include "app/services/adaptive/pane_asset_ledger.h"
#include "app/services/terminal/terminal_link_candidate.h"
#include "bench/paired_ratio.h"
#include "runtime/clock/fake_clock.h"

namespace wendrake {
namespace {

QList<TerminalLinkCandidate> benchFrame(int count, int salt) {
  QList<TerminalLinkCandidate> frame;
  for (int i = 0; i < count; ++i) {
    TerminalLinkCandidate c;
    c.isUrl = i % 5 == 0;
    c.target = c.isUrl ? QStringLiteral("https://example.com/build/%1/log-%2").arg(salt).arg(i)
                       : QStringLiteral("/home/ada/project/src/module_%1/file_%2.cpp:12").arg(salt).arg(i);
    frame.push_back(c);
  }
  return frame;
}

// The keys as any reader of the frame would build them.
QSet<QString> keysOf(const QList<TerminalLinkCandidate>& frame) {
  QSet<QString> keys;
  keys.reserve(frame.size());
  for (const TerminalLinkCandidate& c : frame) {
    const QString kind = c.isUrl ? QStringLiteral("url") : QStringLiteral("path");
    keys.insert(kind + QChar(u'\0') + c.target.trimmed());
  }
  return keys;
}

void BM_PaneAssetsUnchangedFrame(benchmark::State& state) {
  FakeClock clock;
  const int count = static_cast<int>(state.range(0));
  PaneAssetLedger ledger;
  const QString pane = QStringLiteral("c1") + QChar(u'\0') + QStringLiteral("%1");
  const QList<TerminalLinkCandidate> frame = benchFrame(count, 0);
  ledger.recordTerminalLinks(pane, frame);
  const QSet<QString> previous = keysOf(frame);
  bool same = true;
  bench::pairedLoop(
      state, [&] { ledger.recordTerminalLinks(pane, frame); },
      [&] {
        same = keysOf(frame) == previous;
        benchmark::DoNotOptimize(same);
      },
      16);
}
BENCHMARK(BM_PaneAssetsUnchangedFrame)->Arg(0)->Arg(20)->Arg(200);

void BM_PaneAssetsChangedFrame(benchmark::State& state) {
  FakeClock clock;
  PaneAssetLedger ledger;
  auto paneKey = [](int i) { return QStringLiteral("c1") + QChar(u'\0') + QStringLiteral("%%1").arg(i); };
  for (int p = 0; p < PaneAssetLedger::kMaxPanes; ++p) {
    for (int round = 0; round < 5; ++round) {
      clock.advance(Millis(1));
      ledger.recordTerminalLinks(paneKey(p), benchFrame(20, round));
    }
  }
  const QString pane = paneKey(7);
  QList<TerminalLinkCandidate> frame = benchFrame(20, 99);
  int serial = 0;
  // The screen scrolled by one line: one asset joins the 20 on show. Made between the
  // timed calls, as the clock's step is (the ledger's times rise on their own): both
  // sides time only what the frame costs them.
  auto scroll = [&] {
    frame.removeFirst();
    TerminalLinkCandidate c;
    c.target = QStringLiteral("/home/ada/project/new/file_%1.cpp").arg(++serial);
    frame.push_back(c);
    clock.advance(Millis(1));
  };
  scroll();
  PaneAssetLedgerState copy;
  bench::pairedLoop(
      state, [&] { ledger.recordTerminalLinks(pane, frame); },
      [&] {
        copy = ledger.state();
        copy.panes.insert(pane, ledger.state().assetsOf(pane));
        benchmark::DoNotOptimize(copy);
      },
      1, scroll);
}
BENCHMARK(BM_PaneAssetsChangedFrame);

}  // namespace
}  // namespace wendrake
