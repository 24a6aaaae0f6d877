/*
 * Builds the ordered list of named start-up steps and returns it without running any of them; the
 * entry point runs it. Steps hand results to later ones through shared holders: the native core's
 * failure text reaches the telemetry report, and the saved route reaches the root component. The
 * order carries dependencies: the diagnostic log is initialised before debug lines are routed into
 * it, and the preference migrations come before the route is read and the root starts. The
 * preference and secure stores are asked for when a step runs, not while the list is built.
 */
#include "app/main/app_startup.h"

#include <memory>

#include <QPixmapCache>

#include "app/native_core/native_core_bridge.h"
#include "app/providers/route_restoration_provider.h"
#include "app/services/chaos/chaos_service.h"
#include "app/services/keychain/resilient_secret_store.h"
#include "app/services/keychain/secure_storage.h"
#include "app/services/license_service.h"
#include "app/services/prefs/prefs_migrator.h"
#include "app/services/version_info.h"
#include "app/services/diagnostics/phone_diagnostic_log.h"
#include "app/providers/l10n_source.h"
#include "app/services/storage/storage_maintenance.h"
#include "app/services/telemetry/telemetry_service.h"
#include "app/services/usage/data_usage_service.h"
#include "app/services/version_info.h"
#include "app/utils/diagnostic_logging_config.h"
#include "runtime/async/microtask.h"
#include "runtime/async/spawn.h"
#include "runtime/core/log.h"
#include "runtime/ui/frame_scheduler.h"

