#include "app/services/device/device_class.h"

namespace wendrake {

QString deviceClassKey(DeviceClass deviceClass) {
  switch (deviceClass) {
    case DeviceClass::phonePortrait:
      return QStringLiteral("phone_portrait");
    case DeviceClass::phoneLandscape:
      return QStringLiteral("phone_landscape");
    case DeviceClass::tablet:
      return QStringLiteral("tablet");
    case DeviceClass::desktop:
      return QStringLiteral("desktop");
  }
  return QStringLiteral("desktop");
}

std::optional<DeviceClass> deviceClassFromKey(const QString& key) {
  for (DeviceClass c : kDeviceClasses) {
    if (deviceClassKey(c) == key) return c;
  }
  return std::nullopt;
}

}  // namespace wendrake
