/*
 * Holds the extension switches and keeps them in step with the hub and the local store. A changed
 * switch goes into the pending map and is published, then _flushPending sends it and ends in
 * _confirm, _revert or a scheduled retry. refresh replaces the confirmed part with the hub's view
 * but keeps pending values and confirmations newer than its request. onAuthChanged clears
 * everything tied to the previous account. Since the object, the account or the choice can change
 * during a hub call, the code checks them again after the wait before it touches state.
 */
#include "app/services/extensions/extension_toggles.h"

#include <algorithm>

#include <QScopeGuard>

#include "app/services/extensions/extension_preferences_api.h"
#include "app/services/hub/hub_url.h"
#include "app/services/project_plugins/project_plugin_catalog.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/timer.h"
#include "runtime/storage/preference_store.h"

namespace wendrake {
namespace {

constexpr const char* kPluginsExtensionPrefix = "wendrake.plugins/";

// A sign-in under way for the account already held: a token refresh, not a change.
bool isTransitional(AuthStatus status) {
  return status == AuthStatus::signingIn || status == AuthStatus::restoring;
}

}  // namespace

bool ExtensionToggles::isDisabled(const ContributionId& id) const {
  // Tested first, so neither the legacy list nor a stored choice can switch off a protected
  // control.
  if (ExtensionTogglesNotifier::_isProtected(id)) return false;
  const QString q = id.qualified();
  if (legacyDisabled.count(q)) return true;
  // True only for a held false: without a choice the optional is empty, which does not equal
  // false, and the control stays on.
  return snapshot.choiceFor(ExtensionSubjectKind::nativeContribution, q) == false;
}

bool ExtensionToggles::isPackageEnabled(const QString& pluginId, bool defaultValue) const {
  return snapshot.choiceFor(ExtensionSubjectKind::plugin, pluginId).value_or(defaultValue);
}

ExtensionTogglesNotifier::ExtensionTogglesNotifier(ExtensionTogglesDeps deps)
    : deps_(std::move(deps)), retry_(std::make_unique<Timer>()) {
  _loadLocal();
}

// Defined here because the header only declares Timer, and destroying the unique_ptr needs the
// complete type.
ExtensionTogglesNotifier::~ExtensionTogglesNotifier() = default;

// Stopping the timer prevents a new retry; operations already waiting notice disposed_ when they
// resume.
void ExtensionTogglesNotifier::dispose() {
  disposed_ = true;
  retry_->stop();
}

bool ExtensionTogglesNotifier::retryScheduled() const { return retry_->isActive(); }

QString ExtensionTogglesNotifier::cacheKeyFor(const QString& accountKey) {
  // Signed out and signed in without an id share the "anonymous" entry; an account "a1" gets the
  // prefix followed by "a1".
  return QString::fromLatin1(kCachePrefix) + (accountKey.isEmpty() ? QStringLiteral("anonymous") : accountKey);
}

bool ExtensionTogglesNotifier::_isProtected(const ContributionId& id) {
  for (const TerminalRailEntry& e : terminalRailManifest()) {
    if (e.id.extensionId == id.extensionId && e.id.name == id.name) return e.authority == RailAuthority::protectedEntry;
  }
  // An id that is not in the manifest is not protected.
  return false;
}

// Null when there is no signed-in account with a token or no hub address. A client is made for
// each operation, so the next one picks up a renewed token.
std::unique_ptr<ExtensionPreferencesApi> ExtensionTogglesNotifier::_api() const {
  if (!deps_.auth || !deps_.hubUrl) return nullptr;
  const AuthState auth = deps_.auth();
  if (auth.status != AuthStatus::authenticated || !auth.hasAccessToken()) return nullptr;
  return std::make_unique<ExtensionPreferencesApi>(hubHttpBase(deps_.hubUrl()), auth.token());
}

void ExtensionTogglesNotifier::onAuthChanged(const AuthState& auth) {
  const QString account = auth.accountId.value_or(QString());
  if (auth.status == AuthStatus::authenticated) {
    if (accountKey_ == account) return;
    // Set before the publish and the cache load: _loadCache builds its store key from it, and
    // waiting operations compare against it to see that their account has gone.
    accountKey_ = account;
    writing_.clear();  // the old account's writes stop at their answer and write nothing more
    confirmedAt_.clear();
    ExtensionToggles next = state();
    next.snapshot = {};
    next.legacyDisabled = _loadLegacyMasters();
    setState(std::move(next));
    // Whoever reacts to the publish may have disposed this object.
    if (disposed_) return;
    _loadCache();
    if (disposed_) return;
    // Comes after the cache load, so cached choices show first and the hub's answer then replaces
    // them.
    spawn(refresh(), "ExtensionToggles.refresh");
    return;
  }
  // With "a1" held, restoring "a1" changes nothing, but restoring without an account id compares
  // "" with "a1" and resets the choices.
  if (!accountKey_ || (isTransitional(auth.status) && account == *accountKey_)) return;
  accountKey_.reset();
  writing_.clear();
  confirmedAt_.clear();
  // Only the snapshot is emptied. The legacy list belongs to the device and stays, and the
  // account's cache entry remains for its next sign-in.
  ExtensionToggles next = state();
  next.snapshot = {};
  setState(std::move(next));
}

QCoro::Task<void> ExtensionTogglesNotifier::setPackageEnabled(QString pluginId, bool enabled) {
  return _setDesired(ExtensionSubjectKind::plugin, std::move(pluginId), enabled, false);
}

QCoro::Task<void> ExtensionTogglesNotifier::setEnabled(ContributionId id, bool enabled) {
  return _setDesired(ExtensionSubjectKind::nativeContribution, id.qualified(), enabled, _isProtected(id));
}

// Publishes the choice as pending before any wait, then flushes. The flush covers every pending
// key, so choices left over from an earlier failed delivery go out with this one.
QCoro::Task<void> ExtensionTogglesNotifier::_setDesired(ExtensionSubjectKind kind, QString subjectId, bool value,
                                                       bool blocked) {
  if (blocked) co_return;
  const QString key = extensionSubjectKey(kind, subjectId);
  ExtensionToggles next = state();
  next.snapshot.pending.insert(key, value);
  next.snapshot.writeStates.insert(key, ExtensionWriteState::saving);
  setState(std::move(next));
  _writeCache();
  if (disposed_) co_return;
  co_await _flushPending();
}

QCoro::Task<void> ExtensionTogglesNotifier::_flushPending() {
  std::unique_ptr<ExtensionPreferencesApi> api = _api();
  if (!api) {
    // Without a client the choices stay pending; the flush after a later successful refresh sends
    // them.
    _markPendingSync();
    co_return;
  }
  const std::optional<QString> account = accountKey_;
  const AliveToken alive = alive_.token();
  bool retry = false;
  // A copy, because _confirm and _revert replace the state while this loop runs.
  const InsertionMap<QString, bool> pending = state().snapshot.pending;
  for (const auto& [key, copied] : pending) {
    // Splits at the first colon only, since the id may contain more: "plugin:a:b" gives "plugin"
    // and "a:b".
    const qsizetype colon = key.indexOf(QLatin1Char(':'));
    const QString head = key.left(colon);
    const ExtensionSubjectKind kind =
        head == QLatin1String("plugin") ? ExtensionSubjectKind::plugin : ExtensionSubjectKind::nativeContribution;
    const QString subjectId = colon < 0 ? QString() : key.mid(colon + 1);
    // A newer choice made while this flush waited is written by its own flush; sending
    // the older one now would overwrite it on the account.
    if (const bool* now = state().snapshot.pending.find(key); !now || *now != copied) continue;
    // One write per key at a time: each flush has its own connection, so two writes of
    // one key in flight could reach the hub in either order and leave the older value
    // there. The flush that owns the key writes the newer value after its answer.
    if (writing_.contains(key)) continue;
    // The serial marks whose claim this is. An account change clears writing_, and a newer flush
    // may claim the same key; the older flush must not release that claim when it ends.
    const std::uint64_t owner = ++writerSerial_;
    writing_[key] = owner;
    // Releases the claim on every way out, including the early co_return. The token is captured by
    // value because the guard can run after this object is gone.
    const auto release = qScopeGuard([this, alive, key, owner] {
      if (!alive) return;
      if (const auto it = writing_.find(key); it != writing_.end() && it->second == owner) writing_.erase(it);
    });
    bool value = copied;
    // Repeats until the value sent is still the wanted one. If true is in flight and the user
    // picks false, the flush for false skips the claimed key, and this loop sends false after the
    // answer to true.
    for (;;) {
      const PutOutcome outcome = co_await api->put(value, kind, subjectId);
      // The token comes first because the other two tests read members. An answer for a previous
      // account must not reach the present one's state.
      if (!alive || disposed_ || accountKey_ != account) co_return;
      // A newer choice of the key, or one already settled, makes this answer stale.
      const bool* now = state().snapshot.pending.find(key);
      if (now && *now != value) {
        value = *now;
        continue;
      }
      if (!now) break;
      if (outcome.accepted) {
        _confirm(key, kind, subjectId, value, outcome.revision);
      } else if (outcome.rejected) {
        _revert(key);
      } else {
        // The key stays pending and the loop goes on with the others; one retry is scheduled for
        // all of them at the end.
        retry = true;
      }
      break;
    }
  }
  if (retry) {
    _markPendingSync();
    _scheduleRetry();
  }
  _writeCache();
}

// Moves the key from pending to confirmed in a single publish, so choiceFor gives the same value
// before and after.
void ExtensionTogglesNotifier::_confirm(const QString& key, ExtensionSubjectKind kind, const QString& subjectId,
                                        bool value, std::int64_t revision) {
  ExtensionToggles next = state();
  ExtensionPreference pref{kind, subjectId, value, true, std::nullopt};
  // The new record starts without an acknowledgement time; carrying over the old one keeps the
  // plugin's introduction from returning.
  if (const ExtensionPreference* old = next.snapshot.confirmed.find(key)) pref.acknowledgedAt = old->acknowledgedAt;
  next.snapshot.confirmed.insert(key, std::move(pref));
  next.snapshot.pending.remove(key);
  next.snapshot.writeStates.remove(key);
  next.snapshot.revision = revision;
  // Lets a refresh that is still waiting see that this confirmation came after its request.
  confirmedAt_[key] = ++confirmSerial_;
  setState(std::move(next));
}

// Without the pending value choiceFor falls back to the confirmed one: if true was confirmed and
// false is refused, the switch returns to true and shows failed.
void ExtensionTogglesNotifier::_revert(const QString& key) {
  ExtensionToggles next = state();
  next.snapshot.pending.remove(key);
  next.snapshot.writeStates.insert(key, ExtensionWriteState::failed);
  setState(std::move(next));
}

void ExtensionTogglesNotifier::_markPendingSync() {
  // Avoids a publish that would change nothing.
  if (state().snapshot.pending.empty()) return;
  ExtensionToggles next = state();
  for (const auto& [key, value] : state().snapshot.pending)
    next.snapshot.writeStates.insert(key, ExtensionWriteState::pendingSync);
  setState(std::move(next));
}

void ExtensionTogglesNotifier::_scheduleRetry() {
  retry_->start(kRetryDelay, [this, alive = alive_.token()] {
    // Checked when the timer fires, because within the delay the choices may have settled or the
    // account may have signed out, which empties the pending map.
    if (!alive || disposed_ || state().snapshot.pending.empty()) return;
    spawn(_flushPending(), "ExtensionToggles.retry");
  });
}

QCoro::Task<void> ExtensionTogglesNotifier::refresh() {
  std::unique_ptr<ExtensionPreferencesApi> api = _api();
  if (!api) co_return;
  const std::optional<QString> account = accountKey_;
  const AliveToken alive = alive_.token();
  // Noted before the request leaves, to tell confirmations the answer may already include from
  // later ones.
  const std::uint64_t asked = confirmSerial_;
  const std::optional<ExtensionPreferenceSnapshot> fetched = co_await api->fetch();
  if (!alive || disposed_ || !fetched || accountKey_ != account) co_return;
  // Read after the wait, so choices made while the request was under way are part of it.
  ExtensionToggles next = state();
  const ExtensionPreferenceSnapshot current = next.snapshot;
  next.snapshot = *fetched;
  next.snapshot.pending = current.pending;
  next.snapshot.writeStates = current.writeStates;
  // A write the hub accepted while this answer was on its way is newer than the answer:
  // keep it, or the switch would flip back to the value the hub had before.
  bool kept = false;
  // With asked at 4, a key confirmed at 4 takes the hub's value, while one confirmed at 5 keeps
  // the local record.
  for (const auto& [key, serial] : confirmedAt_) {
    if (serial <= asked) continue;
    if (const ExtensionPreference* mine = current.confirmed.find(key)) {
      next.snapshot.confirmed.insert(key, *mine);
      kept = true;
    }
  }
  // A kept record may belong to a later revision than the answer: with 7 fetched and 8 held, 8
  // stays.
  if (kept) next.snapshot.revision = std::max(next.snapshot.revision, current.revision);
  setState(std::move(next));
  _writeCache();
  // Also delivers choices that were made while no client was available.
  if (!state().snapshot.pending.empty()) spawn(_flushPending(), "ExtensionToggles.flushAfterRefresh");
}

QStringList ExtensionTogglesNotifier::legacyMigrationTargets() const {
  bool plugins = false;
  // One legacy id with the plugin prefix is enough for all catalog names to be returned; a list of
  // other controls alone returns none.
  for (const QString& id : state().legacyDisabled) plugins = plugins || id.startsWith(QLatin1String(kPluginsExtensionPrefix));
  QStringList out;
  if (!plugins) return out;
  for (const PluginCatalogEntry& e : ProjectPluginCatalog::current().plugins) out << e.displayName;
  return out;
}

QCoro::Task<void> ExtensionTogglesNotifier::migrateLegacyMasters() {
  const AliveToken alive = alive_.token();
  // A copy, because the state is replaced during the waits in the loop.
  const std::set<QString> legacy = state().legacyDisabled;
  for (const QString& id : legacy) {
    co_await _setDesired(ExtensionSubjectKind::nativeContribution, id, false, false);
    if (!alive) co_return;
  }
  if (deps_.prefs) (void)deps_.prefs->remove(QString::fromLatin1(kLegacyKey));
  if (disposed_) co_return;
  ExtensionToggles next = state();
  // Cleared only after every entry has been through _setDesired, so the list keeps the controls
  // off in the meantime.
  next.legacyDisabled.clear();
  setState(std::move(next));
}

// Only stores the answer; the legacy list in the state is left as it is.
void ExtensionTogglesNotifier::declineLegacyMigration() {
  if (deps_.prefs) (void)deps_.prefs->setBool(QString::fromLatin1(kMigrationDeclinedKey), true);
}

bool ExtensionTogglesNotifier::legacyMigrationDeclined() const {
  return deps_.prefs && deps_.prefs->getBool(QString::fromLatin1(kMigrationDeclinedKey)).value_or(false);
}

void ExtensionTogglesNotifier::_loadLocal() {
  ExtensionToggles next = state();
  next.legacyDisabled = _loadLegacyMasters();
  setState(std::move(next));
  // _loadCache replaces the whole snapshot, so it runs only when there are no choices to lose.
  // From the constructor no account is known yet, and the "anonymous" entry is read.
  if (state().snapshot.pending.empty() && state().snapshot.confirmed.empty()) _loadCache();
}

std::set<QString> ExtensionTogglesNotifier::_loadLegacyMasters() const {
  std::set<QString> out;
  if (!deps_.prefs) return out;
  for (const QString& id : deps_.prefs->getStringList(QString::fromLatin1(kLegacyKey)).value_or(QStringList()))
    out.insert(id);
  return out;
}

// A missing store, an empty entry or unparsable text leaves the state untouched. A successful load
// also empties pending values and write states, which is why onAuthChanged resets the snapshot
// first.
void ExtensionTogglesNotifier::_loadCache() {
  if (!deps_.prefs) return;
  const std::optional<QString> saved = deps_.prefs->getString(cacheKeyFor(accountKey()));
  if (!saved || saved->isEmpty()) return;
  const std::optional<Json> parsed = json::parse(saved->toUtf8());
  if (!parsed) return;
  ExtensionToggles next = state();
  next.snapshot = ExtensionPreferenceSnapshot::fromJson(*parsed);
  setState(std::move(next));
}

// Writes under the account held at this moment, so callers that waited for the hub must first
// check that the account is still the same.
void ExtensionTogglesNotifier::_writeCache() {
  if (!deps_.prefs) return;
  (void)deps_.prefs->setString(cacheKeyFor(accountKey()), QString::fromUtf8(json::dumpBytes(state().snapshot.toJson())));
}

}  // namespace wendrake
