// One pass of the chip flow over N chips (some elastic, a pinned group of three)
// against a plain loop placing the same N sizes left to right with wrapping, in the
// same loop. "ratio" is the flow's time over the loop's; "measures" the measure calls
// of one pass, which equal the chip count when no elastic chip is narrowed.
#include <vector>

#include <benchmark/benchmark.h>

#include "paired_ratio.h"

#include "app/components/chip_flow.h"

namespace wendrake {
namespace {

struct FlowBenchChip {
  double width;
  double height;
  bool elastic;
};

std::vector<FlowBenchChip> flowBenchChips(int count) {
  std::vector<FlowBenchChip> chips;
  for (int i = 0; i < count; ++i) {
    const bool elastic = i % 7 == 3;
    chips.push_back({elastic ? 260.0 : 40.0 + (i * 37) % 110, 24.0 + (i % 3) * 2, elastic});
  }
  return chips;
}

void BM_ChipFlowPass(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::vector<FlowBenchChip> chips = flowBenchChips(count);
  std::vector<ChipFlowChild> children;
  for (const FlowBenchChip& c : chips) children.push_back({c.elastic, c.elastic ? 120.0 : 0.0});
  ChipFlowConstraints constraints;
  constraints.maxWidth = 720;
  int measures = 0;
  const ChipFlowMeasure measure = [&](int i, double maxWidth) {
    ++measures;
    return QSizeF(std::min(chips[i].width, maxWidth), chips[i].height);
  };
  int lastMeasures = 0;
  bench::pairedLoop(
      state,
      [&] {
        measures = 0;
        ChipFlowResult result = chipFlowLayout(children, 3, constraints, measure, false);
        benchmark::DoNotOptimize(result);
        lastMeasures = measures;
      },
      [&] {
        // The same sizes, asked for once each, placed left to right.
        std::vector<QPointF> offsets(chips.size());
        double x = 0, y = 0, line = 0;
        for (std::size_t i = 0; i < chips.size(); ++i) {
          const QSizeF s = measure(int(i), constraints.maxWidth);
          if (x > 0 && x + s.width() > constraints.maxWidth) {
            x = 0;
            y += line + kChipFlowRunSpacing;
            line = 0;
          }
          offsets[i] = QPointF(x, y);
          x += s.width() + kChipFlowSpacing;
          line = std::max(line, s.height());
        }
        benchmark::DoNotOptimize(offsets);
      });
  state.counters["measures"] = lastMeasures;
  state.counters["chips"] = count;
}

BENCHMARK(BM_ChipFlowPass)->Arg(15)->Arg(60)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace wendrake
