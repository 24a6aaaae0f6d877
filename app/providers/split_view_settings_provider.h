#pragma once
// How many panes are shown side by side, the order tiles fill in and which tile
// gives way when all are taken. Publishes its defaults at once and loads its keys
// on a later turn; every setter publishes before it writes.

#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/services/device/device_class.h"
#include "runtime/async/alive.h"
#include "runtime/providers/notifier.h"
#include "runtime/providers/provider.h"

namespace wendrake {

class PreferenceStore;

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

class SplitViewSettingsNotifier final : public Notifier<SplitViewSettings> {
 public:
  static constexpr const char* kMaxPanesKey = "split_view_max_panes";
  static constexpr const char* kFillOrderKey = "split_view_fill_order";
  static constexpr const char* kOverflowModeKey = "split_view_overflow_mode";

  // `prefs` must outlive the holder.
  explicit SplitViewSettingsNotifier(PreferenceStore& prefs);

  QCoro::Task<void> setMaxPanes(std::optional<int> maxPanes);
  QCoro::Task<void> setFillOrder(FillOrder order);
  QCoro::Task<void> setOverflowMode(OverflowMode mode);

 private:
  void _load();
  PreferenceStore& prefs_;
  AliveFlag alive_;
};

extern NotifierProvider<SplitViewSettingsNotifier> splitViewSettingsProvider;  // keepAlive

}  // namespace wendrake
