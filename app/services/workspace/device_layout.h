#pragma once
// A device class's fixed row of pane slots, as stored under "layout." plus the
// class key.

#include <map>
#include <optional>
#include <vector>

#include <QString>

#include "app/services/device/device_class.h"
#include "runtime/json/json.h"

namespace wendrake {

// The preference key of a class's stored layout.
inline QString deviceLayoutKey(DeviceClass deviceClass) {
  return QStringLiteral("layout.") + deviceClassKey(deviceClass);
}

struct LayoutSlot {
  std::optional<QString> connectionId;
  std::optional<QString> sessionName;
  std::optional<qint64> windowIndex;
  std::optional<QString> paneId;

  bool isEmpty() const { return !connectionId && !sessionName && !windowIndex && !paneId; }
  // Only the members that are present, in field order.
  Json toJson() const;
  bool operator==(const LayoutSlot&) const = default;
};

struct DeviceLayout {
  std::vector<LayoutSlot> slotList;

  // 1, 1, 2 and 4 for the four classes.
  static int minimumSlots(DeviceClass deviceClass);
  static DeviceLayout defaultFor(DeviceClass deviceClass);
  // Throws std::runtime_error on a member of the wrong type; entries that are not
  // objects are skipped; padded with empty slotList up to the class's minimum.
  static DeviceLayout fromJson(DeviceClass deviceClass, const Json& object);
  Json toJson() const;
  int occupied() const;
  bool operator==(const DeviceLayout&) const = default;
};

struct DeviceLayouts {
  std::map<DeviceClass, DeviceLayout> layouts;
  bool operator==(const DeviceLayouts&) const = default;
};

}  // namespace wendrake
