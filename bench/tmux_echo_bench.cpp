// Keystroke to echo against the tmux-backed test daemon on loopback. This is the
// baseline of the whole-client case: a bare WebSocket client sends one "Input"
// frame of one character and waits for the screen frame that shows it. The case
// through the client stack (key event in the terminal view to the echoed character
// in the screen's view record) reports its "ratio" against gBareEchoNanos.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWebSocket>

#include "app/providers/account_info_provider.h"
#include "app/providers/auth_provider.h"
#include "app/providers/connections_provider.h"
#include "app/providers/daemon_route_planner_provider.h"
#include "app/providers/hub_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/secure_storage_provider.h"
#include "app/screens/terminal/components/ansi_text_view.h"
#include "app/screens/terminal/terminal_page_open_router.h"
#include "app/screens/terminal/terminal_screen.h"
#include "app/screens/terminal/terminal_screen_state.h"
#include "app/screens/terminal/terminal_stage.h"
#include "app/services/keychain/secure_storage.h"
#include "app/services/navigation/address_bar.h"
#include "runtime/async/microtask.h"
#include "runtime/platform/app_folders.h"
#include "runtime/providers/async_notifier.h"
#include "runtime/providers/consumer.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/fake_secure_store.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "runtime/ui/navigator.h"
#include "tests/peers/daemon_wire.h"
#include "tests/peers/hub_accounts.h"
#include "tests/peers/test_hub.h"
#include "tests/peers/tmux_hub_fleet.h"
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
    runPendingMicrotasks();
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

// The prompt line of a view record: the last line that starts with "$", without
// colours and trailing blanks.
QString echoBenchPromptLine(const QString& ansi) {
  static const QRegularExpression escapes(
      QStringLiteral("\x1b(\\[[0-9;?<>=]*[ -/]*[@-~]|\\][^\x07\x1b]*(\x07|\x1b\\\\)|[()][0-9A-Za-z])"));
  QString plain = ansi;
  plain.remove(escapes);
  const QStringList lines = plain.split(QLatin1Char('\n'));
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    QString line = *it;
    line.remove(QLatin1Char('\r'));
    while (line.endsWith(QLatin1Char(' '))) line.chop(1);
    if (line.startsWith(QLatin1Char('$'))) return line;
  }
  return {};
}

// The whole client as `make run` starts it against the test peers: signed in to the
// test hub, the fleet learned, the direct route planned and probed, the demo pane's
// screen open. Real clock, real event loop.
struct EchoClientStack {
  QTemporaryDir folders;
  QString previousRoot = AppFolders::overriddenRoot();
  peers::TestHub hub;
  peers::HubAccounts accounts{hub};
  peers::TmuxTestDaemon daemon;
  std::unique_ptr<peers::TmuxHubFleet> fleet;
  FakeSecureStore secure;
  std::unique_ptr<PreferenceStore> prefs;
  std::unique_ptr<ProviderContainer> container;
  ProviderSubscription accountRecord;
  std::unique_ptr<QWidget> window;
  Navigator* navigator = nullptr;
  TerminalScreen* screen = nullptr;
  AnsiTextView* view = nullptr;

  EchoClientStack() { AppFolders::overrideRoot(folders.path()); }
  ~EchoClientStack() {
    window.reset();
    accountRecord = {};
    runPendingMicrotasks();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    container.reset();
    AppFolders::overrideRoot(previousRoot);
  }

