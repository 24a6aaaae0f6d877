#include "app/providers/route_restoration_provider.h"

#include "app/providers/preferences_provider.h"
#include "runtime/core/log.h"
#include "runtime/json/json.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/preference_store.h"

namespace wendrake {
namespace {

QString savedRouteKey() { return QString::fromLatin1(kSavedRouteKey); }

// Keeps the tab and the two modes of `from`; everything else starts empty.
SavedRoute homeLike(const SavedRoute& from, qint64 tabIndex) {
  SavedRoute next;
  next.tabIndex = tabIndex;
  next.centralTabMode = from.centralTabMode;
  next.workHomeMode = from.workHomeMode;
  return next;
}

}  // namespace

std::optional<SavedRoute> loadSavedRoute(const PreferenceStore& prefs) {
  const auto text = prefs.getString(savedRouteKey());
  if (!text) return std::nullopt;
  const auto parsed = json::parse(text->toUtf8());
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return SavedRoute::fromJson(*parsed);
}

// The preference store answers from memory, so the stored route is taken at once;
// a save made right after creation then keeps the stored modes instead of racing a
// later load that would put an outdated route back.
RouteRestorationNotifier::RouteRestorationNotifier(PreferenceStore& prefs)
    : Notifier<SavedRoute>(loadSavedRoute(prefs).value_or(SavedRoute{})), prefs_(prefs) {}

// A discarded holder (the account purge) must not write the route back.
RouteRestorationNotifier::~RouteRestorationNotifier() { writes_.clear(); }

Future<void> RouteRestorationNotifier::saveHomeTab(qint64 tabIndex) {
  setState(homeLike(state(), tabIndex));
  return save();
}

Future<void> RouteRestorationNotifier::saveTerminalRoute(QString connectionId, std::optional<QString> sessionName,
                                                         std::optional<qint64> windowIndex,
                                                         std::optional<QString> paneId) {
  SavedRoute next = homeLike(state(), state().tabIndex);
  next.type = QString::fromLatin1(SavedRoute::kTerminal);
  next.connectionId = std::move(connectionId);
  next.sessionName = std::move(sessionName);
  next.windowIndex = windowIndex;
  next.paneId = std::move(paneId);
  setState(std::move(next));
  return save();
}

Future<void> RouteRestorationNotifier::clearTerminalRoute() {
  setState(homeLike(state(), state().tabIndex));
  return save();
}

Future<void> RouteRestorationNotifier::save() {
  // Each write stores the state of the moment it runs.
  writes_.enqueue([this] {
    const QString text = QString::fromUtf8(json::dumpBytes(state().toJson()));
    if (auto written = prefs_.setString(savedRouteKey(), text); !written) {
      consoleLog(u"route", QStringLiteral("saving the route failed: ") + written.error().message, LogLevel::warn);
    }
  });
  return writes_.drained();
}

NotifierProvider<RouteRestorationNotifier> routeRestorationProvider(
    "routeRestoration",
    [](Ref& ref) { return std::make_unique<RouteRestorationNotifier>(*ref.read(preferenceStoreProvider)); },
    Lifetime::keepAlive);

}  // namespace wendrake
