#pragma once
// The split view's settings holder. Publishes its defaults at once and loads its
// keys on a later turn; every setter publishes before it writes.

#include <optional>

#include <qcoro/qcorotask.h>

#include "app/services/workspace/split_view_settings.h"
#include "runtime/async/alive.h"
#include "runtime/providers/notifier.h"
#include "runtime/providers/provider.h"

namespace wendrake {

class PreferenceStore;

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
