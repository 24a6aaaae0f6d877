/*
 * Runs the migration steps from a version-ordered table that are newer than the version stored in
 * the preferences. A step answers with a text, empty for success, and its version is written only
 * afterwards, so an interrupted start resumes at the first unrecorded step. A step can therefore
 * run more than once and has to cope with work it already did.
 */
#include "app/services/prefs/prefs_migrator.h"

#include <QStringList>

#include "app/services/keychain/secure_storage.h"
#include "runtime/core/log.h"
#include "runtime/storage/preference_store.h"

namespace wendrake {

namespace {

constexpr auto kMigratorTag = u"PrefsMigrator";

// An empty text when the step worked, else why it did not.
using MigrationOutcome = QString;

QCoro::Task<MigrationOutcome> migrateV1NoOp(PreferenceStore&, SecureStorageService&) { co_return QString(); }

// Copies first and removes last, so a repeat is harmless: if the removal fails after a save, the
// next run finds the token in the secure store, skips the save and tries only the removal again.
QCoro::Task<MigrationOutcome> migrateV2GatewayTokenToSecureStorage(PreferenceStore& prefs,
                                                                   SecureStorageService& secure) {
  const std::optional<QString> legacy = prefs.getString(QString::fromLatin1(kLegacyGatewayTokenKey));
  if (!legacy) co_return QString();
  auto existing = co_await secure.getGatewayToken();
  if (!existing) co_return QStringLiteral("reading the secure store failed: ") + existing.error().message;
  // A token already in the secure store is kept, and the legacy one is dropped without being
  // compared.
  if (!existing.value()) {
    auto saved = co_await secure.saveGatewayToken(*legacy);
    // The legacy key is the only copy until the secure store has taken it.
    if (!saved) co_return QStringLiteral("writing the secure store failed: ") + saved.error().message;
  }
  auto removed = prefs.remove(QString::fromLatin1(kLegacyGatewayTokenKey));
  if (!removed) co_return QStringLiteral("removing the legacy key failed: ") + removed.error().message;
  co_return QString();
}

struct Migration {
  int version;
  QCoro::Task<MigrationOutcome> (*run)(PreferenceStore&, SecureStorageService&);
};

// Keep versions ascending, and raise targetVersion with each new entry: a store already at
// targetVersion returns before this table is looked at.
constexpr Migration kMigrations[] = {
    {1, migrateV1NoOp},
    {2, migrateV2GatewayTokenToSecureStorage},
};

}  // namespace

QCoro::Task<QList<int>> PrefsMigrator::run(PreferenceStore& prefs, SecureStorageService& secure) {
  QList<int> ran;
  // A store without a version counts as 0 and gets every step; one at 1 gets only step 2.
  const qint64 stored = prefs.getInt(QString::fromLatin1(kPrefsSchemaVersionKey)).value_or(0);
  if (stored >= targetVersion) co_return ran;
  for (const Migration& migration : kMigrations) {
    if (migration.version <= stored) continue;
    QString failure;
    try {
      failure = co_await migration.run(prefs, secure);
    } catch (const std::exception& e) {
      failure = QString::fromUtf8(e.what());
    }
    if (failure.isEmpty()) {
      auto recorded = prefs.setInt(QString::fromLatin1(kPrefsSchemaVersionKey), migration.version);
      if (!recorded) failure = QStringLiteral("recording the version failed: ") + recorded.error().message;
    }
    if (!failure.isEmpty()) {
      consoleLog(kMigratorTag, QStringLiteral("migration %1 failed: %2").arg(migration.version).arg(failure),
                 LogLevel::warn);
      // Going on would record a higher version, and the next start would then skip this failed
      // step for good.
      co_return ran;
    }
    ran << migration.version;
  }
  co_return ran;
}

QString PrefsMigrator::formatVersions(const QList<int>& versions) {
  QStringList parts;
  for (int v : versions) parts << QString::number(v);
  return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

}  // namespace wendrake
