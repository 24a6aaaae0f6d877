#include "tests/app/journeys/journey_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "app/components/dl_text.h"
#include "app/main/app_open_hooks.h"
#include "app/main/my_app.h"
#include "app/models/app_settings.h"
#include "app/providers/open_location_provider.h"
#include "app/providers/platform_channels_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/route_apply_hooks_provider.h"
#include "app/providers/route_restoration_provider.h"
#include "app/providers/secure_storage_provider.h"
#include "app/services/deep_link/deep_link_service.h"
#include "app/services/navigation/address_bar.h"
#include "host/app_delegate.h"
#include "host/main_window.h"
#include "host/plugins/share_source_plugin.h"
#include "host/system_pasteboard.h"
#include "runtime/async/microtask.h"
#include "runtime/channels/messenger.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/platform/app_folders.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/fake_secure_store.h"
#include "runtime/storage/preference_store.h"
#include "runtime/ui/app_lifecycle.h"
#include "tests/peers/hub_account_settings.h"
#include "tests/peers/hub_accounts.h"
#include "tests/peers/hub_device_commands.h"
#include "tests/peers/hub_project_plugins.h"
#include "tests/peers/hub_work_routes.h"
#include "tests/peers/test_daemon.h"
#include "tests/peers/test_hub.h"
#include "tests/peers/tmux_hub_fleet.h"
#include "tests/peers/tmux_server.h"
#include "tests/peers/tmux_test_daemon.h"
#include "tests/support/test_support.h"

namespace wendrake::testing {

namespace {

// What a user reads on or hears for a widget: its accessible name, a button's or
// label's text, a drawn text, a field's text or placeholder, its tooltip.
QStringList shownTexts(const QWidget* w) {
  QStringList out;
  if (!w->accessibleName().isEmpty()) out << w->accessibleName();
  if (const auto* b = qobject_cast<const QAbstractButton*>(w); b && !b->text().isEmpty()) out << b->text();
  if (const auto* l = qobject_cast<const QLabel*>(w); l && !l->text().isEmpty()) out << l->text();
  if (const auto* d = qobject_cast<const DLText*>(w); d && !d->text().isEmpty()) out << d->text();
  if (const auto* e = qobject_cast<const QLineEdit*>(w)) {
    if (e->echoMode() == QLineEdit::Normal && !e->text().isEmpty()) out << e->text();
    if (!e->placeholderText().isEmpty()) out << e->placeholderText();
  }
  // An icon button tells what it does by its tooltip.
  if (!w->toolTip().isEmpty()) out << w->toolTip();
  return out;
}

// Visible on screen: shown itself and in every ancestor, in a shown window, and not
// squeezed to nothing.
bool onScreen(const QWidget* w) {
  return w->isVisible() && w->window()->isVisible() && w->width() > 0 && w->height() > 0;
}

template <class Match>
QList<QWidget*> visibleWidgets(Match&& match) {
  QList<QWidget*> out;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (!top->isVisible()) continue;
    QList<QWidget*> all = top->findChildren<QWidget*>();
    all.prepend(top);
    for (QWidget* w : all) {
      if (onScreen(w) && match(shownTexts(w))) out << w;
    }
  }
  return out;
}

}  // namespace

bool showsLine(const QString& screen, const QString& text) { return screen.split(QLatin1Char('\n')).contains(text); }

JourneyTest::JourneyTest() = default;
JourneyTest::~JourneyTest() = default;

