/*
 * Keeps an account's privacy flags in step with the hub. A change is published locally, sent as a
 * PUT of the whole set, and then replaced by the hub's answer, confirmed by a fresh load, or
 * rolled back. Local-only mode is copied to the settings after a load and at both ends of a write.
 * Every coroutine here that resumes from a request tests its alive token before it touches the
 * notifier again. Erasing the account's data is a separate request that leaves this state alone.
 */
#include "app/providers/privacy_prefs_provider.h"

#include "app/providers/hub_bearer_access.h"
#include "app/providers/settings_provider.h"
#include "runtime/async/microtask.h"
#include "runtime/async/spawn.h"
#include "runtime/net/http_client.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

namespace {

const QString kPreferencesPath = QStringLiteral("/v1/account/privacy-preferences");
const QString kPreferencesTag = QStringLiteral("privacy_preferences");

Json privacyAnswer(const char* key, Json value) {
  Json out = Json::object();
  out[key] = std::move(value);
  return out;
}

// A missing or null member takes the fallback, while a value of another type throws, so one bad
// member rejects the whole object.
bool privacyFlag(const Json& object, const char* key, bool fallback) {
  const Json* v = json::member(object, key);
  if (!v || v->is_null()) return fallback;
  if (!v->is_boolean()) throw std::runtime_error(std::string(key) + " is not a boolean");
  return v->get<bool>();
}

}  // namespace

Json PrivacyPrefs::toJson() const {
  Json out = Json::object();
  out["aiContextOnHub"] = aiContextOnHub;
  out["voiceAudioRetention"] = voiceAudioRetention;
  out["adaptiveChipsTraining"] = adaptiveChipsTraining;
  out["localOnlyMode"] = localOnlyMode;
  return out;
}

// For example, {"localOnlyMode": true} gives true for all four flags, the first three from their
// fallbacks.
PrivacyPrefs PrivacyPrefs::fromJson(const Json& object) {
  return PrivacyPrefs{privacyFlag(object, "aiContextOnHub", true), privacyFlag(object, "voiceAudioRetention", true),
                      privacyFlag(object, "adaptiveChipsTraining", true), privacyFlag(object, "localOnlyMode", false)};
}

PrivacyPrefsNotifier::PrivacyPrefsNotifier(ProviderContainer& container)
    : container_(container), http_(std::make_unique<HttpClient>()) {
  scheduleMicrotask([this, alive = alive_.token()] {
    if (alive) spawn(load(), "privacy prefs load");
  });
}

PrivacyPrefsNotifier::~PrivacyPrefsNotifier() = default;

// Writes only on a difference, so repeated calls with equal values cost nothing. The write is
// spawned, so callers go on before it has finished.
void PrivacyPrefsNotifier::_reconcileLocalOnly() {
  SettingsNotifier& settings = container_.read(settingsProvider);
  if (settings.state().privacyLocalOnlyMode != state().localOnlyMode) {
    spawn(settings.setPrivacyLocalOnlyMode(state().localOnlyMode), "privacy local-only");
  }
}

// True only when a 200 answer with a usable object was adopted. On every false return the state is
// as this call found it.
QCoro::Task<bool> PrivacyPrefsNotifier::load() {
  const auto hub = signedInHub(container_);
  if (!hub) co_return false;
  const AliveToken alive = alive_.token();
  auto result = co_await http_->send(hub->request("GET", kPreferencesPath, kRequestTimeout, kPreferencesTag));
  if (!alive || !result || result.value().status != 200) co_return false;
  const std::optional<Json>& body = result.value().json();
  if (!body || !body->is_object()) co_return false;
  try {
    // fromJson builds the complete value before setState runs, so a throw publishes nothing.
    setState(PrivacyPrefs::fromJson(*body));
  } catch (const std::exception&) {
    co_return false;
  }
  _reconcileLocalOnly();
  co_return true;
}

