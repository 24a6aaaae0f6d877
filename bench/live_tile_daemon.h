#pragma once
// Live tile connections for the tile benchmarks: a local test daemon, a direct route
// to it, and the screens a busy shell pane sends.
#include <memory>
#include <vector>

#include <QString>

#include "app/services/daemon/daemon_tile_controller.h"
#include "bench/paired_ratio.h"
#include "app/services/terminal/terminal_content.h"
#include "tests/peers/test_daemon.h"

namespace wendrake {
class FakeClock;
}

namespace wendrake::bench {

class LiveTileDaemon {
 public:
  // False when the daemon cannot listen.
  bool start();
  // The direct route to the daemon, as a tile's route connector.
  DaemonTileRouteConnector connector() const;
  // Waits (up to 5 s of real time) until `controller` has connected and attached.
  static bool waitAttached(const std::shared_ptr<std::optional<bool>>& attached);
  // Connects and attaches a fresh controller to `paneId`, waiting as above; none on failure.
  std::shared_ptr<DaemonTileController> attach(const QString& paneId, int cols, bool hot, int rows);
  // Disposes each controller, moving `clock` on while the connections close.
  static void dispose(std::vector<std::shared_ptr<DaemonTileController>>& controllers, FakeClock& clock);

 private:
  peers::TestDaemon daemon_;
  QString url_;
};

// A 100 x 30 screen of shell output whose last rows change with `frame`.
QString shellBenchScreen(int frame);
// `count` frames of that screen for pane "%1", with their texts in `texts`.
std::vector<TerminalContent> shellBenchFrames(int count, std::vector<QString>& texts);

// Each iteration feeds every frame, at 30 a second of `clock`, to every controller's
// output, against copying the frame's text into one string per controller; each
// frame is one timed pair. Reports the pairs and returns them.
PairedTimes timeFrames(benchmark::State& state, const std::vector<std::shared_ptr<DaemonTileController>>& controllers,
                       const std::vector<TerminalContent>& frames, const std::vector<QString>& texts, FakeClock& clock);

}  // namespace wendrake::bench
