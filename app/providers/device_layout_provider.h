#pragma once
// For each device class a fixed row of pane slotList, stored as JSON under "layout."
// plus the class key. Publishes the default layouts at once and loads on a later
// turn; setSlot waits for that load, however long it takes, so a slot set early
// neither drops the stored layout nor is dropped by it.

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/services/device/device_class.h"
#include "runtime/async/alive.h"
#include "runtime/async/completer.h"
#include "runtime/json/json.h"
#include "runtime/providers/notifier.h"
#include "runtime/providers/provider.h"

namespace wendrake {

class PreferenceStore;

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

class DeviceLayoutNotifier final : public Notifier<DeviceLayouts> {
 public:
  static QString keyFor(DeviceClass deviceClass) { return QStringLiteral("layout.") + deviceClassKey(deviceClass); }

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