// The member pointer lets the four setters share one write path and tells the rollback which flag
// to restore.
QCoro::Task<void> PrivacyPrefsNotifier::_put(bool PrivacyPrefs::*field, bool value) {
  PrivacyPrefs next = state();
  const bool before = next.*field;
  next.*field = value;
  setState(next);
  _reconcileLocalOnly();
  const auto hub = signedInHub(container_);
  // When signed out, the change stays in the local state and is not sent.
  if (!hub) co_return;
  const AliveToken alive = alive_.token();
  HttpRequest request = hub->request("PUT", kPreferencesPath, kRequestTimeout, kPreferencesTag);
  // All four flags go out, including changes other setters have published but not yet had
  // confirmed.
  request.json = next.toJson();
  auto result = co_await http_->send(std::move(request));
  if (!alive) co_return;
  const bool accepted = result && result.value().status >= 200 && result.value().status < 300;
  if (accepted) {
    // Any 2xx keeps the change; an object body is the hub's view and wins.
    const std::optional<Json>& body = result.value().json();
    bool adopted = false;
    if (body && body->is_object()) {
      try {
        setState(PrivacyPrefs::fromJson(*body));
        adopted = true;
      } catch (const std::exception&) {
      }
    }
    // An accepted write without a usable body is followed by a GET. Its result is ignored: if it
    // fails too, the published change stands.
    if (!adopted) {
      (void)co_await load();
      // load suspends as well, so the notifier may have gone since the previous test.
      if (!alive) co_return;
    }
  } else {
    // Only this setter's field goes back, and only while it still holds this
    // setter's value; another setter's change stays.
    PrivacyPrefs reverted = state();
    // Example: retention goes from true to false, and chips training is switched off while that
    // PUT is pending. If the PUT fails, retention returns to true and chips training stays off.
    if (reverted.*field == value) {
      reverted.*field = before;
      setState(reverted);
    }
  }
  // Adopting the hub's view or rolling back may have changed local-only mode since the first call.
  _reconcileLocalOnly();
}

QCoro::Task<void> PrivacyPrefsNotifier::setAiContextOnHub(bool value) {
  co_await _put(&PrivacyPrefs::aiContextOnHub, value);
}
QCoro::Task<void> PrivacyPrefsNotifier::setVoiceAudioRetention(bool value) {
  co_await _put(&PrivacyPrefs::voiceAudioRetention, value);
}
QCoro::Task<void> PrivacyPrefsNotifier::setAdaptiveChipsTraining(bool value) {
  co_await _put(&PrivacyPrefs::adaptiveChipsTraining, value);
}
QCoro::Task<void> PrivacyPrefsNotifier::setLocalOnly(bool value) { co_await _put(&PrivacyPrefs::localOnlyMode, value); }

QCoro::Task<Json> PrivacyPrefsNotifier::eraseMyData() {
  const auto hub = signedInHub(container_);
  if (!hub) co_return privacyAnswer("error", "not signed in");
  const AliveToken alive = alive_.token();
  HttpRequest request =
      hub->request("POST", QStringLiteral("/v1/account/erase"), kEraseTimeout, QStringLiteral("account_erase"));
  request.json = privacyAnswer("confirm", "DELETE");
  auto result = co_await http_->send(std::move(request));
  if (!alive) co_return privacyAnswer("error", "cancelled");
  if (!result) {
    // A status error is reported by its number, in the same wording as a non-200 answer below;
    // other errors use their own description.
    if (result.error().kind == HttpError::Kind::status) {
      co_return privacyAnswer("error", "server returned " + std::to_string(result.error().status));
    }
    co_return privacyAnswer("error", result.error().describe().toStdString());
  }
  if (result.value().status != 200) {
    co_return privacyAnswer("error", "server returned " + std::to_string(result.value().status));
  }
  std::string parseError;
  const std::optional<Json> body = json::parse(result.value().body, &parseError);
  if (!body) co_return privacyAnswer("error", parseError.empty() ? std::string("the answer is not JSON") : parseError);
  // An object is passed on unchanged; valid JSON of another type, such as an array, becomes {"ok":
  // true}.
  if (body->is_object()) co_return *body;
  co_return privacyAnswer("ok", true);
}

NotifierProvider<PrivacyPrefsNotifier> privacyPrefsProvider(
    "privacyPrefs", [](Ref& ref) { return std::make_unique<PrivacyPrefsNotifier>(ref.container()); },
    Lifetime::keepAlive);

}  // namespace wendrake
