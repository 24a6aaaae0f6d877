#pragma once
// How many panes are shown side by side, the order tiles fill in and which tile
// gives way when all are taken.

#include <optional>

#include <QString>

#include "app/services/device/device_class.h"

namespace wendrake {

enum class FillOrder { snake, rows, columns };
enum class OverflowMode { lru, fifo };

QString fillOrderName(FillOrder order);
QString overflowModeName(OverflowMode mode);

struct SplitViewSettings {
  std::optional<int> maxPanes;  // none: automatic for the device class
  FillOrder fillOrder = FillOrder::snake;
  OverflowMode overflowMode = OverflowMode::lru;

  // The setting when present, else 1, 1, 2 and 4 for the four device classes.
  int effectiveMaxPanes(DeviceClass deviceClass) const;
  bool operator==(const SplitViewSettings&) const = default;
};

}  // namespace wendrake
