#pragma once
// Keeps the account-synced settings in step with the hub. A sign-in to a new
// account fetches the account's values (after the settings' first load), adopts
// those without a pending local change, and seeds the account with local values it
// lacks; every local change is marked dirty, persisted, and pushed 600 ms after the
// last one (retried every 20 s until a push carried its current value); a
// "settings_changed" announcement from another device fetches and adopts again.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "app/providers/hub_bearer_access.h"
#include "runtime/async/alive.h"
#include "runtime/async/stream.h"
#include "runtime/clock/timer.h"
#include "runtime/json/json.h"
#include "runtime/providers/provider.h"

namespace wendrake {

struct AppSettings;
class HttpClient;
class ProviderContainer;

inline constexpr char kAccountSettingsDirtyKey[] = "account_settings_dirty_v1";
inline constexpr Millis kSettingsPushDelay{600};
inline constexpr Millis kSettingsRetryDelay{20'000};
inline constexpr Millis kSettingsRequestTimeout{10'000};
// The terminal's default font size until the terminal display provides one.
inline constexpr double kSystemDefaultFontSize = 14.0;

class AccountSettingsSync {
 public:
  explicit AccountSettingsSync(ProviderContainer& container);
  ~AccountSettingsSync();
  AccountSettingsSync(const AccountSettingsSync&) = delete;
  AccountSettingsSync& operator=(const AccountSettingsSync&) = delete;

  QCoro::Task<void> flush();
  void primeBaseline(const AppSettings& record);
  void dispose();

  const QStringList& dirtyKeys() const { return dirty_; }

  // The provider's listeners.
  void _onAuthChanged();
  void _onSettingsChanged(const AppSettings& record);

 private:
  void _onSettingsChangedPush(const Json& frame);
  QCoro::Task<void> _hydrate();
  QCoro::Task<void> _refetchAndAdopt();
  // A JSON object answer, none for another status; throws on a transport failure
  // or a body that is not an object.
  QCoro::Task<std::optional<Json>> _fetch(SignedInHub hub);
  // Throws on a malformed answer.
  QCoro::Task<void> _adopt(Json answer, QStringList* collecting);
  void _restoreDirty();
  void _persistDirty();
  void _markDirty(const QString& key);
  void _schedulePush();
  void _scheduleRetry();

  ProviderContainer& container_;
  std::unique_ptr<HttpClient> http_;
  std::optional<QString> lastAccountId_;
  bool adopting_ = false;
  bool flushing_ = false;
  QStringList dirty_;
  std::map<QString, Json> baseline_;
  Timer pushTimer_;
  Timer retryTimer_;
  Subscription hubAnnouncements_;
  bool disposed_ = false;
  AliveFlag alive_;
};

// Created with the application's container, disposed with the provider (keepAlive).
extern Provider<std::shared_ptr<AccountSettingsSync>> accountSettingsSyncProvider;

}  // namespace wendrake
