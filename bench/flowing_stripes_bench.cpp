// One frame of N visible working pane rows with moving stripes against painting the
// same N rows still (the stripes drawn at their fixed value), in the same loop. Both
// paint the same rows into the same image; only the stripes' value differs, so the
// ratio is what the motion costs per frame.
#include <vector>

#include <benchmark/benchmark.h>
#include <QImage>
#include <QPainter>

#include "paired_ratio.h"

#include "app/components/flowing_state_layer.h"

namespace wendrake {
namespace {

constexpr int kStripesRowWidth = 420;
constexpr int kStripesRowHeight = 64;

void paintStripedRows(QImage& target, const std::vector<double>& phases, double value) {
  QPainter painter(&target);
  const FlowingStripes look{QColor(230, 230, 230), 0.075, true, 12, false};
  for (std::size_t i = 0; i < phases.size(); ++i) {
    const QRectF row(0, double(i % 12) * kStripesRowHeight, kStripesRowWidth, kStripesRowHeight);
    painter.fillRect(row, QColor(24, 28, 32));
    paintFlowingStripes(painter, row, look, value, phases[i]);
  }
}

void BM_WorkingRowsFrame(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  std::vector<double> phases;
  for (int i = 0; i < rows; ++i) phases.push_back(flowingStatePhase(QStringLiteral("%1|pane %1|%%1").arg(i)));
  QImage target(kStripesRowWidth, 12 * kStripesRowHeight, QImage::Format_ARGB32_Premultiplied);
  double value = 0;
  bench::pairedLoop(
      state,
      [&] {
        value += 16.0 / 2800.0;
        paintStripedRows(target, phases, value - int(value));
      },
      [&] { paintStripedRows(target, phases, kFlowingStateStillValue); });
  state.counters["rows"] = rows;
}

BENCHMARK(BM_WorkingRowsFrame)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace wendrake