  QString open() {
    QString why;
    if (hub.listen() == 0) return QStringLiteral("no hub");
    if (!daemon.start(&why) || daemon.listen() == 0) return QStringLiteral("tmux daemon: ") + why;
    const QString accountId = accounts.addUser(QStringLiteral("bench"), QStringLiteral("pw"));
    fleet = std::make_unique<peers::TmuxHubFleet>(hub, accounts, daemon, accountId);
    prefs = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
    secure.entries()[QStringLiteral("account_refresh_token")] =
        SecureStorageService::encodeValue(accounts.seedSession(QStringLiteral("bench")));
    container = std::make_unique<ProviderContainer>(std::vector<Override>{
        overrideWithValue(preferenceStoreProvider, prefs.get()),
        overrideWithValue(secureStoreBridgeProvider, static_cast<SecureStoreBridge*>(&secure)),
        overrideWithValue(hubUrlProvider, hub.wsUrl()),
        overrideWithValue(directRouteAllowsLoopbackProvider, true),
    });
    if (!pumpUntil([&] { return container->state(authProvider).status == AuthStatus::authenticated; }, 10000))
      return QStringLiteral("not signed in");
    (void)container->read(hubProvider);
    accountRecord = container->listen(accountInfoProvider, [](const auto&) {});
    if (!pumpUntil([&] { return container->read(connectionsProvider).getById(fleet->connectionId()).has_value(); },
                   10000))
      return QStringLiteral("machine never known");
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    ProviderScope::attach(window.get(), container.get());
    window->resize(900, 560);
    navigator = new Navigator(new QWidget, QStringLiteral("home"));
    layout->addWidget(navigator);
    window->show();
    openPaneThroughRouter(*navigator, *container,
                          PaneOpenRequest{.connectionId = fleet->connectionId(),
                                          .sessionName = daemon.sessionName(),
                                          .windowIndex = 0,
                                          .paneId = daemon.demoPaneId(),
                                          .reason = QStringLiteral("deep-link")});
    if (!pumpUntil([&] { return (screen = dynamic_cast<TerminalScreen*>(navigator->currentPage())) != nullptr; },
                   5000))
      return QStringLiteral("no pane screen");
    TerminalStage* stage = screen->findChild<TerminalStage*>();
    view = stage ? stage->view() : nullptr;
    if (!view) return QStringLiteral("no terminal view");
    if (!pumpUntil([&] { return promptLine() == QLatin1String("$"); }, 15000))
      return QStringLiteral("no prompt in the view");
    view->setFocus();
    return {};
  }

  QString promptLine() const { return echoBenchPromptLine(screen->state().viewData().content); }

  void key(int code, const QString& text, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, code, modifiers, text);
    QCoreApplication::sendEvent(view, &press);
    QKeyEvent release(QEvent::KeyRelease, code, modifiers, text);
    QCoreApplication::sendEvent(view, &release);
  }
};

void BM_TmuxEchoThroughClient(benchmark::State& state) {
  EchoClientStack client;
  if (const QString why = client.open(); !why.isEmpty()) {
    state.SkipWithError(qPrintable(why));
    return;
  }
  QString typed;
  std::int64_t echoes = 0;
  double nanos = 0;
  for (auto _ : state) {
    if (typed.size() >= kLineLimit) {
      state.PauseTiming();
      client.key(Qt::Key_U, QStringLiteral("\x15"), Qt::ControlModifier);  // Ctrl-U empties the line
      typed.clear();
      pumpUntil([&] { return client.promptLine() == QLatin1String("$"); }, kEchoWaitMs);
      state.ResumeTiming();
    }
    typed += u'x';
    const QString expected = QStringLiteral("$ ") + typed;
    const auto began = std::chrono::steady_clock::now();
    client.key(Qt::Key_X, QStringLiteral("x"));
    if (!pumpUntil([&] { return client.promptLine() == expected; }, kEchoWaitMs)) {
      state.SkipWithError(qPrintable(QStringLiteral("no echo; prompt line is ") + client.promptLine()));
      return;
    }
    nanos += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - began).count();
    ++echoes;
  }
  if (echoes > 0) {
    const double mean = nanos / static_cast<double>(echoes);
    state.counters["echo_ms"] = mean / 1e6;
    if (gBareEchoNanos > 0) state.counters["ratio"] = mean / gBareEchoNanos;
  }
}
BENCHMARK(BM_TmuxEchoThroughClient)->Unit(benchmark::kMillisecond)->Iterations(100);

}  // namespace
}  // namespace wendrake
