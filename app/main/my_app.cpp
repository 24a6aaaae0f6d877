#include "app/main/my_app.h"

#include <QApplication>
#include <QLocale>
#include <QPixmap>
#include <QVBoxLayout>

#include "app/providers/file_drop_services_provider.h"
#include "app/providers/activity_log_provider.h"
#include "app/providers/daemon_vt_bytes_stats_provider.h"
#include "app/providers/data_usage_provider.h"
#include "app/providers/recorder_wiring_provider.h"
#include "app/providers/route_apply_hooks_provider.h"
#include "app/providers/telemetry_provider.h"
#include "app/providers/wall_debug_provider.h"
#include "app/providers/quindle_provider.h"
#include "app/components/global_tessarch_overlay.h"
#include "app/providers/rokid_companion_provider.h"
#include "app/providers/account_info_provider.h"
#include "runtime/providers/async_notifier.h"
#include "app/providers/auth_provider.h"
#include "app/providers/route_restoration_provider.h"
#include "app/providers/connections_provider.h"
#include "app/providers/navigation_history_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/provisioning_provider.h"
#include "app/main/deep_link_handlers.h"
#include "app/screens/pairing/add_machine_sheet.h"
#include "app/screens/pairing/install_command_screen.h"
#include "app/screens/terminal/pane_switch/pane_open_router.h"
#include "app/providers/device_control_holders.h"
#include "app/services/device_control/device_command_runner.h"
#include "app/providers/account_settings_sync_provider.h"
#include "app/providers/agent_registry_sync_provider.h"
#include "app/providers/project_plugins_sync_provider.h"
#include "app/providers/foreground_status_provider.h"
#include "app/providers/hub_provider.h"
#include "app/services/quindle/quindle_notifier.h"
#include "app/services/network/network_monitor.h"
#include "app/providers/platform_channels_provider.h"
#include "app/services/badge/app_badge_service.h"
#include "app/services/desktop_clipboard_service.h"
#include "app/services/file_drops/file_drop_execution_service.h"
#include "app/screens/file_drops/share_target_screen.h"
#include "app/services/file_drops/share_intent_service.h"
#include "app/providers/settings_provider.h"
#include "app/providers/work_items_provider.h"
#include "app/main/project_accent_host.h"
#include "app/screens/home_screen.h"
#include "app/screens/intro_screen.h"
#include "app/services/diagnostics/pointer_activity.h"
#include "app/providers/l10n_source.h"
#include "app/providers/locale_providers.h"
#include "app/services/navigation/address_bar.h"
#include "app/services/navigation/app_router.h"
#include "app/services/telemetry/telemetry_service.h"
#include "app/services/terminal/terminal_usage_telemetry.h"
#include "app/services/version_info.h"
#include "app/theme/app_theme.h"
#include "app/theme/theme_overlay_look.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/timer.h"
#include "runtime/core/log.h"
#include "runtime/providers/consumer.h"
#include "runtime/providers/provider_container.h"
#include "app/components/provision_dialog.h"
#include "runtime/storage/preference_store.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/frame_scheduler.h"
#include "runtime/ui/navigator.h"
#include "runtime/ui/overlay_host.h"
#include "runtime/ui/overlay_look.h"
#include "runtime/ui/palette_sharing_style.h"

