#pragma once
// The holder of each device class's row of pane slots. Publishes the default
// layouts at once and loads on a later turn; setSlot waits for that load, however
// long it takes, so a slot set early neither drops the stored layout nor is dropped
// by it.

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/services/device/device_class.h"
#include "app/services/workspace/device_layout.h"
#include "runtime/async/alive.h"
#include "runtime/async/completer.h"
#include "runtime/json/json.h"
#include "runtime/providers/notifier.h"
#include "runtime/providers/provider.h"

namespace wendrake {

class PreferenceStore;

class DeviceLayoutNotifier final : public Notifier<DeviceLayouts> {
 public:
  static QString keyFor(DeviceClass deviceClass) { return deviceLayoutKey(deviceClass); }

  explicit DeviceLayoutNotifier(PreferenceStore& prefs);

  bool loaded() const { return loaded_.isCompleted(); }
  DeviceLayout layoutFor(DeviceClass deviceClass) const;
  QCoro::Task<void> setSlot(DeviceClass deviceClass, int index, LayoutSlot slot);
  QCoro::Task<void> repointSlotsForMerge(QString connectionId, QString source, QString target,
                                         std::function<std::optional<qint64>(const QString& paneId)> windowOf);

 private:
  void _load();
  PreferenceStore& prefs_;
  Completer<void> loaded_;
  AliveFlag alive_;
};

extern NotifierProvider<DeviceLayoutNotifier> deviceLayoutProvider;  // keepAlive

}  // namespace wendrake
