#pragma once
// The location platform over Qt Positioning's default position source. Without a
// source on this machine, location services count as disabled. Qt 6.4 has no
// permission API: a present source counts as allowed while in use, and an access
// error from it as denied.

#include <QPointer>

#include "app/services/localization/location_platform.h"
#include "runtime/clock/clock.h"

class QGeoPositionInfoSource;

namespace wendrake {

class QtLocationPlatform final : public LocationPlatform {
 public:
  QtLocationPlatform();
  ~QtLocationPlatform() override;

  QCoro::Task<LocationResult<bool>> servicesEnabled() override;
  QCoro::Task<LocationResult<LocationPermission>> checkPermission() override;
  QCoro::Task<LocationResult<LocationPermission>> requestPermission() override;
  QCoro::Task<LocationResult<std::optional<GeoPosition>>> currentPosition(Millis timeLimit) override;
  QCoro::Task<LocationResult<std::optional<GeoPosition>>> lastKnownPosition() override;

 private:
  // Created on first use, owned by the application object.
  QGeoPositionInfoSource* source();

  QPointer<QGeoPositionInfoSource> source_;
  bool looked_ = false;
  bool accessDenied_ = false;
};

}  // namespace wendrake
