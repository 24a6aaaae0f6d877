// Keystroke to echo against the tmux-backed test daemon on loopback. This is the
// baseline of the whole-client case: a bare WebSocket client sends one "Input"
// frame of one character and waits for the screen frame that shows it. The case
// through the client stack (key event in the terminal view to the echoed character
// in the screen's view record) reports its "ratio" against gBareEchoNanos.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QWebSocket>

#include "tests/peers/daemon_wire.h"
#include "tests/peers/tmux_test_daemon.h"

namespace wendrake {
namespace {

constexpr int kEchoWaitMs = 5000;
constexpr int kLineLimit = 60;

double gBareEchoNanos = 0;

bool pumpUntil(const std::function<bool()>& done, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
  }
  return true;
}

// The prompt row as the frames so far show it.
struct EchoWatcher {
  QWebSocket socket;
  QString promptRow;
  bool authenticated = false;

  EchoWatcher() {
    QObject::connect(&socket, &QWebSocket::binaryMessageReceived, [this](const QByteArray& bytes) {
      const std::optional<Json> map = peers::readDaemonFrame(bytes);
      if (!map) return;
      const std::string type = map->value("type", "");
      if (type == "AuthOk") authenticated = true;
      if (type == "TerminalCheckpoint") {
        promptRow = json::readQString(*map, "content").value_or(QString()).section(u'\n', 0, 0);
      } else if (type == "TerminalPatch") {
        for (const Json& row : map->value("rows", Json::array())) {
          if (row.value("y", -1) == 0) promptRow = json::readQString(row, "text").value_or(QString());
        }
      }
    });
  }

  void send(const Json& map) { socket.sendBinaryMessage(peers::buildDaemonFrame(map)); }
};

Json benchInput(char c, qint64 seq) {
  return Json{{"type", "Input"}, {"data", Json::array({static_cast<unsigned char>(c)})}, {"client_seq", seq},
              {"actor_id", 1}, {"delivery_id", "bench-" + std::to_string(seq)}};
}

void BM_TmuxEchoBareClient(benchmark::State& state) {
  peers::TmuxTestDaemon daemon;
  QString why;
  if (!daemon.start(&why) || daemon.listen() == 0) {
    state.SkipWithError(qPrintable(QStringLiteral("tmux daemon: ") + why));
    return;
  }
  EchoWatcher client;
  client.socket.open(QUrl(daemon.url()));
  if (!pumpUntil([&] { return client.socket.state() == QAbstractSocket::ConnectedState; }, kEchoWaitMs)) {
    state.SkipWithError("no connection");
    return;
  }
  client.send(Json{{"type", "Auth"}, {"token", json::toStd(QStringLiteral("cap_1_") + daemon.daemonId())}});
  pumpUntil([&] { return client.authenticated; }, kEchoWaitMs);
  Json attach{{"type", "Attach"}, {"session", "demo"}, {"window", 0}, {"pane", json::toStd(daemon.demoPaneId())},
              {"attach_generation", 1}, {"hot", true}, {"scrollback_mode", "auto"}};
  client.send(attach);
  if (!pumpUntil([&] { return client.promptRow.startsWith(u'$'); }, kEchoWaitMs)) {
    state.SkipWithError("no prompt");
    return;
  }
  qint64 seq = 0;
  QString typed;
  std::int64_t echoes = 0;
  double nanos = 0;
  for (auto _ : state) {
    if (typed.size() >= kLineLimit) {
      state.PauseTiming();
      client.send(benchInput('\x15', ++seq));  // Ctrl-U empties the line
      typed.clear();
      pumpUntil([&] { return client.promptRow == QLatin1String("$"); }, kEchoWaitMs);
      state.ResumeTiming();
    }
    typed += u'x';
    const QString expected = QStringLiteral("$ ") + typed;
    const auto began = std::chrono::steady_clock::now();
    client.send(benchInput('x', ++seq));
    if (!pumpUntil([&] { return client.promptRow == expected; }, kEchoWaitMs)) {
      state.SkipWithError("no echo");
      return;
    }
    nanos += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - began).count();
    ++echoes;
  }
  if (echoes > 0) {
    gBareEchoNanos = nanos / static_cast<double>(echoes);
    state.counters["echo_ms"] = gBareEchoNanos / 1e6;
  }
}
BENCHMARK(BM_TmuxEchoBareClient)->Unit(benchmark::kMillisecond)->Iterations(100);

}  // namespace
}  // namespace wendrake