namespace wendrake {

namespace {

QPointer<Navigator>& navigatorSlot() {
  static QPointer<Navigator> slot;
  return slot;
}

QPointer<QWidget>& screenshotSlot() {
  static QPointer<QWidget> slot;
  return slot;
}

// After the account record has been read, how many checks a machine it brings back
// gets for its merge into the saved connections.
constexpr int kResumeMergeChecks = 20;

// One resume step; a failure must not keep the next from running.
void resumeStep(const char* what, const std::function<void()>& step) {
  try {
    step();
  } catch (const std::exception& e) {
    consoleLog(u"lifecycle", QStringLiteral("%1 failed on resume: %2").arg(QLatin1String(what), QString::fromUtf8(e.what())));
  } catch (...) {
    consoleLog(u"lifecycle", QStringLiteral("%1 failed on resume").arg(QLatin1String(what)));
  }
}

// The launching share as a map, after the app's stale file-drop copies are swept; a
// share the host sent in the wrong shape is logged and dropped.
QCoro::Task<std::optional<Json>> launchShare(ProviderContainer* container) {
  sweepStaleFileDropCopies(fileDropFolders());
  std::shared_ptr<ShareIntentService> service = container->read(shareIntentServiceProvider);
  auto asking = service->getInitialShare();
  const RecordResult<std::optional<SharedDropPayload>> share = co_await std::move(asking);
  if (!share) {
    consoleLog(u"share", QStringLiteral("initial share ignored: %1").arg(share.error().describe()));
    co_return std::nullopt;
  }
  if (!share.value()) co_return std::nullopt;
  co_return share.value()->toJson();
}

}  // namespace

namespace {

// Ties the runner to the root component's lifetime.
class DeviceControlHolder final : public QObject {
 public:
  DeviceControlHolder(std::unique_ptr<DeviceCommandRunner> runner, QObject* parent)
      : QObject(parent), runner_(std::move(runner)) {
    setObjectName(QStringLiteral("deviceControl"));
  }

