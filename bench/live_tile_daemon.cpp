#include "bench/live_tile_daemon.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include "app/services/daemon/daemon_client.h"
#include "runtime/clock/fake_clock.h"

namespace wendrake::bench {

bool LiveTileDaemon::start() {
  if (daemon_.listen() == 0) return false;
  url_ = daemon_.url() + QStringLiteral("/ws");
  return true;
}

DaemonTileRouteConnector LiveTileDaemon::connector() const {
  const QString url = url_;
  return [url](DaemonClient& client, std::function<bool()> isCurrent) -> QCoro::Task<bool> {
    return client.connectViaDirectWebSocket(QStringLiteral("cap-token"), url, Millis(5000), std::move(isCurrent),
                                            DaemonIdentity::verified);
  };
}

bool LiveTileDaemon::waitAttached(const std::shared_ptr<std::optional<bool>>& attached) {
  QElapsedTimer waited;
  waited.start();
  while (!attached->has_value() && waited.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return attached->value_or(false);
}

std::shared_ptr<DaemonTileController> LiveTileDaemon::attach(const QString& paneId, int cols, bool hot, int rows) {
  auto controller = std::make_shared<DaemonTileController>(QStringLiteral("c1"), connector(), std::nullopt, paneId,
                                                           std::nullopt, QStringLiteral("main"), 0);
  auto attached = std::make_shared<std::optional<bool>>();
  [](std::shared_ptr<DaemonTileController> c, std::shared_ptr<std::optional<bool>> out, int cols, bool hot,
     int rows) -> QCoro::Task<void> {
    *out = co_await c->connectAndAttach(cols, hot, rows);
  }(controller, attached, cols, hot, rows);
  return waitAttached(attached) ? controller : nullptr;
}

void LiveTileDaemon::dispose(std::vector<std::shared_ptr<DaemonTileController>>& controllers, FakeClock& clock) {
  for (auto& c : controllers) {
    auto done = std::make_shared<bool>(false);
    [](std::shared_ptr<DaemonTileController> c, std::shared_ptr<bool> out) -> QCoro::Task<void> {
      co_await c->dispose();
      *out = true;
    }(c, done);
    QElapsedTimer waited;
    waited.start();
    while (!*done && waited.elapsed() < 3000) {
      clock.advance(Millis(100));
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
  }
  controllers.clear();
}

QString shellBenchScreen(int frame) {
  QString text;
  for (int row = 0; row < 30; ++row) {
    if (row) text += u'\n';
    text += QStringLiteral("\x1b[32mroot@vm\x1b[0m:/srv/app$ make test  # row %1 frame %2 ").arg(row).arg(row > 25 ? frame : 0);
    text += QString(50, QLatin1Char('.'));
  }
  return text;
}

std::vector<TerminalContent> shellBenchFrames(int count, std::vector<QString>& texts) {
  texts.clear();
  std::vector<TerminalContent> frames;
  for (int f = 0; f < count; ++f) {
    texts.push_back(shellBenchScreen(f));
    TerminalContentFields fields;
    fields.content = texts.back();
    fields.paneWidth = 100;
    fields.paneHeight = 30;
    fields.paneId = QStringLiteral("%1");
    frames.emplace_back(std::move(fields));
  }
  return frames;
}

PairedTimes timeFrames(benchmark::State& state, const std::vector<std::shared_ptr<DaemonTileController>>& controllers,
                       const std::vector<TerminalContent>& frames, const std::vector<QString>& texts, FakeClock& clock) {
  std::vector<QString> copies(controllers.size());
  PairedTimes times;
  bool baselineFirst = true;
  for (auto _ : state) {
    for (size_t f = 0; f < frames.size(); ++f) {
      timePair(
          times, baselineFirst,
          [&] {
            for (const auto& c : controllers) c->outputStream().add(frames[f]);
          },
          [&] {
            for (QString& copy : copies) {
              copy = QString(texts[f].constData(), texts[f].size());
              benchmark::DoNotOptimize(copy.data());
            }
          });
      baselineFirst = !baselineFirst;
      clock.advance(Millis(33));
    }
  }
  reportPaired(state, times);
  return times;
}

}  // namespace wendrake::bench
