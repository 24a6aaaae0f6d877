/*
 * Holds the switch in one process-wide instance and tells listeners when it flips.
 */
#include "app/utils/diagnostic_logging_config.h"

#include "runtime/storage/preference_store.h"

namespace wendrake {

DiagnosticLoggingConfig& DiagnosticLoggingConfig::instance() {
  static DiagnosticLoggingConfig config;
  return config;
}

void DiagnosticLoggingConfig::initFromPrefs(const PreferenceStore& prefs) {
  setEnabled(prefs.getBool(QString::fromLatin1(kPreferenceKey)).value_or(true));
}

void DiagnosticLoggingConfig::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  // Stored before the listeners run, so one that calls enabled() already sees the new value.
  enabled_ = enabled;
  changes_.add(enabled);
}

}  // namespace wendrake
