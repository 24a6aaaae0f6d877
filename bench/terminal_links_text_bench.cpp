// The links text of one frame with a 10,000-line history (history, "\n", the 200 x 60
// screen, and the screen's links moved below the history) against a plain copy of
// the history and the text in the same loop ("ratio"; target under 4).

#include <benchmark/benchmark.h>

#include "paired_ratio.h"

#include "app/screens/terminal/terminal_links_text.h"

namespace wendrake {
namespace {

struct LinksFrame {
  QString history;
  QString text;
  QList<TerminalLinkCandidate> links;
};

const LinksFrame& linksFrame() {
  static const LinksFrame frame = [] {
    LinksFrame f;
    QStringList history;
    for (int i = 0; i < 10000; ++i) history << QStringLiteral("%1 build step output line with some words").arg(i);
    f.history = history.join(u'\n');
    QStringList rows;
    for (int r = 0; r < 60; ++r) {
      rows << QStringLiteral("src/module_%1/file.c:%2: warning at https://example.com/w/%1 ").arg(r).arg(r).leftJustified(200);
      f.links.append(TerminalLinkCandidate{QStringLiteral("https://example.com/w/%1").arg(r), true, false,
                                           {TerminalLinkSegment{r, 30, 55}}});
    }
    f.text = rows.join(u'\n');
    return f;
  }();
  return frame;
}

// Each iteration builds the links text and deep-copies the history and the text.
void BM_LinksTextOfFrame(benchmark::State& state) {
  const LinksFrame& f = linksFrame();
  const std::optional<QString> history = f.history;
  const std::optional<QList<TerminalLinkCandidate>> links = f.links;
  bench::pairedLoop(
      state,
      [&] {
        QString t = terminalLinksTextFor(f.text, history);
        auto c = terminalLinkCandidatesForLinksText(links, history);
        benchmark::DoNotOptimize(t.data());
        benchmark::DoNotOptimize(c);
      },
      [&] {
        QString historyCopy(f.history.constData(), f.history.size());
        QString text(f.text.constData(), f.text.size());
        benchmark::DoNotOptimize(historyCopy.data());
        benchmark::DoNotOptimize(text.data());
      });
}

BENCHMARK(BM_LinksTextOfFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace wendrake
