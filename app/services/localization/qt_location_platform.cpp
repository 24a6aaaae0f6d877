#include "app/services/localization/qt_location_platform.h"

#include <cmath>
#include <memory>

#include <QCoreApplication>
#include <QGeoPositionInfo>
#include <QGeoPositionInfoSource>

#include "runtime/async/completer.h"
#include "runtime/clock/timer.h"

namespace wendrake {

namespace {

// Beyond the source's own time limit, so a source that never answers still ends the wait.
constexpr Millis kAnswerMargin{2000};

QString errorName(QGeoPositionInfoSource::Error error) {
  switch (error) {
    case QGeoPositionInfoSource::AccessError: return QStringLiteral("AccessError");
    case QGeoPositionInfoSource::ClosedError: return QStringLiteral("ClosedError");
    case QGeoPositionInfoSource::UnknownSourceError: return QStringLiteral("UnknownSourceError");
    case QGeoPositionInfoSource::UpdateTimeoutError: return QStringLiteral("UpdateTimeoutError");
    case QGeoPositionInfoSource::NoError: break;
  }
  return QStringLiteral("NoError");
}

std::optional<GeoPosition> toPosition(const QGeoPositionInfo& info) {
  if (!info.isValid() || !info.coordinate().isValid()) return std::nullopt;
  const double accuracy = info.hasAttribute(QGeoPositionInfo::HorizontalAccuracy)
                              ? info.attribute(QGeoPositionInfo::HorizontalAccuracy)
                              : std::nan("");
  return GeoPosition{info.coordinate().latitude(), info.coordinate().longitude(), accuracy};
}

}  // namespace

QtLocationPlatform::QtLocationPlatform() = default;
QtLocationPlatform::~QtLocationPlatform() = default;

QGeoPositionInfoSource* QtLocationPlatform::source() {
  if (!looked_) {
    looked_ = true;
    source_ = QGeoPositionInfoSource::createDefaultSource(QCoreApplication::instance());
    if (source_) source_->setPreferredPositioningMethods(QGeoPositionInfoSource::NonSatellitePositioningMethods);
  }
  return source_.data();
}

QCoro::Task<LocationResult<bool>> QtLocationPlatform::servicesEnabled() { co_return source() != nullptr; }

QCoro::Task<LocationResult<LocationPermission>> QtLocationPlatform::checkPermission() {
  if (!source()) co_return LocationPermission::denied;
  co_return accessDenied_ ? LocationPermission::deniedForever : LocationPermission::whileInUse;
}

QCoro::Task<LocationResult<LocationPermission>> QtLocationPlatform::requestPermission() {
  co_return co_await checkPermission();
}

QCoro::Task<LocationResult<std::optional<GeoPosition>>> QtLocationPlatform::currentPosition(Millis timeLimit) {
  QGeoPositionInfoSource* src = source();
  if (!src) co_return fail(LocationPlatformError{QStringLiteral("UnknownSourceError")});

  using Answer = LocationResult<std::optional<GeoPosition>>;
  Completer<Answer> answer;
  // Only the first answer counts; later ones are ignored by the completer.
  auto finish = [answer](Answer result) mutable { answer.complete(std::move(result)); };
  QObject guard;
  QObject::connect(src, &QGeoPositionInfoSource::positionUpdated, &guard,
                   [finish](const QGeoPositionInfo& info) mutable { finish(toPosition(info)); });
  QObject::connect(src, &QGeoPositionInfoSource::errorOccurred, &guard,
                   [this, finish](QGeoPositionInfoSource::Error error) mutable {
                     if (error == QGeoPositionInfoSource::AccessError) accessDenied_ = true;
                     finish(fail(LocationPlatformError{errorName(error)}));
                   });
  QObject::connect(src, &QObject::destroyed, &guard, [finish]() mutable {
    finish(fail(LocationPlatformError{errorName(QGeoPositionInfoSource::ClosedError)}));
  });
  Timer cutOff;
  cutOff.start(timeLimit + kAnswerMargin, [finish]() mutable {
    finish(fail(LocationPlatformError{errorName(QGeoPositionInfoSource::UpdateTimeoutError)}));
  });
  src->requestUpdate(static_cast<int>(timeLimit.count()));
  co_return co_await answer.future();
}

QCoro::Task<LocationResult<std::optional<GeoPosition>>> QtLocationPlatform::lastKnownPosition() {
  QGeoPositionInfoSource* src = source();
  if (!src) co_return std::optional<GeoPosition>{};
  co_return toPosition(src->lastKnownPosition(true));
}

}  // namespace wendrake
