#pragma once
// The platform's coarse geolocation, reduced to what the location holder asks of it.
// Every call completes (a platform that never answers is cut off by its own time
// limit); failures are values carrying the error's type name for diagnostics.

#include <optional>

#include <qcoro/qcorotask.h>
#include <QString>

#include "runtime/clock/clock.h"
#include "runtime/core/result.h"

namespace wendrake {

enum class LocationPermission { denied, deniedForever, whileInUse, always, unableToDetermine };
QString locationPermissionName(LocationPermission permission);

struct GeoPosition {
  double latitude = 0;
  double longitude = 0;
  double accuracy = 0;  // metres
  bool operator==(const GeoPosition&) const = default;
};

struct LocationPlatformError {
  QString typeName;
  bool operator==(const LocationPlatformError&) const = default;
};

template <class T>
using LocationResult = Result<T, LocationPlatformError>;

class LocationPlatform {
 public:
  virtual ~LocationPlatform() = default;

  virtual QCoro::Task<LocationResult<bool>> servicesEnabled() = 0;
  virtual QCoro::Task<LocationResult<LocationPermission>> checkPermission() = 0;
  virtual QCoro::Task<LocationResult<LocationPermission>> requestPermission() = 0;
  // Low accuracy, no distance filter; fails when no position came within `timeLimit`.
  virtual QCoro::Task<LocationResult<std::optional<GeoPosition>>> currentPosition(Millis timeLimit) = 0;
  virtual QCoro::Task<LocationResult<std::optional<GeoPosition>>> lastKnownPosition() = 0;
};

}  // namespace wendrake
