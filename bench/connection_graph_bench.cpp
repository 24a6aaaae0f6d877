// One route graph frame (geometry and painting) of a 4-node graph with race lanes at
// the 60 fps phase against painting the same graph still at phase 0, in the same
// loop and into the same image. Both do the full geometry and paint; only the phase
// differs, so the ratio is what the animation costs per frame, and it must not grow
// with the number of lanes.
#include <benchmark/benchmark.h>
#include <QImage>
#include <QPainter>

#include "paired_ratio.h"

#include "app/components/connection_graph.h"

namespace wendrake {
namespace {

ConnectionGraphData racingGraph(int lanes) {
  ConnectionGraphData d;
  d.phoneStatus = ConnectionGraphStatus::ready;
  d.hubStatus = ConnectionGraphStatus::pending;
  d.machineStatus = ConnectionGraphStatus::pending;
  d.paneStatus = ConnectionGraphStatus::pending;
  d.linkStatus = ConnectionGraphStatus::pending;
  d.route = ConnectionGraphRoute::hubProxy;
  d.phoneLabel = QStringLiteral("Phone");
  d.hubLabel = QStringLiteral("Hub");
  d.machineLabel = QStringLiteral("wss://me@studio.local:7070/ws");
  d.paneLabel = QStringLiteral("Work item");
  d.transportLabel = QStringLiteral("WebSocket");
  d.latencyMs = 42;
  d.showHub = true;
  for (int i = 0; i < lanes; ++i)
    d.raceLanes.push_back({i == 1, i == 0 ? ConnectionGraphRaceState::lost : ConnectionGraphRaceState::racing});
  return d;
}

void BM_RouteGraphFrame(benchmark::State& state) {
  const ConnectionGraphData data = racingGraph(static_cast<int>(state.range(0)));
  const ConnectionGraphTheme theme = ConnectionGraphTheme::forBrightness(true);
  QImage target(420, 192, QImage::Format_ARGB32_Premultiplied);
  const QRectF box(0, 0, 420, 192);
  int frame = 0;
  auto paint = [&](double t) {
    target.fill(Qt::transparent);
    QPainter painter(&target);
    paintConnectionGraph(painter, box, data, t, theme);
  };
  bench::pairedLoop(
      state,
      [&] {
        frame = (frame + 1) % 252;  // 4200 ms at 60 fps
        paint(frame / 252.0);
      },
      [&] { paint(0.0); });
  state.counters["lanes"] = static_cast<double>(state.range(0));
}

BENCHMARK(BM_RouteGraphFrame)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace wendrake
