// Screen text through the project's parser against libvterm on the same bytes, in
// one loop. Every screen is written from ESC[H with CRLF row ends and no line
// feed after its last row, so neither side ever scrolls.
//
// BM_AnsiPipelineVsVtermScreen: UTF-8 to QString, parseLines (which measures the
// cells of every segment as it makes the row) and a read of those cells as the
// view's background pass reads them, against libvterm's screen layer, which stores
// every cell with its pen and width. BM_AnsiParseVsVtermState: UTF-8 to QString and
// parseLines against libvterm's state layer (parser, pen, cursor and each glyph's
// width, no cells). "vs_vterm" is libvterm's time over ours (above 1: we are
// faster), "vs_memcpy" our time over a copy of the bytes.
//
// BM_AnsiParsersTakingTurns: one styled row parsed by two parsers with different
// default colours in turn, against one parser twice; "vs_one_parser" near 1 means
// taking turns costs nothing.
#include <chrono>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <vterm.h>

#include "app/services/terminal/ansi_parser.h"

namespace wendrake {
namespace {

constexpr int kCols = 200;
constexpr int kRows = 60;
constexpr std::size_t kTargetBytes = 1 << 20;

enum ScreenKind { sgrHeavy = 0, plainText = 1, wideCombining = 2, tmuxStyles = 3 };
const char* const kKindNames[] = {"sgr_heavy", "plain", "wide_combining", "tmux_styles"};

// One 200-column row of the kind; `rng` keeps every run the same.
std::string benchRow(ScreenKind kind, std::mt19937& rng) {
  std::string row;
  std::uniform_int_distribution<int> letter('a', 'z'), colour(0, 255), every(2, 5), pick(0, 5);
  int cells = 0;
  while (cells < kCols) {
    if (kind == sgrHeavy) {
      switch (pick(rng)) {
        case 0: row += "\x1b[" + std::to_string(30 + colour(rng) % 8) + "m"; break;
        case 1: row += "\x1b[38;5;" + std::to_string(colour(rng)) + "m"; break;
        case 2:
          row += "\x1b[38;2;" + std::to_string(colour(rng)) + ";" + std::to_string(colour(rng)) + ";" +
                 std::to_string(colour(rng)) + "m";
          break;
        case 3: row += "\x1b[1;7m"; break;
        case 4: row += "\x1b[48;5;" + std::to_string(colour(rng)) + "m"; break;
        default: row += "\x1b[0m"; break;
      }
      for (int n = every(rng); n > 0 && cells < kCols; --n, ++cells) row += char(letter(rng));
    } else if (kind == tmuxStyles) {
      // What tmux writes for vim's spell checking and for underline colours.
      switch (pick(rng)) {
        case 0: row += "\x1b[4:3m\x1b[58;5;" + std::to_string(colour(rng)) + "m"; break;
        case 1: row += "\x1b[0m\x1b[39m\x1b[49m"; break;
        case 2: row += "\x1b[0;4:" + std::to_string(1 + colour(rng) % 5) + "m"; break;
        case 3: row += "\x1b[4m\x1b[58;2;" + std::to_string(colour(rng)) + ";0;" + std::to_string(colour(rng)) + "m"; break;
        case 4: row += "\x1b[38;5;" + std::to_string(colour(rng)) + "m"; break;
        default: row += "\x1b[1m\x1b[36m"; break;
      }
      for (int n = every(rng) * 2; n > 0 && cells < kCols; --n, ++cells) row += char(letter(rng));
    } else if (kind == plainText) {
      row += char(letter(rng));
      ++cells;
    } else {
      if (pick(rng) < 2 && cells + 2 <= kCols) {
        row += "\xe4\xb8\xad";  // U+4E2D, two cells
        cells += 2;
      } else {
        row += char(letter(rng));
        row += "\xcc\x81";  // U+0301 on it
        ++cells;
      }
    }
  }
  return row;
}

// About 1 MB of whole screens of the kind, each from the top left, rows ended by
// CRLF but the last.
const std::vector<std::string>& benchScreens(ScreenKind kind) {
  static std::map<int, std::vector<std::string>> all;
  auto& screens = all[kind];
  if (screens.empty()) {
    std::mt19937 rng(1234 + kind);
    std::size_t total = 0;
    while (total < kTargetBytes) {
      std::string screen = "\x1b[H";
      for (int r = 0; r < kRows; ++r) screen += benchRow(kind, rng) + (r + 1 < kRows ? "\r\n" : "");
      total += screen.size();
      screens.push_back(std::move(screen));
    }
  }
  return screens;
}

std::size_t bytesOf(const std::vector<std::string>& screens) {
  std::size_t n = 0;
  for (const auto& s : screens) n += s.size();
  return n;
}

template <class Body>
double nanosOf(Body&& body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

// The three sides of one comparison in turn, the order swapped every iteration so
// that none always finds the caches the other left.
template <class Ours, class Theirs>
void compareInOneLoop(benchmark::State& state, const std::vector<std::string>& screens, Ours&& ours,
                      Theirs&& theirs) {
  std::vector<char> copy(bytesOf(screens));
  double oursNanos = 0, theirsNanos = 0, copyNanos = 0;
  bool swapped = false;
  for (auto _ : state) {
    const double c = nanosOf([&] {
      std::size_t at = 0;
      for (const auto& s : screens) {
        std::memcpy(copy.data() + at, s.data(), s.size());
        at += s.size();
      }
      benchmark::DoNotOptimize(copy.data());
      benchmark::ClobberMemory();
    });
    double o, t;
    if (swapped) {
      t = nanosOf(theirs);
      o = nanosOf(ours);
    } else {
      o = nanosOf(ours);
      t = nanosOf(theirs);
    }
    swapped = !swapped;
    oursNanos += o;
    theirsNanos += t;
    copyNanos += c;
    state.SetIterationTime(o * 1e-9);
  }
  state.counters["vs_vterm"] = theirsNanos / oursNanos;
  state.counters["vs_memcpy"] = oursNanos / copyNanos;
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytesOf(screens)));
}

struct Vterm {
  VTerm* vt;
  explicit Vterm(bool screen) : vt(vterm_new(kRows, kCols)) {
    vterm_set_utf8(vt, 1);
    if (screen) {
      vterm_screen_reset(vterm_obtain_screen(vt), 1);
    } else {
      vterm_state_reset(vterm_obtain_state(vt), 1);
    }
  }
  ~Vterm() { vterm_free(vt); }
  void write(const std::vector<std::string>& screens) {
    for (const auto& s : screens) vterm_input_write(vt, s.data(), s.size());
  }
};

void BM_AnsiPipelineVsVtermScreen(benchmark::State& state) {
  const auto kind = ScreenKind(state.range(0));
  const auto& screens = benchScreens(kind);
  const AnsiParser parser(0xFFD0D0D0u, 0xFF101010u);
  Vterm vterm(true);
  // The shown screen stays alive until the next one replaces it, as in the view.
  QList<ParsedLine> shown;
  compareInOneLoop(
      state, screens,
      [&] {
        std::size_t cells = 0;
        for (const auto& s : screens) {
          QList<ParsedLine> lines = parser.parseLines(QString::fromUtf8(s.data(), qsizetype(s.size())));
          for (const auto& line : lines) {
            for (qsizetype k = 0; k < line.segments().size(); ++k) cells += std::size_t(line.segmentCells(k));
          }
          shown = std::move(lines);
        }
        benchmark::DoNotOptimize(cells);
      },
      [&] { vterm.write(screens); });
  state.SetLabel(kKindNames[kind]);
}

void BM_AnsiParseVsVtermState(benchmark::State& state) {
  const auto kind = ScreenKind(state.range(0));
  const auto& screens = benchScreens(kind);
  const AnsiParser parser(0xFFD0D0D0u, 0xFF101010u);
  Vterm vterm(false);
  // libvterm reads UTF-8, so both sides start from the bytes.
  QList<ParsedLine> shown;
  compareInOneLoop(
      state, screens,
      [&] {
        for (const auto& s : screens) shown = parser.parseLines(QString::fromUtf8(s.data(), qsizetype(s.size())));
        benchmark::DoNotOptimize(shown.size());
      },
      [&] { vterm.write(screens); });
  state.SetLabel(kKindNames[kind]);
}

void BM_AnsiParsersTakingTurns(benchmark::State& state) {
  const AnsiParser first(0xFFD0D0D0u, 0xFF101010u);
  const AnsiParser second(0xFF00FF00u, 0xFF101010u);
  const QString row = QString::fromUtf8("\x1b[1;31mbuild\x1b[0m \x1b[38;5;244m12:00\x1b[0m \x1b[4:3mmispelt\x1b[0m done");
  constexpr int kRounds = 2000;
  double turnsNanos = 0, oneNanos = 0;
  for (auto _ : state) {
    const double turns = nanosOf([&] {
      for (int i = 0; i < kRounds; ++i) {
        benchmark::DoNotOptimize(first.parseLines(row));
        benchmark::DoNotOptimize(second.parseLines(row));
      }
    });
    const double one = nanosOf([&] {
      for (int i = 0; i < kRounds; ++i) {
        benchmark::DoNotOptimize(first.parseLines(row));
        benchmark::DoNotOptimize(first.parseLines(row));
      }
    });
    turnsNanos += turns;
    oneNanos += one;
    state.SetIterationTime(turns * 1e-9);
  }
  state.counters["vs_one_parser"] = turnsNanos / oneNanos;
}

void registerAnsiPipeline() {
  for (int kind : {sgrHeavy, plainText, wideCombining, tmuxStyles}) {
    benchmark::RegisterBenchmark("BM_AnsiPipelineVsVtermScreen", BM_AnsiPipelineVsVtermScreen)
        ->Arg(kind)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
  }
  for (int kind : {sgrHeavy, plainText, wideCombining, tmuxStyles}) {
    benchmark::RegisterBenchmark("BM_AnsiParseVsVtermState", BM_AnsiParseVsVtermState)
        ->Arg(kind)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::RegisterBenchmark("BM_AnsiParsersTakingTurns", BM_AnsiParsersTakingTurns)
      ->UseManualTime()
      ->Unit(benchmark::kMicrosecond);
}
const bool gAnsiPipelineRegistered = (registerAnsiPipeline(), true);

}  // namespace
}  // namespace wendrake