void JourneyTest::SetUp() {
  ASSERT_TRUE(folders_.isValid());
  previousRoot_ = AppFolders::overriddenRoot();
  AppFolders::overrideRoot(folders_.path());
  clock_ = std::make_unique<FakeClock>(QDateTime::currentMSecsSinceEpoch());
  realStart_ = QDateTime::currentMSecsSinceEpoch();
  // As `make run` starts the client: the peers' daemon listens on loopback.
  qputenv("WENDRAKE_DIRECT_LOOPBACK", "1");

  hub_ = std::make_unique<peers::TestHub>();
  accounts_ = std::make_unique<peers::HubAccounts>(*hub_);
  // First of the "/v1/account/" routes, so the more specific ones installed later win.
  accountSettings_ = std::make_unique<peers::HubAccountSettings>(*hub_);
  daemon_ = std::make_unique<peers::TmuxTestDaemon>();
  QString why;
  ASSERT_TRUE(daemon_->start(&why)) << why.toStdString();
  ASSERT_NE(hub_->listen(), 0);
  ASSERT_NE(daemon_->listen(), 0);
  accountId_ = accounts_->addUser(QString::fromLatin1(kDemoUser), QString::fromLatin1(kDemoPassword));
  accounts_->setRole(accountId_, QStringLiteral("owner"));
  fleet_ = std::make_unique<peers::TmuxHubFleet>(*hub_, *accounts_, *daemon_, accountId_);
  accounts_->setMachineAccess(accountId_, daemon_->daemonId(), QStringLiteral("admin"), true);
  plugins_ = std::make_unique<peers::HubProjectPlugins>(*hub_);
  peers::installDemoProjectPlugin(*plugins_);
  peers::installDemoExtensionPlugins(*plugins_);
  deviceCommands_ = std::make_unique<peers::HubDeviceCommands>(*hub_);
  work_ = peers::installTmuxWorkService(*hub_, *daemon_, *fleet_, {}, {}, {.paneStates = true});

  // The user's folders: a fresh preference file that names the peers' hub, as the
  // hub address setting does, and an empty keyring.
  prefs_ = openAppPreferences(folders_.path() + QStringLiteral("/preferences.sqlite"));
  ASSERT_TRUE(prefs_->setString(QString::fromLatin1(settings_keys::kHubUrlOverride), hub_->wsUrl()).ok());
  keyring_ = std::make_unique<FakeSecureStore>();
  startClient({});
}

// As the program's scope: the real stores of the user's folders and the app's own
// opening hooks, so a saved place and a location link open their pane.
void JourneyTest::startClient(const QStringList& arguments) {
  std::vector<Override> overrides{
      overrideWithValue(preferenceStoreProvider, prefs_.get()),
      overrideWithValue(secureStoreBridgeProvider, static_cast<SecureStoreBridge*>(keyring_.get())),
      overrideWithValue(routeApplyHooksProvider, appRouteApplyHooks()),
      overrideWithValue(openLocationHooksProvider, appOpenLocationHooks()),
  };
  // The host's side of a command line: its share source on the host's channels.
  if (!arguments.isEmpty()) {
    hostChannels_ = std::make_unique<Messenger>();
    shareSource_ = std::make_unique<DesktopShareSource>(
        *hostChannels_, commandLineShareArguments(QStringList{QStringLiteral("Wendrake")} + arguments));
    overrides.push_back(overrideWithValue(platformChannelsProvider, PlatformChannels{.messenger = hostChannels_.get()}));
  }
  container_ = std::make_unique<ProviderContainer>(std::move(overrides));
  app_ = new MyApp(loadSavedRoute(*prefs_), *container_);
  app_->resize(startSize_);
  app_->show();
  app_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(app_, 5000));
  ASSERT_TRUE(QTest::qWaitForWindowActive(app_, 5000));
}

