#include "app/services/workspace/split_view_settings.h"

#include "app/services/workspace/device_layout.h"

namespace wendrake {

QString fillOrderName(FillOrder order) {
  switch (order) {
    case FillOrder::snake:
      return QStringLiteral("snake");
    case FillOrder::rows:
      return QStringLiteral("rows");
    case FillOrder::columns:
      return QStringLiteral("columns");
  }
  return QStringLiteral("snake");
}

QString overflowModeName(OverflowMode mode) {
  return mode == OverflowMode::fifo ? QStringLiteral("fifo") : QStringLiteral("lru");
}

int SplitViewSettings::effectiveMaxPanes(DeviceClass deviceClass) const {
  // Unset, a device shows as many panes as its layout holds at the least.
  return maxPanes ? *maxPanes : DeviceLayout::minimumSlots(deviceClass);
}

}  // namespace wendrake
