#include "app/providers/preferences_provider.h"

#include <QDir>

#include "app/providers/l10n_source.h"
#include "runtime/core/log.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/preference_store.h"
#include "runtime/storage/sqlite_preference_backend.h"
#include "runtime/storage/unavailable_preference_backend.h"

namespace wendrake {

std::unique_ptr<PreferenceStore> openAppPreferences(const QString& path) {
  auto backend = SqlitePreferenceBackend::open(path);
  QString reason;
  if (backend) {
    auto opened = PreferenceStore::open(std::move(backend).value());
    if (opened) return std::move(opened).value();
    reason = opened.error().message;
  } else {
    reason = backend.error().message;
  }
  consoleLog(u"prefs",
             QStringLiteral("preference file unavailable (%1); settings are not saved in this run").arg(reason),
             LogLevel::error);
  // The result is unwrapped without a test, so opening a store over this backend has to succeed.
  return std::move(PreferenceStore::open(std::make_unique<UnavailablePreferenceBackend>(reason))).value();
}

// The static is initialised once, on the first call, so a failed open is not retried while the
// process runs.
PreferenceStore& appPreferences() {
  static std::unique_ptr<PreferenceStore> store = openAppPreferences(PreferenceStore::defaultPath());
  return *store;
}

// The unavailable case is tested first: a report with both conditions yields only that notice.
std::optional<QString> preferenceNoticeText(const PreferenceOpenReport& report, ProviderContainer& container) {
  if (report.unavailableReason) {
    return dlFill(container, QStringLiteral("preferencesUnavailableNotice"), {{QStringLiteral("reason"), *report.unavailableReason}},
                  QStringLiteral("Settings cannot be saved: {reason}. Changes made now are lost when Wendrake "
                                 "quits; the next start tries again."));
  }
  if (report.damagedFileMovedAside) {
    return dlFill(container, QStringLiteral("preferencesResetNotice"),
                  {{QStringLiteral("path"), QDir::toNativeSeparators(report.movedAsidePath)}},
                  QStringLiteral("Settings were reset because the settings file was damaged. The old file was kept "
                                 "as {path}."));
  }
  return std::nullopt;
}

Provider<PreferenceStore*> preferenceStoreProvider("preferenceStore", [](Ref&) { return &appPreferences(); },
                                                   Lifetime::keepAlive);

}  // namespace wendrake
