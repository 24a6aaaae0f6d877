#pragma once
// The column count of the masonry pane surface: 0 (automatic) to 6.

#include <qcoro/qcorotask.h>

#include "runtime/async/alive.h"
#include "runtime/providers/notifier.h"
#include "runtime/providers/provider.h"

namespace wendrake {

class PreferenceStore;

struct MasonrySettings {
  int columns = 0;
  bool operator==(const MasonrySettings&) const = default;
};

class MasonrySettingsNotifier final : public Notifier<MasonrySettings> {
 public:
  static constexpr const char* kColumnsKey = "pane_surface_masonry_columns_v1";
  static constexpr int kMaxColumns = 6;

  explicit MasonrySettingsNotifier(PreferenceStore& prefs);

  // Clamped to 0..6; nothing happens when that is the current value.
  QCoro::Task<void> setColumns(int columns);

 private:
  PreferenceStore& prefs_;
  AliveFlag alive_;
};

extern NotifierProvider<MasonrySettingsNotifier> masonrySettingsProvider;  // keepAlive

}  // namespace wendrake