void JourneyTest::endClient() {
  // The host window owns the client when there is one.
  delete (host_ ? host_ : static_cast<QWidget*>(app_));
  host_ = nullptr;
  app_ = nullptr;
  // What the client left waiting (retry pauses, request time-outs) runs out before
  // its clock goes, so those coroutines end and free what they hold.
  if (clock_) (void)runOutPendingTimers(*clock_, Millis(300'000));
  container_.reset();
  if (clock_) (void)runOutPendingTimers(*clock_, Millis(300'000));
  pumpEvents(25);
  shareSource_.reset();
  hostChannels_.reset();
}

void JourneyTest::TearDown() {
  if (HasFailure() && app_) picture(QStringLiteral("failure"));
  endClient();
  DeepLinkService::setCommandLineLink(std::nullopt);
  work_.reset();
  deviceCommands_.reset();
  plugins_.reset();
  fleet_.reset();
  daemon_.reset();
  accountSettings_.reset();
  accounts_.reset();
  hub_.reset();
  prefs_.reset();
  keyring_.reset();
  clock_.reset();
  AppFolders::overrideRoot(previousRoot_);
}

void JourneyTest::startAgain(const QStringList& arguments, const std::function<void()>& between) {
  endClient();
  if (between) between();
  // The clock ran out what was left; from here it follows real time again.
  realStart_ = QDateTime::currentMSecsSinceEpoch() - clock_->monotonic().count();
  DeepLinkService::setCommandLineLink(DeepLinkService::firstLinkArgument(QStringList{QStringLiteral("Wendrake")} + arguments));
  startClient(arguments);
}

void JourneyTest::inHostWindow() {
  if (host_) return;
  auto* host = new MainWindow(MainWindow::Options{.pasteboard = std::make_shared<SystemPasteboard>(),
                                                  .appLibrary = QString()});
  host->setCentralWidget(app_);
  host->resize(startSize_);
  host->show();
  host->activateWindow();
  host_ = host;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(host_, 5000));
  ASSERT_TRUE(QTest::qWaitForWindowActive(host_, 5000));
}

bool JourneyTest::runUntilQuit(const std::function<void()>& act, int timeoutMs) {
  const bool quitOnLastClose = QApplication::quitOnLastWindowClosed();
  AppDelegate().attach(*qApp);
  QTimer::singleShot(0, qApp, [act] { act(); });
  QTimer limit;
  limit.setSingleShot(true);
  QObject::connect(&limit, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
  limit.start(scaledMs(timeoutMs));
  const int code = QApplication::exec();
  limit.stop();
  QApplication::setQuitOnLastWindowClosed(quitOnLastClose);
  // The process goes on after this "quit": later steps and tests need a live lifecycle.
  AppLifecycle::instance().inject(AppLifecycleState::resumed);
  return code == 0;
}

void JourneyTest::followRealTime() {
  const qint64 real = QDateTime::currentMSecsSinceEpoch() - realStart_;
  const qint64 lag = real - clock_->monotonic().count();
  runPendingMicrotasks();
  clock_->advance(Millis(std::max<qint64>(lag, 0)));
}

bool JourneyTest::waitUntil(const std::function<bool()>& done, int timeoutMs) {
  return waitFor(
      [&] {
        followRealTime();
        return done();
      },
      timeoutMs);
}

void JourneyTest::signIn() {
  QWidget* user = waitForWidget(QStringLiteral("Username"));
  ASSERT_NE(user, nullptr) << "no sign-in form";
  click(user);
  type(QString::fromLatin1(kDemoUser));
  // Enter moves on to the password, and submits from there.
  press(Qt::Key_Return);
  type(QString::fromLatin1(kDemoPassword));
  press(Qt::Key_Return);
  // A device the account has not seen is named first; the form offers a name.
  ASSERT_TRUE(waitUntil([&] { return !find(QStringLiteral("Password")) || find(QStringLiteral("Register device")); }))
      << "the sign-in form stayed";
  if (find(QStringLiteral("Register device"))) {
    ASSERT_TRUE(click(QStringLiteral("Register device")));
  }
  ASSERT_TRUE(waitUntil([&] { return !find(QStringLiteral("Password")) && !find(QStringLiteral("Register device")); }))
      << "still on the sign-in form";
}

QList<QWidget*> JourneyTest::findAll(const QString& text) const {
  return visibleWidgets([&](const QStringList& texts) { return texts.contains(text); });
}

// A control named so for assistive technology comes before a label that reads the
// same (the field under its caption).
QWidget* JourneyTest::find(const QString& text) const {
  const QList<QWidget*> all = findAll(text);
  for (QWidget* w : all) {
    if (w->accessibleName() == text) return w;
  }
  return all.isEmpty() ? nullptr : all.front();
}

QWidget* JourneyTest::findContaining(const QString& part) const {
  const QList<QWidget*> all = visibleWidgets([&](const QStringList& texts) {
    return std::any_of(texts.begin(), texts.end(), [&](const QString& t) { return t.contains(part); });
  });
  return all.isEmpty() ? nullptr : all.front();
}

QWidget* JourneyTest::waitForWidget(const QString& text, int timeoutMs) {
  QWidget* found = nullptr;
  (void)waitUntil([&] { return (found = find(text)) != nullptr; }, timeoutMs);
  return found;
}

bool JourneyTest::waitForText(const QString& text, int timeoutMs) {
  return waitUntil([&] { return findContaining(text) != nullptr; }, timeoutMs);
}

void JourneyTest::click(QWidget* widget) {
  QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
  followRealTime();
}

bool JourneyTest::click(const QString& text, int timeoutMs) {
  QWidget* w = waitForWidget(text, timeoutMs);
  EXPECT_NE(w, nullptr) << "nothing visible reads \"" << text.toStdString() << "\"";
  if (!w) return false;
  click(w);
  return true;
}

// With no window active, keys go where the main window's focus is once type() has
// made it active again.
QWidget* JourneyTest::keyboardFocus() const {
  if (QApplication::activeWindow() || !app_) return QApplication::focusWidget();
  return app_->focusWidget();
}

// Keys go where a keyboard's go: to the focused widget of the active window, or to
// the window itself when nothing in it holds the focus. The offscreen platform has
// no window manager, which gives the activation back to the main window when a
// window of its own (a popup, a tooltip) goes; this does that.
QWidget* JourneyTest::keyTarget() {
  if (!QApplication::activeWindow() && app_) {
    app_->activateWindow();
    (void)QTest::qWaitForWindowActive(app_, 2000);
  }
  return QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
}

void JourneyTest::type(const QString& text) {
  for (const QChar c : text) {
    QWidget* target = keyTarget();
    ASSERT_NE(target, nullptr) << "no window is active";
    QTest::keyClicks(target, QString(c));
    followRealTime();
  }
}

void JourneyTest::press(int key, Qt::KeyboardModifiers modifiers) {
  QWidget* target = keyTarget();
  ASSERT_NE(target, nullptr) << "no window is active";
  QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
  followRealTime();
}

QString JourneyTest::capturePane(const QString& paneId) const {
  return daemon_->tmux().run({QStringLiteral("capture-pane"), QStringLiteral("-p"), QStringLiteral("-t"), paneId}).out;
}

bool JourneyTest::waitForPane(const QString& paneId, const QString& text, int timeoutMs) {
  return waitUntil([&] { return capturePane(paneId).contains(text); }, timeoutMs);
}

const QString& JourneyTest::demoPane() const { return daemon_->demoPaneId(); }

bool JourneyTest::openDemoPane(int timeoutMs) {
  // The demo pane's card is named by its command and folder.
  QWidget* card = nullptr;
  if (!waitUntil([&] { return (card = findContaining(daemon_->tmux().homePath())) != nullptr; }, timeoutMs)) return false;
  click(card);
  return waitForWidget(QStringLiteral("Select project or work item"), timeoutMs) != nullptr;
}

bool JourneyTest::addToWall(const QString& paneId) {
  QWidget* add = nullptr;
  if (!waitUntil([&] {
        add = find(QStringLiteral("Open a work item here"));
        if (!add) add = find(QStringLiteral("Open a work item"));
        return add != nullptr;
      })) {
    ADD_FAILURE() << "the wall offers no way to add a pane";
    return false;
  }
  click(add);
  QWidget* row = nullptr;
  const QString named = QStringLiteral("(") + paneId + QLatin1Char(')');
  if (!waitUntil([&] { return (row = findContaining(named)) != nullptr; })) {
    ADD_FAILURE() << "no pick row names " << named.toStdString();
    return false;
  }
  click(row);
  return waitUntil([&] { return !findContaining(named); });
}

QString JourneyTest::splitDemoPane(const QString& folder) const {
  const peers::TmuxServer& tmux = daemon_->tmux();
  const QString path = tmux.homePath() + u'/' + folder;
  if (!QDir().mkpath(path)) return QString();
  QStringList split{QStringLiteral("split-window"), QStringLiteral("-d"), QStringLiteral("-h"), QStringLiteral("-P"),
                    QStringLiteral("-F"), QStringLiteral("#{pane_id}"), QStringLiteral("-t"), demoPane(),
                    QStringLiteral("-c"), path, QStringLiteral("--")};
  split << tmux.shellCommand();
  const peers::TmuxCall call = tmux.run(split);
  return call.ok ? call.out.trimmed() : QString();
}

QString JourneyTest::paneTitle(const QString& paneId) const {
  return daemon_->tmux()
      .run({QStringLiteral("display-message"), QStringLiteral("-p"), QStringLiteral("-t"), paneId,
            QStringLiteral("#{session_name}:#{window_name}")})
      .out.trimmed();
}

std::optional<Json> JourneyTest::deviceCommand(const QString& name, const Json& args, int timeoutMs) {
  auto answer = std::make_shared<std::optional<Json>>();
  const QString id = deviceCommands_->send(name, args, [answer](const Json& result) { *answer = result; });
  if (id.isEmpty()) return std::nullopt;
  if (!waitUntil([&] { return answer->has_value(); }, timeoutMs)) {
    deviceCommands_->forget(id);
    return std::nullopt;
  }
  return *answer;
}

QString JourneyTest::picture(const QString& name) {
  QString folder = qEnvironmentVariable("WENDRAKE_TEST_PICTURES");
  if (folder.isEmpty()) folder = QDir::tempPath() + QStringLiteral("/wendrake-journeys");
  QDir().mkpath(folder);
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // A case of a table is named "Test/Case": one file name all the same.
  const QString test = info ? QString::fromUtf8(info->name()).replace(QLatin1Char('/'), QLatin1Char('-')) + QLatin1Char('-') : QString();
  const QString path = folder + QLatin1Char('/') + test + name + QStringLiteral(".png");
  app_->grab().save(path, "PNG");
  std::printf("[journey] picture %s\n", qPrintable(path));
  return path;
}

void JourneyTest::addAccountMachine(const QString& machineId) { accounts_->addMachine(accountId_, machineId); }

}  // namespace wendrake::testing
