// A flush of 200 queued inputs through the session's keystroke delivery against the
// in-process test daemon, against a bare WebSocket that sends the same 200 "Input"
// frames and waits for each "InputAck", in the same run. "ratio" is the flush's time
// over the bare loop's (target: at most 1.5).
#include <chrono>
#include <functional>

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QWebSocket>

#include "app/services/daemon/daemon_client.h"
#include "app/services/session/input_queue_store.h"
#include "app/services/session/session_input_delivery.h"
#include "app/services/session/session_input_port.h"
#include "runtime/async/spawn.h"
#include "runtime/platform/app_folders.h"
#include "tests/peers/daemon_wire.h"
#include "tests/peers/test_daemon.h"

namespace wendrake {
namespace {

constexpr int kFlushBenchItems = 200;
constexpr int kFlushBenchWaitMs = 10000;
constexpr int kFlushBenchRuns = 20;

bool flushBenchPump(const std::function<bool()>& done) {
  QDeadlineTimer deadline(kFlushBenchWaitMs);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
  }
  return true;
}

// The session side of a daemon-attached session on "c1", pane "%1".
class FlushBenchPort final : public SessionServiceInputPort {
 public:
  FlushBenchPort() {
    state.connectionId = QStringLiteral("c1");
    state.ioMode = TerminalIOMode::daemon;
    state.attach = AttachAttached{TerminalIOMode::daemon, QStringLiteral("c1"), QStringLiteral("main"), 0,
                                  QStringLiteral("%1"), 1};
  }
  const SessionState& sessionState() const override { return state; }
  void syncQueuedInputLength(qint64 length) override { state.queuedInputLength = length; }
  std::optional<QString> fleetCursorPaneId() const override { return QStringLiteral("%1"); }
  std::optional<QString> hubNodeKey(const QString&) const override { return std::nullopt; }
  QCoro::Task<bool> sendHubTerminalInput(QString, QString, QString, HubInputKind) override { co_return false; }
  void requestSnapshot(const QString&) override {}
  void warn(const QString&, const QString&, const Json&) override {}
  void phoneLog(const QString&, const QString&, const Json&) override {}

  SessionState state;
};

QString flushBenchDeliveryId(int run, int item) { return QStringLiteral("bench-%1-%2:n0nce-1").arg(run).arg(item); }

double gBareInputLoopNanos = 0;

void BM_BareInputAckLoop(benchmark::State& state) {
  peers::TestDaemon daemon;
  daemon.setInputAcks(peers::DaemonInputAckScript{});
  if (daemon.listen() == 0) {
    state.SkipWithError("no daemon");
    return;
  }
  QWebSocket socket;
  bool authenticated = false;
  std::int64_t acked = 0;
  QObject::connect(&socket, &QWebSocket::binaryMessageReceived, [&](const QByteArray& bytes) {
    const std::optional<Json> map = peers::readDaemonFrame(bytes);
    if (!map) return;
    const std::string type = map->value("type", "");
    if (type == "AuthOk") authenticated = true;
    if (type == "InputAck") ++acked;
  });
  socket.open(QUrl(daemon.url() + QStringLiteral("/ws")));
  if (!flushBenchPump([&] { return socket.state() == QAbstractSocket::ConnectedState; })) {
    state.SkipWithError("no connection");
    return;
  }
  socket.sendBinaryMessage(peers::buildDaemonFrame(Json{{"type", "Auth"}, {"token", "cap"}}));
  if (!flushBenchPump([&] { return authenticated; })) {
    state.SkipWithError("no AuthOk");
    return;
  }
  std::int64_t seq = 0;
  int run = 0;
  double nanos = 0;
  for (auto _ : state) {
    ++run;
    const auto began = std::chrono::steady_clock::now();
    for (int i = 0; i < kFlushBenchItems; ++i) {
      Json input{{"type", "Input"},
                 {"data", Json::array({static_cast<unsigned char>('k')})},
                 {"client_seq", ++seq},
                 {"actor_id", 1},
                 {"delivery_id", json::toStd(flushBenchDeliveryId(run, i))},
                 {"pane", "%1"}};
      socket.sendBinaryMessage(peers::buildDaemonFrame(input));
      if (!flushBenchPump([&] { return acked == seq; })) {
        state.SkipWithError("no InputAck");
        return;
      }
    }
    nanos += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - began).count();
  }
  gBareInputLoopNanos = nanos / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["items"] = kFlushBenchItems;
}
BENCHMARK(BM_BareInputAckLoop)->Unit(benchmark::kMillisecond)->Iterations(kFlushBenchRuns);

void BM_FlushQueuedInput(benchmark::State& state) {
  QTemporaryDir folders;
  const QString previousRoot = AppFolders::overriddenRoot();
  AppFolders::overrideRoot(folders.path());
  peers::TestDaemon daemon;
  daemon.setInputAcks(peers::DaemonInputAckScript{});
  if (daemon.listen() == 0) {
    state.SkipWithError("no daemon");
    return;
  }
  DaemonClient client;
  client.setConnectionId(QStringLiteral("c1"));
  {
    auto connected = std::make_shared<std::optional<bool>>();
    auto connect = client.connectViaDirectWebSocket(QStringLiteral("cap"), daemon.url() + QStringLiteral("/ws"),
                                                    Millis(5000), {}, DaemonIdentity::verified);
    spawn([](QCoro::Task<bool> t, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<void> {
      out->emplace(co_await std::move(t));
    }(std::move(connect), connected), "bench connect");
    if (!flushBenchPump([&] { return connected->has_value(); }) || !**connected) {
      state.SkipWithError("no daemon link");
      AppFolders::overrideRoot(previousRoot);
      return;
    }
  }
  FlushBenchPort port;
  InputQueueStore store(folders.path() + QStringLiteral("/input-queue"), nullptr);
  int run = 0;
  double nanos = 0;
  {
    SessionInputDelivery delivery(port, client, nullptr, &store);
    for (auto _ : state) {
      ++run;
      for (int i = 0; i < kFlushBenchItems; ++i) {
        (void)delivery.queue().enqueue(QueuedInput{.data = QStringLiteral("k"),
                                                   .paneId = QStringLiteral("%1"),
                                                   .deliveryId = flushBenchDeliveryId(run, i),
                                                   .connectionId = QStringLiteral("c1")});
      }
      auto done = std::make_shared<bool>(false);
      const auto began = std::chrono::steady_clock::now();
      auto flush = delivery.flushInputQueue();
      spawn([](QCoro::Task<void> t, std::shared_ptr<bool> out) -> QCoro::Task<void> {
        co_await std::move(t);
        *out = true;
      }(std::move(flush), done), "bench flush");
      if (!flushBenchPump([&] { return *done; }) || !delivery.queue().isEmpty()) {
        state.SkipWithError("flush did not deliver");
        break;
      }
      nanos += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - began).count();
    }
    delivery.dispose();
  }
  AppFolders::overrideRoot(previousRoot);
  const double perRun = nanos / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
  if (gBareInputLoopNanos > 0) state.counters["ratio"] = perRun / gBareInputLoopNanos;
  state.counters["items"] = kFlushBenchItems;
}
// The bare loop runs first so the flush can report its ratio.
BENCHMARK(BM_FlushQueuedInput)->Unit(benchmark::kMillisecond)->Iterations(kFlushBenchRuns);

}  // namespace
}  // namespace wendrake
