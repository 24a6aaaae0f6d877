#pragma once
// Brings the preference store up to the current schema once per start, before any
// state holder reads it. The schema version lives under "prefs_schema_version".

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

namespace wendrake {

class PreferenceStore;
class SecureStorageService;

inline constexpr char kPrefsSchemaVersionKey[] = "prefs_schema_version";
inline constexpr char kLegacyGatewayTokenKey[] = "settings_gateway_token";

class PrefsMigrator {
 public:
  static constexpr int targetVersion = 2;

  // Runs every migration above the stored version in ascending order, recording
  // each version after its migration succeeded. A failing migration loses nothing:
  // it is logged, its version stays unrecorded (so it runs again next start) and
  // the run stops there. Returns the versions that ran; never throws.
  static QCoro::Task<QList<int>> run(PreferenceStore& prefs, SecureStorageService& secure);

  // "[1, 2]".
  static QString formatVersions(const QList<int>& versions);
};

}  // namespace wendrake
