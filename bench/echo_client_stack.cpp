#include "echo_client_stack.h"

#include <map>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <QWidget>

#include "app/components/terminal_text/ansi_text_view.h"
#include "app/providers/account_info_provider.h"
#include "app/providers/auth_provider.h"
#include "app/providers/connections_provider.h"
#include "app/providers/daemon_route_planner_provider.h"
#include "app/providers/hub_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/secure_storage_provider.h"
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
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/ui/navigator.h"
#include "tests/peers/daemon_wire.h"

namespace wendrake {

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

EchoWatcher::EchoWatcher() {
  QObject::connect(&socket, &QWebSocket::binaryMessageReceived, [this](const QByteArray& bytes) {
    const std::optional<Json> map = peers::readDaemonFrame(bytes);
    if (!map) return;
    const std::string type = map->value("type", "");
    if (type == "AuthOk") authenticated = true;
    const QString before = promptRow;
    if (type == "TerminalCheckpoint") {
      promptRow = json::readQString(*map, "content").value_or(QString()).section(u'\n', 0, 0);
    } else if (type == "TerminalPatch") {
      for (const Json& row : map->value("rows", Json::array())) {
        if (row.value("y", -1) == 0) promptRow = json::readQString(row, "text").value_or(QString());
      }
    }
    if (promptRow != before) promptChangedAt = std::chrono::steady_clock::now();
  });
}

void EchoWatcher::send(const Json& map) { socket.sendBinaryMessage(peers::buildDaemonFrame(map)); }

QString echoBenchMessageCounts(const QString& what, const std::vector<peers::DaemonMessage>& messages, std::size_t from,
                               const std::function<bool(const peers::DaemonMessage&)>& counted, double per) {
  std::map<QString, int> byType;
  for (std::size_t i = from; i < messages.size(); ++i) {
    if (counted(messages[i])) ++byType[messages[i].type()];
  }
  QString out = what + u':';
  for (const auto& [type, count] : byType) out += QStringLiteral(" %1 %2").arg(type).arg(count / per, 0, 'f', 2);
  return out;
}

double echoBenchSnapshotsPer100(const std::vector<peers::DaemonMessage>& messages, std::size_t from,
                                const std::function<bool(const peers::DaemonMessage&)>& counted, double echoes) {
  int attaches = 0;
  for (std::size_t i = from; i < messages.size(); ++i) {
    if (counted(messages[i]) && messages[i].type() == QLatin1String("Attach")) ++attaches;
  }
  return echoes > 0 ? 100.0 * attaches / echoes : 0;
}

Json echoBenchInput(char c, qint64 seq) {
  return Json{{"type", "Input"}, {"data", Json::array({static_cast<unsigned char>(c)})}, {"client_seq", seq},
              {"actor_id", 1}, {"delivery_id", "bench-" + std::to_string(seq)}};
}

QString TmuxBenchPeers::start() {
  QString why;
  if (hub.listen() == 0) return QStringLiteral("no hub");
  if (!daemon.start(&why) || daemon.listen() == 0) return QStringLiteral("tmux daemon: ") + why;
  const QString accountId = accounts.addUser(QStringLiteral("bench"), QStringLiteral("pw"));
  fleet = std::make_unique<peers::TmuxHubFleet>(hub, accounts, daemon, accountId);
  return {};
}

EchoClientTarget TmuxBenchPeers::target() {
  return {.hubUrl = hub.wsUrl(),
          .refreshToken = accounts.seedSession(QStringLiteral("bench")),
          .connectionId = fleet->connectionId(),
          .sessionName = daemon.sessionName(),
          .paneId = daemon.demoPaneId()};
}

EchoClientStack::EchoClientStack() : previousRoot_(AppFolders::overriddenRoot()) {
  AppFolders::overrideRoot(folders_.path());
}

EchoClientStack::~EchoClientStack() {
  window_.reset();
  accountRecord_ = {};
  // Pages deleted later queue clean-ups of their own (the screen's dispose clears the
  // viewport focus in a microtask): all of them run while the container they reach
  // into is still here, or the next benchmark's event loop runs them on freed memory.
  runPendingMicrotasks();
  do {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  } while (runPendingMicrotasks());
  container_.reset();
  AppFolders::overrideRoot(previousRoot_);
}

QString EchoClientStack::open(const EchoClientTarget& target) {
  prefs_ = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
  secure_.entries()[QStringLiteral("account_refresh_token")] = SecureStorageService::encodeValue(target.refreshToken);
  container_ = std::make_unique<ProviderContainer>(std::vector<Override>{
      overrideWithValue(preferenceStoreProvider, prefs_.get()),
      overrideWithValue(secureStoreBridgeProvider, static_cast<SecureStoreBridge*>(&secure_)),
      overrideWithValue(hubUrlProvider, target.hubUrl),
      overrideWithValue(directRouteAllowsLoopbackProvider, true),
  });
  if (!pumpUntil([&] { return container_->state(authProvider).status == AuthStatus::authenticated; }, 10000))
    return QStringLiteral("not signed in");
  (void)container_->read(hubProvider);
  accountRecord_ = container_->listen(accountInfoProvider, [](const auto&) {});
  if (!pumpUntil([&] { return container_->read(connectionsProvider).getById(target.connectionId).has_value(); },
                 10000))
    return QStringLiteral("machine never known");
  window_ = std::make_unique<QWidget>();
  auto* layout = new QVBoxLayout(window_.get());
  layout->setContentsMargins(0, 0, 0, 0);
  ProviderScope::attach(window_.get(), container_.get());
  window_->resize(900, 560);
  navigator_ = new Navigator(new QWidget, QStringLiteral("home"));
  layout->addWidget(navigator_);
  window_->show();
  openPaneThroughRouter(*navigator_, *container_,
                        PaneOpenRequest{.connectionId = target.connectionId,
                                        .sessionName = target.sessionName,
                                        .windowIndex = 0,
                                        .paneId = target.paneId,
                                        .reason = QStringLiteral("deep-link")});
  if (!pumpUntil([&] { return (screen_ = dynamic_cast<TerminalScreen*>(navigator_->currentPage())) != nullptr; },
                 5000))
    return QStringLiteral("no pane screen");
  TerminalStage* stage = screen_->findChild<TerminalStage*>();
  view_ = stage ? stage->view() : nullptr;
  if (!view_) return QStringLiteral("no terminal view");
  if (!pumpUntil([&] { return promptLine() == QLatin1String("$"); }, 15000))
    return QStringLiteral("no prompt in the view");
  view_->setFocus();
  return {};
}

QString EchoClientStack::promptLine() const { return echoBenchPromptLine(screen_->state().viewData().content); }

void EchoClientStack::key(int code, const QString& text, Qt::KeyboardModifiers modifiers) {
  QKeyEvent press(QEvent::KeyPress, code, modifiers, text);
  QCoreApplication::sendEvent(view_, &press);
  QKeyEvent release(QEvent::KeyRelease, code, modifiers, text);
  QCoreApplication::sendEvent(view_, &release);
}

}  // namespace wendrake
