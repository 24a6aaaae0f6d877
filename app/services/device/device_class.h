#pragma once
// The form factors that layout settings and the desktop wall are keyed by. The key
// is the text form used in preference keys and stored records.

#include <array>
#include <optional>

#include <QString>

namespace wendrake {

enum class DeviceClass { phonePortrait, phoneLandscape, tablet, desktop };

inline constexpr std::array<DeviceClass, 4> kDeviceClasses = {DeviceClass::phonePortrait, DeviceClass::phoneLandscape,
                                                              DeviceClass::tablet, DeviceClass::desktop};

// "phone_portrait", "phone_landscape", "tablet", "desktop".
QString deviceClassKey(DeviceClass deviceClass);
std::optional<DeviceClass> deviceClassFromKey(const QString& key);

}  // namespace wendrake
