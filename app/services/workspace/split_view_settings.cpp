#include "app/services/workspace/split_view_settings.h"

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
  if (maxPanes) return *maxPanes;
  switch (deviceClass) {
    case DeviceClass::phonePortrait:
    case DeviceClass::phoneLandscape:
      return 1;
    case DeviceClass::tablet:
      return 2;
    case DeviceClass::desktop:
      return 4;
  }
  return 1;
}

}  // namespace wendrake
