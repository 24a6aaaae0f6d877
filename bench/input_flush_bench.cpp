// A flush of 200 queued inputs through the session's keystroke delivery against the
// in-process test daemon, against a bare WebSocket that sends the same 200 "Input"
// frames and waits for each "InputAck", interleaved round by round in one loop.
// "ratio" is the flush's time over the bare loop's (target: at most 1.5);
// "over_client" is the flush's time over the shared daemon client's own
// send-and-await loop of the same 200 inputs, run in the same rounds.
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
#include "bench/session_input_bench_port.h"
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

QString flushBenchDeliveryId(int run, int item) { return QStringLiteral("bench-%1-%2:n0nce-1").arg(run).arg(item); }

// A bare client of its own: a WebSocket that authenticates and then sends "Input"
// frames one at a time, each after the previous one's "InputAck".
class BareInputLoop {
 public:
  bool open(const QString& url) {
    QObject::connect(&socket_, &QWebSocket::binaryMessageReceived, [this](const QByteArray& bytes) {
      const std::optional<Json> map = peers::readDaemonFrame(bytes);
      if (!map) return;
      const std::string type = map->value("type", "");
      if (type == "AuthOk") authenticated_ = true;
      if (type == "InputAck") ++acked_;
    });
    socket_.open(QUrl(url + QStringLiteral("/ws")));
    if (!flushBenchPump([&] { return socket_.state() == QAbstractSocket::ConnectedState; })) return false;
    socket_.sendBinaryMessage(peers::buildDaemonFrame(Json{{"type", "Auth"}, {"token", "cap"}}));
    return flushBenchPump([&] { return authenticated_; });
  }
  bool run(int round) {
    for (int i = 0; i < kFlushBenchItems; ++i) {
      Json input{{"type", "Input"},
                 {"data", Json::array({static_cast<unsigned char>('k')})},
                 {"client_seq", ++seq_},
                 {"actor_id", 1},
                 {"delivery_id", json::toStd(QStringLiteral("bare-") + flushBenchDeliveryId(round, i))},
                 {"pane", "%1"}};
      socket_.sendBinaryMessage(peers::buildDaemonFrame(input));
      if (!flushBenchPump([&] { return acked_ == seq_; })) return false;
    }
    return true;
  }

 private:
  QWebSocket socket_;
  bool authenticated_ = false;
  std::int64_t acked_ = 0;
  std::int64_t seq_ = 0;
};

// Each round flushes 200 queued items and runs the bare loop over the same daemon,
// in alternating order, so both see the same load.
void BM_FlushQueuedInput(benchmark::State& state) {
  QTemporaryDir folders;
  const QString previousRoot = AppFolders::overriddenRoot();
  AppFolders::overrideRoot(folders.path());
  peers::TestDaemon daemon;
  daemon.setInputAcks(peers::DaemonInputAckScript{});
  BareInputLoop bare;
  if (daemon.listen() == 0 || !bare.open(daemon.url())) {
    state.SkipWithError("no daemon");
    AppFolders::overrideRoot(previousRoot);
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
  bench::SessionInputBenchPort port(true);
  InputQueueStore store(folders.path() + QStringLiteral("/input-queue"), nullptr);
  int round = 0;
  double flushNanos = 0;
  double bareNanos = 0;
  double clientNanos = 0;
  {
    SessionInputDelivery delivery(port, client, nullptr, &store);
    auto flushOnce = [&]() -> bool {
      for (int i = 0; i < kFlushBenchItems; ++i) {
        (void)delivery.queue().enqueue(QueuedInput{.data = QStringLiteral("k"),
                                                   .paneId = QStringLiteral("%1"),
                                                   .deliveryId = flushBenchDeliveryId(round, i),
                                                   .connectionId = QStringLiteral("c1")});
      }
      auto done = std::make_shared<bool>(false);
      const auto began = std::chrono::steady_clock::now();
      auto flush = delivery.flushInputQueue();
      spawn([](QCoro::Task<void> t, std::shared_ptr<bool> out) -> QCoro::Task<void> {
        co_await std::move(t);
        *out = true;
      }(std::move(flush), done), "bench flush");
      if (!flushBenchPump([&] { return *done; }) || !delivery.queue().isEmpty()) return false;
      flushNanos += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - began).count();
      return true;
    };
    // The shared client alone, awaiting each acknowledgement: what of the flush's
    // cost is the client's (its echo snapshot timer, the acknowledgement's turn).
    auto clientOnce = [&]() -> bool {
      auto done = std::make_shared<bool>(false);
      const auto began = std::chrono::steady_clock::now();
      spawn([](DaemonClient& c, int r, std::shared_ptr<bool> out) -> QCoro::Task<void> {
        for (int i = 0; i < kFlushBenchItems; ++i) {
          const DaemonResult<DaemonInputAck> ack = co_await c.sendInputAndWait(
              QStringLiteral("k"), QStringLiteral("client-") + flushBenchDeliveryId(r, i), QStringLiteral("%1"), false);
          if (!ack.ok()) co_return;
        }
        *out = true;
      }(client, round, done), "bench client loop");
      if (!flushBenchPump([&] { return *done; })) return false;
      clientNanos += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - began).count();
      return true;
    };
    auto bareOnce = [&]() -> bool {
      const auto began = std::chrono::steady_clock::now();
      if (!bare.run(round)) return false;
      bareNanos += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - began).count();
      return true;
    };
    for (auto _ : state) {
      ++round;
      const bool ok = round % 2 ? flushOnce() && clientOnce() && bareOnce() : bareOnce() && clientOnce() && flushOnce();
      if (!ok) {
        state.SkipWithError("a round did not deliver");
        break;
      }
    }
    delivery.dispose();
  }
  AppFolders::overrideRoot(previousRoot);
  const double rounds = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
  if (bareNanos > 0) state.counters["ratio"] = flushNanos / bareNanos;
  state.counters["flush_ms"] = flushNanos / rounds / 1e6;
  state.counters["bare_ms"] = bareNanos / rounds / 1e6;
  state.counters["client_ms"] = clientNanos / rounds / 1e6;
  if (clientNanos > 0) state.counters["over_client"] = flushNanos / clientNanos;
  state.counters["items"] = kFlushBenchItems;
}
BENCHMARK(BM_FlushQueuedInput)->Unit(benchmark::kMillisecond)->Iterations(kFlushBenchRuns);

}  // namespace
}  // namespace wendrake