namespace wendrake {

namespace {

// Debug lines (counters, one-off traces) are kept in the diagnostic log; standard
// error shows them only with the verbose switch on. Installed once per run.
void routeDebugConsoleLinesToDiagnosticLog() {
  // A second installation would wrap the first sink in another one, and a debug line would then be
  // recorded once by each.
  static bool installed = false;
  if (installed) return;
  installed = true;
  // The new sink needs its predecessor, which is known once setConsoleSink returns, so the lambda
  // captures a shared holder that the return value fills. Until then the holder is empty, hence
  // the test before forwarding.
  auto previous = std::make_shared<LogSink>();
  *previous = setConsoleSink([previous](LogLevel level, const QString& line) {
    // The log's own failure lines are debug lines too; they must not come back here.
    static bool inside = false;
    if (level == LogLevel::debug && !inside) {
      inside = true;
      PhoneDiagnosticLog::instance().add(QStringLiteral("console"), line);
      inside = false;
    }
    if (*previous) (*previous)(level, line);
  });
}

}  // namespace

StartupSequence appStartupSequence(AppStartupSteps steps) {
  StartupSequence sequence;
  // setCacheLimit counts in kilobytes: 33,554,432 / 1024 = 32,768.
  sequence.addSync(QStringLiteral("image cache limits"), [] { QPixmapCache::setCacheLimit(kImageCacheBytes / 1024); });
  // Every caller of the native core has a fallback, so a library that cannot be
  // loaded is reported and start-up goes on with the bridge uninitialised.
  auto nativeCoreFailure = std::make_shared<std::optional<QString>>();
  sequence.add(QStringLiteral("native core"), [nativeCoreFailure]() -> QCoro::Task<void> {
    std::exception_ptr failure;
    try {
      co_await NativeCoreBridge::instance().init();
    } catch (...) {
      // The exception stops here, so the sequence sees a finished step. Its text goes to the
      // console now and into the holder for telemetry later; a holder left empty means there is
      // nothing to report.
      failure = std::current_exception();
    }
    if (!failure) co_return;
    const QString text = QString::fromUtf8(describeException(failure));
    consoleLog(u"native_core", QStringLiteral("init failed: ") + text + QStringLiteral("; going on without it"),
               LogLevel::warn);
    *nativeCoreFailure = text;
  });
  sequence.addSync(QStringLiteral("licences"), [] { LicenseService::registerLicenses(); });
  sequence.add(QStringLiteral("version"), [messenger = steps.messenger, prefs = steps.preferences]() -> QCoro::Task<void> {
    co_await VersionInfo::init(messenger, prefs ? &prefs() : nullptr);
  });
  sequence.add(QStringLiteral("curated texts"), []() -> QCoro::Task<void> { co_await L10nSource::instance().load(); });
  // Needs steps.preferences to be set, as the saved-route step does: calling an empty
  // std::function throws.
  sequence.addSync(QStringLiteral("diagnostic switch"),
                   [prefs = steps.preferences] { DiagnosticLoggingConfig::instance().initFromPrefs(prefs()); });
  sequence.add(QStringLiteral("phone diagnostic log"),
               []() -> QCoro::Task<void> { co_await PhoneDiagnosticLog::instance().init(); });
  sequence.addSync(QStringLiteral("debug console lines"), [] { routeDebugConsoleLinesToDiagnosticLog(); });
  // Telemetry's start also opens the activity log.
  sequence.add(QStringLiteral("telemetry"), []() -> QCoro::Task<void> { co_await Telemetry::instance().init(); });
  // Telemetry drops events logged before its start, so the native core's failure is
  // reported here.
  sequence.addSync(QStringLiteral("native core report"), [nativeCoreFailure] {
    if (!nativeCoreFailure->has_value()) return;
    Json ctx = Json::object();
    ctx["error"] = nativeCoreFailure->value().toStdString();
    Telemetry::instance().warn(QStringLiteral("native_core"), QStringLiteral("init_failed"), ctx);
  });
  sequence.add(QStringLiteral("data usage"), []() -> QCoro::Task<void> {
    const auto started = co_await DataUsageService::instance().init();
    if (!started) consoleLog(u"startup", QStringLiteral("data usage not started: ") + started.error(), LogLevel::warn);
  });
  sequence.addSync(QStringLiteral("toolkit error hook"), [] { installToolkitErrorHook(); });
  sequence.add(QStringLiteral("preference migrations"),
               [prefs = steps.preferences, secure = steps.secureStore,
                fallback = steps.secretFileFallback]() -> QCoro::Task<void> {
                 SecureStoreBridge* bridge = secure ? secure() : nullptr;
                 // Without a preference store or a secure store the step ends quietly and no
                 // migration runs.
                 if (!prefs || !bridge) co_return;
                 // An explicit choice wins over the host's: false keeps the secret file off even
                 // on a host that would allow it. The store is a local of the coroutine, so it
                 // lives until the awaited run has finished.
                 SecureStorageService store(*bridge,
                                            fallback.value_or(ResilientSecretStore::fallbackEnabledOnThisHost()));
                 const QList<int> ran = co_await PrefsMigrator::run(prefs(), store);
                 if (!ran.isEmpty()) {
                   consoleLog(u"PrefsMigrator", QStringLiteral("ran migrations: ") + PrefsMigrator::formatVersions(ran));
                 }
               });
  sequence.add(QStringLiteral("fault injection"), []() -> QCoro::Task<void> { co_await ChaosService::init(); });
  // Filled by the next step and read by the one after it. If loading throws, the holder stays
  // empty and the root component starts without a route.
  auto saved = std::make_shared<std::optional<SavedRoute>>();
  sequence.addSync(QStringLiteral("saved route"),
                   [saved, prefs = steps.preferences] { *saved = loadSavedRoute(prefs()); });
  sequence.addSync(QStringLiteral("root component"), [saved, start = steps.startRoot] { start(*saved); });
  // Registered after the root component, so the sweep starts once its first frame is drawn.
  sequence.addSync(QStringLiteral("post-frame sweep"), [] {
    FrameScheduler::instance().addPostFrameCallback(
        [] { spawn(StorageMaintenance::sweep(VersionInfo::buildNumber()), "storage sweep"); });
  });
  return sequence;
}

}  // namespace wendrake
