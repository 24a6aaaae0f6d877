// The three layout holders: split view, device layouts and masonry columns.
#include <algorithm>
#include <stdexcept>

#include "app/providers/device_layout_provider.h"
#include "app/providers/masonry_settings_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/split_view_settings_provider.h"
#include "runtime/async/microtask.h"
#include "runtime/core/log.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/preference_store.h"

namespace wendrake {

namespace {

constexpr auto kDeviceLayoutTag = u"DeviceLayout";

}  // namespace

// --- split view ------------------------------------------------------------

SplitViewSettingsNotifier::SplitViewSettingsNotifier(PreferenceStore& prefs) : prefs_(prefs) {
  // The load waits for a microtask, so the holder starts with its default state. The token keeps
  // the task from using a holder destroyed in the meantime.
  scheduleMicrotask([this, alive = alive_.token()] {
    if (alive) _load();
  });
}

void SplitViewSettingsNotifier::_load() {
  SplitViewSettings next;
  if (const auto n = prefs_.getInt(QString::fromLatin1(kMaxPanesKey))) next.maxPanes = static_cast<int>(*n);
  const QString fill = prefs_.getString(QString::fromLatin1(kFillOrderKey)).value_or(QString());
  // The stored name is compared with the name of each known order; a missing or unknown name
  // matches none and leaves the default.
  for (FillOrder o : {FillOrder::snake, FillOrder::rows, FillOrder::columns}) {
    if (fillOrderName(o) == fill) next.fillOrder = o;
  }
  const QString overflow = prefs_.getString(QString::fromLatin1(kOverflowModeKey)).value_or(QString());
  for (OverflowMode m : {OverflowMode::lru, OverflowMode::fifo}) {
    if (overflowModeName(m) == overflow) next.overflowMode = m;
  }
  setState(next);
}

// No value means no stored limit: the key is removed rather than written, so the next load finds
// nothing and keeps the default.
QCoro::Task<void> SplitViewSettingsNotifier::setMaxPanes(std::optional<int> maxPanes) {
  auto next = state();
  next.maxPanes = maxPanes;
  setState(next);
  if (maxPanes) {
    (void)prefs_.setInt(QString::fromLatin1(kMaxPanesKey), *maxPanes);
  } else {
    (void)prefs_.remove(QString::fromLatin1(kMaxPanesKey));
  }
  // Nothing is awaited here; the co_return is what makes the function a coroutine that can return
  // a Task.
  co_return;
}

QCoro::Task<void> SplitViewSettingsNotifier::setFillOrder(FillOrder order) {
  auto next = state();
  next.fillOrder = order;
  setState(next);
  (void)prefs_.setString(QString::fromLatin1(kFillOrderKey), fillOrderName(order));
  co_return;
}

QCoro::Task<void> SplitViewSettingsNotifier::setOverflowMode(OverflowMode mode) {
  auto next = state();
  next.overflowMode = mode;
  setState(next);
  (void)prefs_.setString(QString::fromLatin1(kOverflowModeKey), overflowModeName(mode));
  co_return;
}

NotifierProvider<SplitViewSettingsNotifier> splitViewSettingsProvider(
    "splitViewSettings",
    [](Ref& ref) { return std::make_unique<SplitViewSettingsNotifier>(*ref.read(preferenceStoreProvider)); },
    Lifetime::keepAlive);

// --- masonry ---------------------------------------------------------------

MasonrySettingsNotifier::MasonrySettingsNotifier(PreferenceStore& prefs) : prefs_(prefs) {
  scheduleMicrotask([this, alive = alive_.token()] {
    if (!alive) return;
    const auto stored = prefs_.getInt(QString::fromLatin1(kColumnsKey));
    // A stored number out of range is ignored, not clamped: a stored -1 leaves the default,
    // whereas setColumns(-1) becomes 0, which the log calls auto.
    if (stored && *stored >= 0 && *stored <= kMaxColumns) setState(MasonrySettings{static_cast<int>(*stored)});
  });
}

QCoro::Task<void> MasonrySettingsNotifier::setColumns(int columns) {
  const int clamped = std::clamp(columns, 0, kMaxColumns);
  // Compared after clamping, so a request beyond the maximum while already at the maximum neither
  // publishes nor writes.
  if (clamped == state().columns) co_return;
  setState(MasonrySettings{clamped});
  (void)prefs_.setInt(QString::fromLatin1(kColumnsKey), clamped);
  consoleLog(u"PaneSurface", QStringLiteral("masonry columns \u2192 ") +
                                 (clamped == 0 ? QStringLiteral("auto") : QString::number(clamped)));
}

NotifierProvider<MasonrySettingsNotifier> masonrySettingsProvider(
    "masonrySettings",
    [](Ref& ref) { return std::make_unique<MasonrySettingsNotifier>(*ref.read(preferenceStoreProvider)); },
    Lifetime::keepAlive);

// --- device layouts --------------------------------------------------------

DeviceLayoutNotifier::DeviceLayoutNotifier(PreferenceStore& prefs) : prefs_(prefs) {
  // Published at once so that every device class has a layout to show before the stored ones are
  // read.
  DeviceLayouts defaults;
  for (DeviceClass c : kDeviceClasses) defaults.layouts[c] = DeviceLayout::defaultFor(c);
  setState(defaults);
  scheduleMicrotask([this, alive = alive_.token()] {
    if (alive) _load();
  });
}

// Each class is read from its own key and fails on its own: a corrupt text resets that class and
// leaves the others as stored. Defaults chosen here stay in memory; setSlot is what writes a
// layout.
void DeviceLayoutNotifier::_load() {
  DeviceLayouts next;
  for (DeviceClass c : kDeviceClasses) {
    const QString key = deviceClassKey(c);
    const std::optional<QString> text = prefs_.getString(keyFor(c));
    if (!text) {
      next.layouts[c] = DeviceLayout::defaultFor(c);
      consoleLog(kDeviceLayoutTag, QStringLiteral("seeded default for class=%1 (%2 slot(s))")
                                       .arg(key)
                                       .arg(DeviceLayout::minimumSlots(c)));
      continue;
    }
    // The throws bring unparsable text and JSON that is not an object to the same handler as an
    // exception from fromJson, so all of them end in the default layout.
    try {
      std::string error;
      const std::optional<Json> parsed = json::parse(text->toUtf8(), &error);
      if (!parsed) throw std::runtime_error(error.empty() ? "not JSON" : error);
      if (!parsed->is_object()) throw std::runtime_error("not an object");
      next.layouts[c] = DeviceLayout::fromJson(c, *parsed);
      consoleLog(kDeviceLayoutTag, QStringLiteral("loaded class=%1 slots=%2 occupied=%3")
                                       .arg(key)
                                       .arg(next.layouts[c].slotList.size())
                                       .arg(next.layouts[c].occupied()));
    } catch (const std::exception& e) {
      next.layouts[c] = DeviceLayout::defaultFor(c);
      consoleLog(kDeviceLayoutTag, QStringLiteral("corrupt layout for %1 \u2014 resetting: %2")
                                       .arg(key, QString::fromUtf8(e.what())));
    }
  }
  // The state must be set before the completion, because a setSlot waiting on it goes on to edit
  // whatever layouts it then finds.
  setState(next);
  loaded_.complete();
}

DeviceLayout DeviceLayoutNotifier::layoutFor(DeviceClass deviceClass) const {
  const auto it = state().layouts.find(deviceClass);
  return it != state().layouts.end() ? it->second : DeviceLayout::defaultFor(deviceClass);
}

QCoro::Task<void> DeviceLayoutNotifier::setSlot(DeviceClass deviceClass, int index, LayoutSlot slot) {
  // An edit made before the load would start from the defaults: saving it would replace the stored
  // layout, and the load would then publish over it. The token is taken before the wait because
  // the holder may be gone afterwards.
  if (!loaded_.isCompleted()) {
    const AliveToken alive = alive_.token();
    co_await loaded_.future();
    if (!alive) co_return;
  }
  // Read after the wait, so the edit builds on the loaded layout.
  DeviceLayout layout = layoutFor(deviceClass);
  const QString key = deviceClassKey(deviceClass);
  // Slots are only replaced, never added: with 4 slots, 0 to 3 are accepted and 4 is logged and
  // dropped.
  if (index < 0 || index >= static_cast<int>(layout.slotList.size())) {
    consoleLog(kDeviceLayoutTag, QStringLiteral("setSlot rejected: class=%1 index=%2 size=%3")
                                     .arg(key)
                                     .arg(index)
                                     .arg(layout.slotList.size()));
    co_return;
  }
  if (layout.slotList[static_cast<size_t>(index)] == slot) co_return;
  layout.slotList[static_cast<size_t>(index)] = slot;
  // The whole set is copied and one class replaced, while the store is written for that class
  // alone.
  auto next = state();
  next.layouts[deviceClass] = layout;
  setState(next);
  (void)prefs_.setString(keyFor(deviceClass), QString::fromStdString(json::dump(layout.toJson())));
  consoleLog(kDeviceLayoutTag, QStringLiteral("save class=%1 slot=%2 conn=%3 sess=%4")
                                   .arg(key)
                                   .arg(index)
                                   .arg(slot.connectionId.value_or(QStringLiteral("-")),
                                        slot.sessionName.value_or(QStringLiteral("-"))));
}

// Moves each slot that shows the source session of this connection to the target session. Every
// move goes through setSlot, so it is published and saved separately: if slots 0 and 2 match,
// there are two saves and slot 1 is untouched.
QCoro::Task<void> DeviceLayoutNotifier::repointSlotsForMerge(
    QString connectionId, QString source, QString target,
    std::function<std::optional<qint64>(const QString& paneId)> windowOf) {
  const AliveToken alive = alive_.token();
  // A copy, because setSlot replaces the state while the loops still hold references to its
  // layouts and slots.
  const DeviceLayouts before = state();
  for (const auto& [deviceClass, layout] : before.layouts) {
    for (size_t i = 0; i < layout.slotList.size(); ++i) {
      const LayoutSlot& slot = layout.slotList[i];
      // An unset connection or session never equals a given name, so empty slots are passed over.
      if (slot.connectionId != connectionId || slot.sessionName != source) continue;
      LayoutSlot moved = slot;
      moved.sessionName = target;
      // The window index changes only when the slot names a pane and the callback knows its
      // window; otherwise the old index is kept.
      if (slot.paneId && windowOf) {
        if (const std::optional<qint64> window = windowOf(*slot.paneId)) moved.windowIndex = window;
      }
      co_await setSlot(deviceClass, static_cast<int>(i), moved);
      // The holder may have gone during the await, and the next round would call setSlot on it.
      if (!alive) co_return;
    }
  }
}

NotifierProvider<DeviceLayoutNotifier> deviceLayoutProvider(
    "deviceLayout", [](Ref& ref) { return std::make_unique<DeviceLayoutNotifier>(*ref.read(preferenceStoreProvider)); },
    Lifetime::keepAlive);

}  // namespace wendrake
