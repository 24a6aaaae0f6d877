// The client's handling of one "Output" frame (decode, usage count, publish of the
// screen) against the bare decode of the same payload: "ratio" is the handling's time
// over the decode's, both timed in the same loop. The screen is 200 x 60 cells, each
// with its own SGR colour.
#include <string>

#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "paired_ratio.h"

#include "app/services/daemon/daemon_client.h"
#include "app/services/daemon/daemon_client_impl.h"
#include "app/services/daemon/daemon_message_decoder.h"
#include "app/services/daemon/daemon_message_encoder.h"
#include "app/services/terminal/terminal_content.h"
#include "runtime/platform/app_folders.h"

namespace wendrake {
namespace {

const QByteArray& outputPayload() {
  static const QByteArray payload = [] {
    std::string screen;
    for (int row = 0; row < 60; ++row) {
      if (row > 0) screen += '\n';
      for (int col = 0; col < 200; ++col) {
        screen += "\x1b[38;5;" + std::to_string((row * 200 + col) % 256) + ";48;5;" + std::to_string(col % 16) + "m";
        screen += static_cast<char>('a' + (col % 26));
      }
      screen += "\x1b[0m";
    }
    return daemon::packMessage(Json{{"type", "Output"}, {"pane_id", "%1"}, {"data", screen}, {"pane_width", 200},
                                    {"pane_height", 60}, {"cursor_x", 3}, {"cursor_y", 59}});
  }();
  return payload;
}

// Each iteration decodes the payload alone and hands it to the client.
void BM_OutputOnFrame(benchmark::State& state) {
  const QByteArray& payload = outputPayload();
  // The client sweeps its cached screens when made: keep it off the user's folders.
  QTemporaryDir root;
  const QString previousRoot = AppFolders::overriddenRoot();
  AppFolders::overrideRoot(root.path());
  {
    DaemonClient client;
    client.setConnectionId(QStringLiteral("c1"));
    DaemonClientImpl& impl = DaemonClientImpl::of(client);
    impl.sinks.recordUsage = [](UsageCategory, qint64, qint64) {};
    impl.sinks.diagnosticsEnabled = [] { return false; };
    impl.firstOutputLogged = true;
    std::int64_t counted = 0;
    impl.sinks.terminalUsage = [&counted](const DaemonTerminalUsage& u) { counted += u.contentBytes; };
    std::optional<TerminalContent> shown;
    Subscription screens = client.outputStream().listen([&shown](const TerminalContent& c) { shown = c; });
    bench::pairedLoop(
        state,
        [&] {
          impl.inbound.onFrame(payload);
          benchmark::DoNotOptimize(shown);
        },
        [&] {
          auto decoded = daemon::decodeInbound(payload);
          benchmark::DoNotOptimize(decoded);
        });
    if (!shown || shown->paneWidth() != 200 || counted == 0) state.SkipWithError("no screen was published");
  }
  AppFolders::overrideRoot(previousRoot);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * payload.size());
}
BENCHMARK(BM_OutputOnFrame);

}  // namespace
}  // namespace wendrake
