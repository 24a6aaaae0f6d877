#pragma once
// The one diagnostic switch: while it is off, telemetry, the phone diagnostic log,
// the activity log, the session recorder and the layout jitter log record nothing.
// The settings holder drives it and persists its preference; the switch never writes.

#include <functional>

#include "runtime/async/stream.h"

namespace wendrake {

class PreferenceStore;

class DiagnosticLoggingConfig {
 public:
  static constexpr const char* kPreferenceKey = "settings_debug_logging_enabled";

  static DiagnosticLoggingConfig& instance();

  bool enabled() const { return enabled_; }
  // Told only when the value changes, in registration order.
  [[nodiscard]] Subscription listen(std::function<void(bool)> onChange) { return changes_.listen(std::move(onChange)); }

  // Reads the preference once at start-up; absent (or not a boolean) means on.
  void initFromPrefs(const PreferenceStore& prefs);
  void setEnabled(bool enabled);

 private:
  DiagnosticLoggingConfig() = default;

  bool enabled_ = true;
  Stream<bool> changes_;
};

}  // namespace wendrake