 private:
  std::unique_ptr<DeviceCommandRunner> runner_;
};

// The window's side of device control over the root component's navigator and window.
DeviceControlUiPort deviceControlUiPort(MyApp& app) {
  ProviderContainer* container = &app.container();
  QPointer<MyApp> root(&app);
  DeviceControlUiPort ui;
  ui.navigatorReady = [] { return appNavigator() != nullptr; };
  ui.popToRoot = [] {
    if (Navigator* nav = appNavigator()) nav->popUntilFirst();
  };
  ui.openPane = [container](const DeviceControlPaneOpen& request) {
    Navigator* nav = appNavigator();
    if (!nav) return;
    PaneOpenOptions options;
    options.sessionName = request.sessionName;
    options.windowIndex = request.windowIndex;
    options.paneId = request.paneId;
    options.reason = request.reason;
    PaneOpenRouter* router = container->read(paneOpenRouterProvider);
    spawn(router->openWithContainer(*nav, *container, request.connectionId, std::move(options)), "device control pane open");
  };
  ui.grabWindow = []() -> std::optional<QImage> {
    QWidget* target = appScreenshotTarget();
    if (!target) return std::nullopt;
    const QPixmap grabbed = target->grab();
    if (grabbed.isNull()) return std::nullopt;
    QImage image = grabbed.toImage();
    // One image pixel per logical pixel, whatever the screen's ratio.
    if (grabbed.devicePixelRatio() != 1.0) image = image.scaled(target->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    image.setDevicePixelRatio(1.0);
    return image;
  };
  ui.openAddMachine = [](const QString& which) {
    Navigator* nav = appNavigator();
    if (!nav) return;
    if (which == QLatin1String("install-command")) {
      (void)nav->push(new InstallCommandScreen, QStringLiteral("installCommand"));
    } else {
      (void)AddMachineSheet::show(nav->currentPage() ? nav->currentPage() : nav);
    }
  };
  ui.showSnack = [root](const QString& text) {
    if (!root) return;
    if (OverlayHost* host = OverlayHost::of(root.data())) (void)host->snackBars().show(SnackBar{.text = text});
  };
  // The workspace wall's debug bridge fills these in; until then no wall is mounted.
  ui.wallMounted = [] { return appWallDebugBridge.mounted; };
  ui.wallSendTextToFocused = [](const QString& text) -> std::optional<QString> {
    if (!appWallDebugBridge.sendTextToFocused) return std::nullopt;
    return appWallDebugBridge.sendTextToFocused(text);
  };
  return ui;
}

// Creates the runner (which takes the process-wide dispatcher slot) as a child of the
// root component, so that it goes, and empties the slot, when the root component goes.
void startDeviceControl(MyApp& app, const QString& instance, int port, bool listen) {
  auto runner = std::make_unique<DeviceCommandRunner>(deviceControlHolders(app.container()), deviceControlUiPort(app),
                                                      instance, port);
  if (listen) runner->start();
  new DeviceControlHolder(std::move(runner), &app);
}

}  // namespace

Navigator* appNavigator() { return navigatorSlot().data(); }
QWidget* appScreenshotTarget() { return screenshotSlot().data(); }

Provider<RootComponentHooks> rootComponentHooksProvider(
    "rootComponentHooks",
    [](Ref& ref) {
      RootComponentHooks hooks;
      ProviderContainer* shares = &ref.container();
      hooks.sharePayloads = [shares]() -> Stream<Json>* {
        return &shares->read(shareIntentServiceProvider)->payloadMaps();
      };
      hooks.initialShare = [shares] { return launchShare(shares); };
      hooks.openShareTarget = [](Navigator& navigator, const Json& payload) { openShareTargetScreen(navigator, payload); };
      hooks.flushTerminalUsage = [](const QString& reason) { TerminalUsageTelemetry::instance().flushAll(reason); };
      ProviderContainer* container = &ref.container();
      hooks.resampleNetwork = [container] {
        if (auto* monitor = dynamic_cast<DeviceNetworkMonitor*>(container->read(networkMonitorProvider))) {
          spawn(monitor->resample(), "network resample");
        }
      };
      hooks.startDeviceCommands = startDeviceControl;
      hooks.version = [] { return VersionInfo::version(); };
      hooks.buildNumber = []() -> std::optional<int> {
        const std::optional<qint64> build = VersionInfo::buildNumber();
        return build ? std::optional<int>(static_cast<int>(*build)) : std::nullopt;
      };
      return hooks;
    },
    Lifetime::keepAlive);

std::optional<QString> rootEnv(const char* name) {
  const QString value = qEnvironmentVariable(name);
  if (value.isEmpty()) return std::nullopt;
  return value;
}

bool debugControlEnabled() {
  const std::optional<QString> value = rootEnv("WENDRAKE_DEBUG_CONTROL");
  return value && (*value == QLatin1String("1") || value->toLower() == QLatin1String("true"));
}

int debugControlPort() {
  const std::optional<QString> value = rootEnv("WENDRAKE_DEBUG_PORT");
  bool ok = false;
  const int port = value ? value->toInt(&ok) : 0;
  return ok ? port : 17654;
}

QString debugControlInstance() { return rootEnv("WENDRAKE_DEBUG_INSTANCE").value_or(QStringLiteral("default")); }

int restoredHomeTab(const SavedRoute& route, bool navigatorExists) {
  if (route.isTerminal() && navigatorExists) return 0;
  if (route.centralTabMode == QLatin1String("workItems")) return 0;
  // Every writer stores the tab index itself, so it is read back unchanged.
  return route.tabIndex >= 0 && route.tabIndex < kHomeTabCount ? static_cast<int>(route.tabIndex) : 0;
}

MyApp::MyApp(std::optional<SavedRoute> savedRoute, ProviderContainer& container, QWidget* parent)
    : ScopedView(container, parent), savedRoute_(std::move(savedRoute)), container_(container) {
  setObjectName(QStringLiteral("myApp"));
  setWindowTitle(QString::fromLatin1(kTitle));
  ProviderScope::attach(this, &container_);
  const PlatformChannels channels = container_.read(platformChannelsProvider);
  AppBadgeService::configure(channels.messenger, channels.registry);
  DesktopClipboardService::instance().init(channels.messenger);
  screenshotSlot() = this;
  // Before anything is drawn: the style's pictures are then kept once per set of
  // colours, not once per widget ever built.
  PaletteSharingStyle::install();
  // Sees every pointer event inside the application and keeps none of them.
  new PointerActivityWitness(this);
  edgeColumn(this);
  // It sets the window's palette itself, from the settings.
  keepOwnLook();
  bindScope();
  // The assistant floats above every routed screen, below the sheets and dialogs.
  new GlobalTessarchOverlay(container_, this);
  // Every sheet, menu and dialog of the screens below finds its host by walking up to
  // here; without one they would silently not open.
  new OverlayHost(this);
  initState();
}

MyApp::~MyApp() {
  authSub_.reset();
  deepLinks_.reset();
  lifecycle_.cancel();
  shares_.cancel();
  if (screenshotSlot() == this) screenshotSlot().clear();
  if (appPaletteBefore_) QApplication::setPalette(*appPaletteBefore_);
}

Navigator* MyApp::navigator() const { return router_ ? router_->navigator() : nullptr; }

void MyApp::initState() {
  lifecycle_ = AppLifecycle::instance().addObserver([this](AppLifecycleState state) { didChangeAppLifecycleState(state); });
  authSub_ = std::make_unique<ProviderSubscription>(
      container_.listen(authProvider, [this](const AuthState& next) { onAuthChanged(next); }));

  const RootComponentHooks hooks = container_.read(rootComponentHooksProvider);
  Json start = Json::object();
  start["build"] = hooks.buildNumber().value_or(0);
  start["version"] = hooks.version().toStdString();
  Telemetry::instance().info(QStringLiteral("lifecycle"), QStringLiteral("app_start"), start);

  deepLinks_ = std::make_unique<DeepLinkHandlers>(*this);
  deepLinks_->init();
  initShareIntents();
  restoreSavedRoute();
  showPreferenceNotice();
  hooks.startDeviceCommands(*this, debugControlInstance(), debugControlPort(), debugControlEnabled());
  // Development auto-login is switched off in this client.
  consoleLog(u"auth", QStringLiteral("dev auto-login disabled"));
}

void MyApp::bound(Consumer&) {
  // The pages are built once; a change of what render watches only restyles them.
  router_ = std::make_unique<WendrakeRouterDelegate>(routerDelegateDeps(container_));
  // Every screen below looks project colours up through this one scope.
  new ProjectAccentHost(this, container_);
  auto* home = new HomeScreen;
  Navigator* nav = router_->build(home);
  navigatorSlot() = nav;
  // The splash covers the page at start and then fades for good.
  content_ = new IntroScreen(nav, kIntroHold, kIntroFade);
  // Proposals from the hub are asked about over whatever page is up, all run long.
  layout()->addWidget(new ProvisionListener(content_, [] { return appNavigator(); }, this));
  router_->setInitialRoutePath();
}

void MyApp::render(Consumer& c) {
  // Watching these keeps the app-wide holders running for the whole life of the app.
  const AppSettings& settings = c.watch(settingsProvider);
  (void)c.watch(clientIdentityProvider);
  (void)c.watch(telemetryWiringProvider);
  (void)c.watch(activityLogProvider);
  (void)c.watch(dataUsageProvider);
  // Asks for a location once signed in with "auto" or a dialect chosen.
  (void)c.watch(localeLocationPromptProvider);
  (void)c.watch(recorderWiringProvider);
  (void)c.watch(agentRegistrySyncProvider);
  (void)c.watch(projectPluginsSyncProvider);
  (void)c.watch(accountSettingsSyncProvider);
  (void)c.watch(foregroundStatusProvider);
  (void)c.watch(workItemsStartProvider);
  (void)c.watch(rokidCompanionProvider);
  // Keeps the shared daemon client from start-up on.
  (void)c.watch(daemonVtBytesStatsProvider);
  // Voice alerts arrive for the whole run; read, not watched: an alert rebuilds nothing here.
  (void)c.read(quindleProvider);

  // The system's dark setting is never followed: the app's own setting decides.
  const ThemeData theme = settings.darkMode ? AppTheme::dark() : AppTheme::light();
  setPalette(theme.palette());
  // Top-level popups and style-sheet colours read the application's palette, not ours.
  if (!appPaletteBefore_) appPaletteBefore_ = QApplication::palette();
  QApplication::setPalette(theme.palette());
  OverlayLook::setCurrent(overlayLookFor(theme));
  setAutoFillBackground(true);
  QLocale::setDefault(settings.primaryLanguageMode == LanguageMode::automatic ? QLocale::system()
                                                                              : languageLocale(settings.primaryLanguage));
}

void MyApp::didChangeAppLifecycleState(AppLifecycleState state) {
  Telemetry::instance().info(QStringLiteral("lifecycle"), appLifecycleStateName(state));
  const RootComponentHooks hooks = container_.read(rootComponentHooksProvider);
  switch (state) {
    case AppLifecycleState::paused:
    case AppLifecycleState::detached:
      hooks.flushTerminalUsage(QStringLiteral("app_lifecycle"));
      spawn(Telemetry::instance().flushNow(), "telemetry flush on pause");
      break;
    case AppLifecycleState::resumed:
      resumeStep("token refresh", [this] { spawn(container_.read(authProvider).refreshIfNeeded(), "resume refresh"); });
      resumeStep("network resample", [&hooks] { hooks.resampleNetwork(); });
      resumeStep("location", [this] {
        if (container_.state(authProvider).status == AuthStatus::authenticated) {
          spawn(container_.read(locationProvider).ensure(), "resume location");
        }
      });
      break;
    case AppLifecycleState::inactive:
    case AppLifecycleState::hidden:
      break;
  }
}

void MyApp::showPreferenceNotice() {
  // After the first frame, so that the message lands over the built window.
  FrameScheduler::instance().addPostFrameCallback([this, alive = alive_.token()] {
    if (!alive) return;
    PreferenceStore* prefs = container_.read(preferenceStoreProvider);
    if (!prefs) return;
    const std::optional<QString> text = preferenceNoticeText(prefs->openReport(), container_);
    if (!text) return;
    OverlayHost* overlay = OverlayHost::of(this);
    if (!overlay) overlay = new OverlayHost(this);
    (void)overlay->snackBars().show(SnackBar{
        .text = *text,
        .duration = kPreferenceNoticeDuration,
        .actionLabel = dlString(container_, QStringLiteral("commonOk"), QStringLiteral("OK")),
        .action = [] {},
    });
  });
}

void MyApp::restoreSavedRoute() {
  if (!savedRoute_) return;
  const SavedRoute route = *savedRoute_;
  FrameScheduler::instance().addPostFrameCallback([this, route, alive = alive_.token()] {
    if (!alive) return;
    const int tab = restoredHomeTab(route, navigator() != nullptr);
    // Until the saved pane opens (or is found gone) it stays the stored place: a run
    // that ends first, on the sign-in form or with its machine away, must not forget it.
    CurrentTabNotifier& tabs = container_.read(currentTabProvider);
    if (route.isTerminal()) {
      tabs.showTab(tab);
    } else {
      tabs.setTab(tab);
    }
  });
  if (route.isTerminal()) spawn(restoreTerminalRoute(route, alive_.token()), "saved route restore");
}

QCoro::Task<bool> MyApp::waitForNavigator(AliveToken alive) {
  for (int i = 0; i < kNavigatorChecks; ++i) {
    if (!alive) co_return false;
    if (navigator()) co_return true;
    co_await delay(kCheckInterval);
  }
  co_return alive && navigator();
}

QCoro::Task<void> MyApp::restoreTerminalRoute(SavedRoute route, AliveToken alive) {
  for (int i = 0; i < kConnectionsChecks; ++i) {
    if (!alive) co_return;
    if (!container_.state(connectionsProvider).isLoading) break;
    co_await delay(kCheckInterval);
  }
  if (!alive) co_return;
  (void)co_await waitForNavigator(alive);
  if (!alive) co_return;

  // A share or deep link that took the user somewhere wins over the saved pane.
  if (initialLinkHandled_ || initialShareHandled_ || deepLinks_->hasPendingInitialLink() || routeOverridden_) co_return;
  routeOverridden_ = true;
  // Whether the place still exists is decided once signed in: a refused session
  // purges the saved machines, and the account's record may bring them back.
  const std::optional<Connection> connection = container_.read(connectionsProvider).getById(*route.connectionId);
  resumeRoute_ = route;
  resumeMachine_ = connection ? connection->nodeKey() : std::nullopt;
  ++resumeSerial_;
  resumeWhenSignedIn();
}

void MyApp::onAuthChanged(const AuthState& next) {
  const bool revoked = next.status == AuthStatus::revoked || next.status == AuthStatus::accountRequired;
  if (revoked || next.status == AuthStatus::unauthenticated) {
    Navigator* nav = navigator();
    if (!nav || nav->depth() <= 1) return;
    // The gate sits on the first page; a page above it would hide the sign-in form.
    if (revoked) {
      const SavedRoute here = container_.state(routeRestorationProvider);
      if (here.isTerminal()) {
        resumeRoute_ = here;
        const std::optional<Connection> connection = container_.read(connectionsProvider).getById(*here.connectionId);
        resumeMachine_ = connection ? connection->nodeKey() : std::nullopt;
        ++resumeSerial_;
      }
    }
    nav->popUntilFirst();
    return;
  }
  if (next.status == AuthStatus::authenticated) resumeWhenSignedIn();
}

void MyApp::resumeWhenSignedIn() {
  // Runs again with each change of an authenticated state; the first run to finish
  // takes the place, so it opens once.
  if (!resumeRoute_) return;
  if (container_.state(authProvider).status != AuthStatus::authenticated) return;
  spawn(openResumeRoute(resumeSerial_, alive_.token()), "resume route");
}

QCoro::Task<void> MyApp::openResumeRoute(quint64 serial, AliveToken alive) {
  // The account record brings the account's machines in, and drops those the hub no
  // longer lists: the place is looked up once the record has been read (or failed),
  // and a machine it brings back gets a little time for its merge.
  if (!resumeRoute_) co_return;
  const SavedRoute route = *resumeRoute_;
  auto lookUp = [this, route]() -> std::optional<Connection> {
    if (std::optional<Connection> byId = container_.read(connectionsProvider).getById(*route.connectionId)) return byId;
    if (!resumeMachine_) return std::nullopt;
    for (const Connection& candidate : container_.state(connectionsProvider).connections) {
      if (candidate.nodeKey() == resumeMachine_) return candidate;
    }
    return std::nullopt;
  };
  std::optional<int> recordReadAt;
  for (int i = 0; i < kResumeChecks; ++i) {
    if (!alive || serial != resumeSerial_ || !resumeRoute_) co_return;
    if (!recordReadAt && !container_.state(accountInfoProvider).isLoading() &&
        !container_.state(connectionsProvider).isLoading) {
      recordReadAt = i;
    }
    if (recordReadAt && i > *recordReadAt && (lookUp() || i - *recordReadAt >= kResumeMergeChecks)) break;
    co_await delay(kCheckInterval);
  }
  if (!alive || serial != resumeSerial_ || !resumeRoute_) co_return;
  if (container_.state(authProvider).status != AuthStatus::authenticated) co_return;
  const std::optional<Connection> connection = lookUp();
  resumeRoute_.reset();
  Navigator* nav = navigator();
  if (!connection || !nav) {
    consoleLog(u"route", QStringLiteral("the pane of the last run is gone; staying home"));
    (void)container_.read(routeRestorationProvider).saveHomeTab(container_.state(currentTabProvider));
    co_return;
  }
  const RouteApplyHooks apply = container_.read(routeApplyHooksProvider);
  apply.openPane(*nav, container_,
                 PaneOpenRequest{.connectionId = connection->id,
                                 .sessionName = route.sessionName,
                                 .windowIndex = route.windowIndex,
                                 .paneId = route.paneId,
                                 .machine = std::nullopt,
                                 .reason = QStringLiteral("route-restore")});
}

void MyApp::initShareIntents() {
  const RootComponentHooks hooks = container_.read(rootComponentHooksProvider);
  if (Stream<Json>* payloads = hooks.sharePayloads()) {
    shares_ = payloads->listen([this](const Json& payload) { handleSharePayload(payload); });
  }
  FrameScheduler::instance().addPostFrameCallback([this, alive = alive_.token()] {
    if (alive) spawn(takeInitialShare(alive), "initial share");
  });
}

QCoro::Task<void> MyApp::takeInitialShare(AliveToken alive) {
  const RootComponentHooks hooks = container_.read(rootComponentHooksProvider);
  auto asking = hooks.initialShare();
  const std::optional<Json> initial = co_await std::move(asking);
  if (!alive || !initial || initialShareHandled_) co_return;
  initialShareHandled_ = true;
  handleSharePayload(*initial);
}

void MyApp::handleSharePayload(Json payload) { spawn(handleShare(std::move(payload), alive_.token()), "share intake"); }

QCoro::Task<void> MyApp::handleShare(Json payload, AliveToken alive) {
  (void)co_await waitForNavigator(alive);
  if (!alive) co_return;
  routeOverridden_ = true;
  Navigator* nav = navigator();
  if (!nav) co_return;
  nav->popUntilFirst();
  QPointer<Navigator> target = nav;
  FrameScheduler::instance().addPostFrameCallback([this, target, payload = std::move(payload), alive] {
    if (!alive || !target) return;
    container_.read(rootComponentHooksProvider).openShareTarget(*target, payload);
  });
}

}  // namespace wendrake
