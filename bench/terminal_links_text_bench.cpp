// The links text of one frame with a 10,000-line history (history, "\n", the 200 x 60
// screen, and the screen's links moved below the history), as a frame hands it over:
// a new history object each frame (one line scrolled on), through the screen's links
// text, against a plain copy of the history and the text in the same loop ("ratio";
// target under 4).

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

void BM_LinksTextOfFrame(benchmark::State& state) {
  const LinksFrame& f = linksFrame();
  // Two histories a line apart, each frame's a new object.
  const QString next = f.history.mid(f.history.indexOf(u'\n') + 1) + QStringLiteral("\n10000 build step output line");
  const std::optional<QList<TerminalLinkCandidate>> links = f.links;
  TerminalLinksText text([] { return true; });
  int frame = 0;
  std::optional<QString> history;
  bench::pairedLoop(
      state,
      [&] {
        text.setNow(f.text, links, history);
        benchmark::DoNotOptimize(text.published());
      },
      [&] {
        QString historyCopy(f.history.constData(), f.history.size());
        QString copy(f.text.constData(), f.text.size());
        benchmark::DoNotOptimize(historyCopy.data());
        benchmark::DoNotOptimize(copy.data());
      },
      1,
      [&] {
        const QString& from = ++frame % 2 ? next : f.history;
        history = QString(from.constData(), from.size());
      });
}

BENCHMARK(BM_LinksTextOfFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace wendrake
