#include "app/services/localization/location_provider.h"

#include <cmath>

#include "app/services/diagnostics/phone_diagnostic_log.h"
#include "app/services/localization/locale_target.h"
#include "app/services/localization/location_platform.h"
#include "runtime/clock/clock.h"
#include "runtime/json/json.h"
#include "runtime/storage/preference_store.h"

namespace wendrake {

namespace {

const QString kLocationSource = QStringLiteral("Location");

void locationLog(const char* message, const Json& ctx) {
  PhoneDiagnosticLog::instance().add(kLocationSource, QString::fromLatin1(message), ctx);
}


}  // namespace

QString locationPermissionName(LocationPermission permission) {
  switch (permission) {
    case LocationPermission::denied: return QStringLiteral("denied");
    case LocationPermission::deniedForever: return QStringLiteral("deniedForever");
    case LocationPermission::whileInUse: return QStringLiteral("whileInUse");
    case LocationPermission::always: return QStringLiteral("always");
    case LocationPermission::unableToDetermine: return QStringLiteral("unableToDetermine");
  }
  return {};
}

LocationState LocationState::copyWith(const Changes& c) const {
  LocationState next = *this;
  if (c.latitude) next.latitude = c.latitude;
  if (c.longitude) next.longitude = c.longitude;
  if (c.lastFixAtMs) next.lastFixAtMs = c.lastFixAtMs;
  if (c.permissionDenied) next.permissionDenied = *c.permissionDenied;
  if (c.requested) next.requested = *c.requested;
  return next;
}

bool LocationState::isStale() const { return isStaleAt(Clock::current().wallMillis()); }

bool LocationState::isStaleAt(qint64 nowMs) const { return !lastFixAtMs || nowMs - *lastFixAtMs > kStaleAfterMs; }

LocationNotifier::LocationNotifier(LocationPlatform& platform, PreferenceStore& prefs)
    : platform_(platform), prefs_(prefs) {
  const auto lat = prefs_.getDouble(QString::fromLatin1(kLatKey));
  const auto lon = prefs_.getDouble(QString::fromLatin1(kLonKey));
  if (lat && lon && !state().hasCoordinates()) {
    LocationState next = state();
    next.latitude = lat;
    next.longitude = lon;
    next.lastFixAtMs = prefs_.getInt(QString::fromLatin1(kFixAtKey));
    setState(std::move(next));
  }
}

QCoro::Task<void> LocationNotifier::ensure() {
  if (busy_) co_return;
  if (state().hasCoordinates() && state().requested && !state().isStale()) co_return;
  busy_ = true;
  const AliveToken alive = alive_.token();
  co_await _ensure();
  if (alive) busy_ = false;
}

QCoro::Task<void> LocationNotifier::_ensure() {
  const AliveToken alive = alive_.token();
  auto markRequested = [this](bool deniedWithoutFix) {
    setState(state().copyWith({.permissionDenied = deniedWithoutFix ? std::optional<bool>(!state().hasCoordinates())
                                                                     : std::nullopt,
                               .requested = true}));
  };
  auto failed = [&](const LocationPlatformError& error) {
    locationLog("error", Json{{"error", error.typeName.toStdString()}});
    markRequested(false);
  };

  auto enabled = co_await platform_.servicesEnabled();
  if (!alive) co_return;
  if (!enabled.ok()) co_return failed(enabled.error());
  if (!enabled.value()) {
    locationLog("service_disabled", Json{{"hadCoords", state().hasCoordinates()}});
    markRequested(true);
    co_return;
  }

  auto checked = co_await platform_.checkPermission();
  if (!alive) co_return;
  if (!checked.ok()) co_return failed(checked.error());
  const LocationPermission before = checked.value();
  LocationPermission permission = before;
  if (permission == LocationPermission::denied) {
    auto asked = co_await platform_.requestPermission();
    if (!alive) co_return;
    if (!asked.ok()) co_return failed(asked.error());
    permission = asked.value();
  }
  if (permission == LocationPermission::denied || permission == LocationPermission::deniedForever) {
    locationLog("permission_denied", Json{{"before", locationPermissionName(before).toStdString()},
                                      {"after", locationPermissionName(permission).toStdString()},
                                      {"hadCoords", state().hasCoordinates()}});
    markRequested(true);
    co_return;
  }

  std::optional<QString> currentError;
  std::optional<GeoPosition> position;
  QString source = QStringLiteral("current");
  auto current = co_await platform_.currentPosition(kPositionTimeLimit);
  if (!alive) co_return;
  if (current.ok()) {
    position = current.value();
  } else {
    currentError = current.error().typeName;
  }
  if (!position) {
    source = QStringLiteral("lastKnown");
    auto last = co_await platform_.lastKnownPosition();
    if (!alive) co_return;
    if (!last.ok()) co_return failed(last.error());
    position = last.value();
  }

  if (!position) {
    locationLog("no_fix", Json{{"currentError", json::textOrNull(currentError)},
                           {"permission", locationPermissionName(permission).toStdString()},
                           {"hadCoords", state().hasCoordinates()}});
    markRequested(false);
    co_return;
  }

  const qint64 now = Clock::current().wallMillis();
  locationLog("fix", Json{{"source", source.toStdString()},
                      {"currentError", json::textOrNull(currentError)},
                      {"permission", locationPermissionName(permission).toStdString()},
                      {"bucket", locationBucket(position->latitude, position->longitude).toStdString()},
                      {"accuracy", std::isfinite(position->accuracy) ? Json(std::llround(position->accuracy))
                                                                     : Json(nullptr)}});
  setState(LocationState{position->latitude, position->longitude, now, false, true});
  (void)prefs_.setDouble(QString::fromLatin1(kLatKey), position->latitude);
  (void)prefs_.setDouble(QString::fromLatin1(kLonKey), position->longitude);
  (void)prefs_.setInt(QString::fromLatin1(kFixAtKey), now);
}

}  // namespace wendrake
