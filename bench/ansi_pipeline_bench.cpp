// Screen text through the project's pipeline (UTF-8 bytes to QString to parseLines,
// every row's plain text touched) against libvterm's screen layer fed the same
// bytes, and against a memcpy of them, in the same run. Per screen kind, "vs_vterm"
// is the pipeline's throughput over libvterm's and "vs_memcpy" its time over the
// copy's.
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

enum ScreenKind { sgrHeavy = 0, plainText = 1, wideCombining = 2 };
const char* const kKindNames[] = {"sgr_heavy", "plain", "wide_combining"};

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

// About 1 MB of whole screens of the kind, each row ended by "\n".
const std::vector<std::string>& benchScreens(ScreenKind kind) {
  static std::map<int, std::vector<std::string>> all;
  auto& screens = all[kind];
  if (screens.empty()) {
    std::mt19937 rng(1234 + kind);
    std::size_t total = 0;
    while (total < kTargetBytes) {
      std::string screen;
      for (int r = 0; r < kRows; ++r) screen += benchRow(kind, rng) + "\n";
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

std::map<int, double> gAnsiMemcpyNanos, gAnsiVtermNanos;

template <class Body>
double ansiNanosPerIteration(benchmark::State& state, Body&& body) {
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) body();
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
         double(state.iterations());
}

void BM_Memcpy(benchmark::State& state) {
  const auto kind = ScreenKind(state.range(0));
  const auto& screens = benchScreens(kind);
  std::vector<char> out(bytesOf(screens));
  gAnsiMemcpyNanos[kind] = ansiNanosPerIteration(state, [&] {
    std::size_t at = 0;
    for (const auto& s : screens) {
      std::memcpy(out.data() + at, s.data(), s.size());
      at += s.size();
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  });
  state.SetLabel(kKindNames[kind]);
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(out.size()));
}

void BM_Libvterm(benchmark::State& state) {
  const auto kind = ScreenKind(state.range(0));
  const auto& screens = benchScreens(kind);
  VTerm* vt = vterm_new(kRows, kCols);
  vterm_set_utf8(vt, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  // New-line mode, so that "\n" also returns to the first column and ends a row.
  vterm_input_write(vt, "\x1b[20h", 5);
  gAnsiVtermNanos[kind] = ansiNanosPerIteration(state, [&] {
    for (const auto& s : screens) vterm_input_write(vt, s.data(), s.size());
  });
  vterm_free(vt);
  state.SetLabel(kKindNames[kind]);
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytesOf(screens)));
}

void BM_AnsiPipeline(benchmark::State& state) {
  const auto kind = ScreenKind(state.range(0));
  const auto& screens = benchScreens(kind);
  const AnsiParser parser(0xFFD0D0D0u, 0xFF101010u);
  // The shown screen stays alive until the next one replaces it, as in the view.
  QList<ParsedLine> shown;
  const double nanos = ansiNanosPerIteration(state, [&] {
    std::size_t touched = 0;
    for (const auto& s : screens) {
      const QString text = QString::fromUtf8(s.data(), qsizetype(s.size()));
      QList<ParsedLine> lines = parser.parseLines(text);
      for (const auto& line : lines) touched += std::size_t(line.plainText().size());
      shown = std::move(lines);
    }
    benchmark::DoNotOptimize(touched);
  });
  if (gAnsiVtermNanos.count(kind)) state.counters["vs_vterm"] = gAnsiVtermNanos[kind] / nanos;
  if (gAnsiMemcpyNanos.count(kind)) state.counters["vs_memcpy"] = nanos / gAnsiMemcpyNanos[kind];
  state.SetLabel(kKindNames[kind]);
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytesOf(screens)));
}

void registerAnsiPipeline() {
  for (int kind : {sgrHeavy, plainText, wideCombining}) {
    benchmark::RegisterBenchmark("BM_Memcpy", BM_Memcpy)->Arg(kind)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_Libvterm", BM_Libvterm)->Arg(kind)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_AnsiPipeline", BM_AnsiPipeline)->Arg(kind)->Unit(benchmark::kMicrosecond);
  }
}
const bool gAnsiPipelineRegistered = (registerAnsiPipeline(), true);

}  // namespace
}  // namespace wendrake
