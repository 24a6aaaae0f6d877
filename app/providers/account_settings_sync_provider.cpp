/*
 * Mirrors the account's settings between the local store and the hub, using a baseline of last
 * known values to tell a user's change from one the hub sent. A new account leads through
 * _hydrate, _fetch and _adopt to a push; a local change goes through _onSettingsChanged into the
 * dirty list, which is persisted and sent by flush after a delay. Both paths share baseline_ and
 * dirty_, and adopting_ keeps adopted values from being taken for local changes. Coroutines take
 * an alive token before they suspend and check it before they touch members again.
 */
#include "app/providers/account_settings_sync_provider.h"

#include "app/providers/auth_provider.h"
#include "app/providers/hub_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/settings_provider.h"
#include "app/services/hub/hub_message_dispatch.h"
#include "app/services/settings/settings_scope.h"
#include "runtime/async/spawn.h"
#include "runtime/core/log.h"
#include "runtime/net/http_client.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/preference_store.h"

namespace wendrake {

namespace {

constexpr auto kSyncTag = u"settings-sync";

const QString kSettingsPath = QStringLiteral("/v1/account/settings");
const QString kSettingsUsageTag = QStringLiteral("account_settings");

}  // namespace

AccountSettingsSync::AccountSettingsSync(ProviderContainer& container)
    : container_(container), http_(std::make_unique<HttpClient>()) {
  hubAnnouncements_ = container_.read(hubProvider).dispatch().settingsChangedStream().listen(
      [this](const Json& frame) { _onSettingsChangedPush(frame); });
}

AccountSettingsSync::~AccountSettingsSync() { dispose(); }

// The hub subscription and both timers call back through a plain this, so they must be stopped
// before the object goes; the destructor therefore calls this too.
void AccountSettingsSync::dispose() {
  disposed_ = true;
  hubAnnouncements_.cancel();
  pushTimer_.stop();
  retryTimer_.stop();
}

void AccountSettingsSync::_onAuthChanged() {
  if (disposed_) return;
  const AuthState& auth = container_.state(authProvider);
  if (auth.status != AuthStatus::authenticated) return;
  // Notifications that keep the same account, such as a renewed token, end here. So does a first
  // authenticated state without an account id, since lastAccountId_ is empty then as well.
  if (auth.accountId == lastAccountId_) return;
  lastAccountId_ = auth.accountId;
  spawn(_hydrate(), "settings-sync hydrate");
}

// Fills in only the keys that have no baseline yet, so a value already recorded from a settings
// notification or an adoption is not replaced.
void AccountSettingsSync::primeBaseline(const AppSettings& record) {
  for (const SyncedSetting& s : accountSyncedSettings()) {
    if (!baseline_.count(s.key)) baseline_[s.key] = s.read(record);
  }
}

// Merges the stored keys with those marked since, without duplicates, so that changes an earlier
// run could not send join the next push.
void AccountSettingsSync::_restoreDirty() {
  PreferenceStore* prefs = container_.read(preferenceStoreProvider);
  if (!prefs) return;
  for (const QString& key : prefs->getStringList(QString::fromLatin1(kAccountSettingsDirtyKey)).value_or(QStringList())) {
    if (!dirty_.contains(key)) dirty_ << key;
  }
}

void AccountSettingsSync::_persistDirty() {
  if (PreferenceStore* prefs = container_.read(preferenceStoreProvider)) {
    (void)prefs->setStringList(QString::fromLatin1(kAccountSettingsDirtyKey), dirty_);
  }
}

// Changes memory only: callers mark a whole batch and then call _persistDirty once.
void AccountSettingsSync::_markDirty(const QString& key) {
  if (!dirty_.contains(key)) dirty_ << key;
}

void AccountSettingsSync::_schedulePush() {
  if (disposed_) return;
  pushTimer_.start(kSettingsPushDelay, [this] { spawn(flush(), "settings-sync push"); });
}

void AccountSettingsSync::_scheduleRetry() {
  if (disposed_) return;
  retryTimer_.start(kSettingsRetryDelay, [this] {
    if (!dirty_.isEmpty()) spawn(flush(), "settings-sync retry");
  });
}

// None means the hub answered with a status other than 200, whether the client reports that as an
// error or as a response. An exception means no usable answer arrived.
QCoro::Task<std::optional<Json>> AccountSettingsSync::_fetch(SignedInHub hub) {
  const AliveToken alive = alive_.token();
  auto result = co_await http_->send(hub.request("GET", kSettingsPath, kSettingsRequestTimeout, kSettingsUsageTag));
  if (!alive) co_return std::nullopt;
  if (!result) {
    if (result.error().kind == HttpError::Kind::status) co_return std::nullopt;
    throw std::runtime_error(result.error().describe().toStdString());
  }
  if (result.value().status != 200) co_return std::nullopt;
  const std::optional<Json>& body = result.value().json();
  if (!body || !body->is_object()) throw std::runtime_error("the answer is not a JSON object");
  co_return *body;
}

// Writes differing account values into the store, then has the settings reload from it. The list
// behind collecting receives the keys the account has no entry for; it lives in the caller's
// frame, which stays in place while the caller awaits this task.
QCoro::Task<void> AccountSettingsSync::_adopt(Json answer, QStringList* collecting) {
  const AliveToken alive = alive_.token();
  SettingsNotifier& settings = container_.read(settingsProvider);
  PreferenceStore* prefs = container_.read(preferenceStoreProvider);
  if (!prefs) co_return;
  const Json* entries = json::member(answer, "settings");
  Json empty = Json::object();
  // An absent or null "settings" counts as an empty object, so every synced key is reported as
  // missing instead of the answer being rejected.
  if (!entries || entries->is_null()) entries = &empty;
  if (!entries->is_object()) throw std::runtime_error("\"settings\" is not an object");
  const AppSettings current = settings.state();
  bool changed = false;
  for (const SyncedSetting& s : accountSyncedSettings()) {
    const Json* entry = json::member(*entries, s.key.toStdString());
    if (!entry || entry->is_null()) {
      if (collecting) *collecting << s.key;
      continue;
    }
    // A local change still waiting to be pushed wins; writing the account's value here would lose
    // it.
    if (dirty_.contains(s.key)) continue;
    // An override stored on this device wins too. Its local value becomes the baseline, so the
    // next settings notification sees no difference to push.
    if (s.scope == SettingScope::accountDeviceOverride && prefs->contains(s.key)) {
      baseline_[s.key] = s.read(current);
      continue;
    }
    if (!entry->is_object()) throw std::runtime_error("the entry of " + s.key.toStdString() + " is not an object");
    const Json* v = json::member(*entry, "value");
    const Json value = v ? *v : Json(nullptr);
    if (syncedValueText(value) != syncedValueText(s.read(current))) {
      s.write(*prefs, value);
      baseline_[s.key] = value;
      changed = true;
    } else {
      baseline_[s.key] = value;
    }
  }
  if (!changed) co_return;
  // Notifications caused by the reload must be ignored, or the adopted values would be marked
  // dirty and sent back. The guard clears the flag however the coroutine ends, but leaves it alone
  // once the object is gone.
  adopting_ = true;
  struct ClearAdopting {
    AccountSettingsSync* self;
    AliveToken alive;
    ~ClearAdopting() {
      if (alive) self->adopting_ = false;
    }
  } clear{this, alive};
  co_await settings.reload();
  if (!alive) co_return;
  const AppSettings reloaded = container_.state(settingsProvider);
  // The baseline comes from the reloaded record, not from the raw answer, so a value that reads
  // back in another form is not mistaken for a local change later.
  baseline_.clear();
  for (const SyncedSetting& s : accountSyncedSettings()) baseline_[s.key] = s.read(reloaded);
}

QCoro::Task<void> AccountSettingsSync::_hydrate() {
  const AliveToken alive = alive_.token();
  // Comparing against the defaults before the stored values are in would push
  // stored local values over the account's, or miss them.
  co_await container_.read(settingsProvider).waitLoaded();
  if (!alive || disposed_) co_return;
  const std::optional<SignedInHub> hub = signedInHub(container_);
  if (!hub) co_return;
  // Must precede _adopt, which spares dirty keys only: without it the account's values would
  // overwrite unsent changes from an earlier run.
  _restoreDirty();
  primeBaseline(container_.state(settingsProvider));
  std::optional<Json> answer;
  try {
    answer = co_await _fetch(*hub);
  } catch (const std::exception& e) {
    if (alive) consoleLog(kSyncTag, QStringLiteral("hydrate fetch failed: ") + QString::fromUtf8(e.what()));
  }
  if (!alive || disposed_) co_return;
  if (answer) {
    QStringList missing;
    try {
      co_await _adopt(*answer, &missing);
    } catch (const std::exception& e) {
      if (alive) consoleLog(kSyncTag, QStringLiteral("hydrate adopt failed: ") + QString::fromUtf8(e.what()));
      co_return;
    }
    if (!alive) co_return;
    const AppSettings defaults = SettingsNotifier::startRecord(kSystemDefaultFontSize);
    const AppSettings current = container_.state(settingsProvider);
    // Only values that differ from the defaults seed the account. For a setting whose default is
    // 14, a local 16 is marked dirty and a local 14 is left out.
    for (const QString& key : missing) {
      const SyncedSetting* s = findSyncedSetting(key);
      if (s && syncedValueText(s->read(current)) != syncedValueText(s->read(defaults))) _markDirty(key);
    }
    _persistDirty();
  }
  // Reached after a failed fetch or a non-200 answer as well, so restored dirty keys still go out;
  // only a malformed answer ends the hydration without a push.
  _schedulePush();
}

void AccountSettingsSync::_onSettingsChanged(const AppSettings& record) {
  if (adopting_ || disposed_) return;
  bool added = false;
  for (const SyncedSetting& s : accountSyncedSettings()) {
    const Json value = s.read(record);
    auto it = baseline_.find(s.key);
    // The first value seen for a key is a starting point, not a change, so it is recorded without
    // being pushed.
    if (it == baseline_.end()) {
      baseline_[s.key] = value;
      continue;
    }
    if (syncedValueText(it->second) == syncedValueText(value)) continue;
    it->second = value;
    _markDirty(s.key);
    added = true;
  }
  if (!added) return;
  _persistDirty();
  _schedulePush();
}

// Sends the values current at this moment, so several changes to one setting travel as one. A call
// during a running push returns at once; its keys stay in dirty_ for the push or retry scheduled
// when the running one ends.
QCoro::Task<void> AccountSettingsSync::flush() {
  if (flushing_ || dirty_.isEmpty() || disposed_) co_return;
  const std::optional<SignedInHub> hub = signedInHub(container_);
  if (!hub) {
    _scheduleRetry();
    co_return;
  }
  const AliveToken alive = alive_.token();
  flushing_ = true;
  const QStringList snapshot = dirty_;
  const AppSettings record = container_.state(settingsProvider);
  Json changes = Json::object();
  for (const SyncedSetting& s : accountSyncedSettings()) {
    if (snapshot.contains(s.key)) changes[s.key.toStdString()] = s.read(record);
  }
  // Here the dirty list holds only keys that are not synced settings, and dropping them keeps them
  // from being retried forever. Beside a known key, such a key survives the 200, causes one more
  // push and is dropped then.
  if (changes.empty()) {
    for (const QString& key : snapshot) dirty_.removeAll(key);
    _persistDirty();
    flushing_ = false;
    co_return;
  }
  Json body = Json::object();
  body["changes"] = changes;
  HttpRequest request = hub->request("PUT", kSettingsPath, kSettingsRequestTimeout, kSettingsUsageTag);
  request.json = std::move(body);
  auto result = co_await http_->send(std::move(request));
  if (!alive) co_return;
  flushing_ = false;
  if (result && result.value().status == 200) {
    const AppSettings now = container_.state(settingsProvider);
    for (const SyncedSetting& s : accountSyncedSettings()) {
      const std::string key = s.key.toStdString();
      if (!changes.contains(key)) continue;
      // A key is done only if the value sent is still the current one. If 14 was sent and the
      // setting became 16 meanwhile, the key stays dirty and another push follows.
      if (syncedValueText(changes[key]) == syncedValueText(s.read(now))) dirty_.removeAll(s.key);
    }
    _persistDirty();
    if (!dirty_.isEmpty()) _schedulePush();
  } else if (result || result.error().kind == HttpError::Kind::status) {
    const int status = result ? result.value().status : result.error().status;
    consoleLog(kSyncTag, QStringLiteral("flush http ") + QString::number(status));
    _scheduleRetry();
  } else {
    consoleLog(kSyncTag, QStringLiteral("flush failed: ") + result.error().describe());
    _scheduleRetry();
  }
}

void AccountSettingsSync::_onSettingsChangedPush(const Json& frame) {
  if (disposed_) return;
  const std::optional<QString> by = json::readQString(frame, "updated_by_device");
  const std::optional<QString> ours = container_.state(authProvider).deviceId;
  // Skips the announcement of this device's own push. If either device id is unknown the values
  // are fetched anyway, so no change is missed.
  if (by && ours && *by == *ours) return;
  spawn(_refetchAndAdopt(), "settings-sync refetch");
}

QCoro::Task<void> AccountSettingsSync::_refetchAndAdopt() {
  const std::optional<SignedInHub> hub = signedInHub(container_);
  if (!hub) co_return;
  const AliveToken alive = alive_.token();
  try {
    std::optional<Json> answer = co_await _fetch(*hub);
    if (!alive || !answer) co_return;
    // Without a list, keys the account lacks are left alone; seeding them is left to _hydrate.
    co_await _adopt(*answer, nullptr);
  } catch (const std::exception& e) {
    if (alive) consoleLog(kSyncTag, QStringLiteral("refetch failed: ") + QString::fromUtf8(e.what()));
  }
}

Provider<std::shared_ptr<AccountSettingsSync>> accountSettingsSyncProvider(
    "accountSettingsSync",
    [](Ref& ref) {
      auto sync = std::make_shared<AccountSettingsSync>(ref.container());
      // The listeners hold weak pointers, so they neither keep the sync alive nor reach it after
      // it is gone.
      const std::weak_ptr<AccountSettingsSync> weak = sync;
      ref.listen(
          authProvider,
          [weak](const AuthState&) {
            if (auto s = weak.lock()) s->_onAuthChanged();
          },
          true);
      ref.listen(settingsProvider, [weak](const AppSettings& record) {
        if (auto s = weak.lock()) s->_onSettingsChanged(record);
      });
      return sync;
    },
    Lifetime::keepAlive);

}  // namespace wendrake
