#pragma once
// The account's extension switches: which catalog plugins and which built-in rail
// controls are on. Choices load from a per-account cache at once, are refreshed from
// the hub, apply optimistically (the switch moves at once) and are pushed to the hub
// one by one: accepted ones settle, refused ones (4xx) revert and show `failed`,
// undeliverable ones stay `pendingSync` and are retried every 20 s. An older,
// device-local list of switched-off controls is honoured until it is migrated to
// the account or the migration is declined. A protected control is never off.

#include <functional>
#include <memory>
#include <optional>
#include <map>
#include <set>

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "app/services/auth/auth_state.h"
#include "app/services/extensions/extension_preferences.h"
#include "app/services/extensions/rail_registry.h"
#include "runtime/async/alive.h"
#include "runtime/clock/clock.h"
#include "runtime/providers/notifier.h"

namespace wendrake {

class ExtensionPreferencesApi;
class PreferenceStore;
class Timer;

struct ExtensionToggles {
  ExtensionPreferenceSnapshot snapshot;
  std::set<QString> legacyDisabled;  // qualified ids switched off by an earlier version
  bool operator==(const ExtensionToggles&) const = default;

  // False for a protected control; else off by the legacy list or an explicit false.
  bool isDisabled(const ContributionId& id) const;
  // The user's choice for the plugin, else `defaultValue`.
  bool isPackageEnabled(const QString& pluginId, bool defaultValue) const;
};

// What the holder reads of the rest of the application; a missing piece means no
// hub client (and no cache without a store).
struct ExtensionTogglesDeps {
  std::function<AuthState()> auth;
  std::function<QString()> hubUrl;  // the hub WebSocket address
  PreferenceStore* prefs = nullptr;
};

class ExtensionTogglesNotifier final : public Notifier<ExtensionToggles> {
 public:
  static constexpr Millis kRetryDelay{20'000};
  static constexpr const char* kCachePrefix = "wendrake_extension_prefs_v1_";
  static constexpr const char* kLegacyKey = "wendrake_extension_disabled_v1";
  static constexpr const char* kMigrationDeclinedKey = "wendrake_extension_disabled_v1_migration_declined";

  explicit ExtensionTogglesNotifier(ExtensionTogglesDeps deps = {});
  ~ExtensionTogglesNotifier() override;

  // With every sign-in state. Only a change of account resets the choices: a token
  // refresh keeps pending values and lets in-flight writes finish.
  void onAuthChanged(const AuthState& auth);

  bool isPackageEnabled(const QString& pluginId, bool defaultValue) const {
    return state().isPackageEnabled(pluginId, defaultValue);
  }
  bool isDisabled(const ContributionId& id) const { return state().isDisabled(id); }
  ExtensionWriteState writeStateFor(ExtensionSubjectKind kind, const QString& subjectId) const {
    return state().snapshot.writeStateFor(kind, subjectId);
  }

  // The new choice is published before the first wait; the task ends once the
  // flush it started has.
  QCoro::Task<void> setPackageEnabled(QString pluginId, bool enabled);
  QCoro::Task<void> setEnabled(ContributionId id, bool enabled);
  // Re-reads the account's choices from the hub, keeping local pending values on top.
  QCoro::Task<void> refresh();

  static QString cacheKeyFor(const QString& accountKey);
  static bool _isProtected(const ContributionId& id);

  // The catalog plugins' display names, when the legacy list switched off plugins.
  QStringList legacyMigrationTargets() const;
  // Writes every legacy entry to the account as an explicit off, then drops the list.
  QCoro::Task<void> migrateLegacyMasters();
  void declineLegacyMigration();
  bool legacyMigrationDeclined() const;

  // The signed-in account's id, empty when nobody is.
  QString accountKey() const { return accountKey_.value_or(QString()); }
  bool retryScheduled() const;
  // Stops the retry and every later step of running operations (the holder is going).
  void dispose();
  AliveToken aliveToken() const { return alive_.token(); }

 private:
  std::unique_ptr<ExtensionPreferencesApi> _api() const;
  QCoro::Task<void> _setDesired(ExtensionSubjectKind kind, QString subjectId, bool value, bool blocked);
  QCoro::Task<void> _flushPending();
  void _confirm(const QString& key, ExtensionSubjectKind kind, const QString& subjectId, bool value,
                std::int64_t revision);
  void _revert(const QString& key);
  void _markPendingSync();
  void _scheduleRetry();
  void _loadLocal();
  std::set<QString> _loadLegacyMasters() const;
  void _loadCache();
  void _writeCache();

  ExtensionTogglesDeps deps_;
  // None until a signed-in account was seen; "" for one without an id.
  std::optional<QString> accountKey_;
  bool disposed_ = false;
  std::unique_ptr<Timer> retry_;
  std::map<QString, std::uint64_t> writing_;  // keys with a write in flight, by the flush writing them
  std::uint64_t writerSerial_ = 0;
  // When each key was last confirmed, so a refresh asked before that keeps the confirmation.
  std::map<QString, std::uint64_t> confirmedAt_;
  std::uint64_t confirmSerial_ = 0;
  AliveFlag alive_;
};

}  // namespace wendrake
