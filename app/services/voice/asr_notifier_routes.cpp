// The speech endpoints from the hub's speech route manifest, kept for the next
// start, refreshed before dictations, on network changes and on a relay's refusal.
#include <QStringList>

#include "app/services/hub/hub_url.h"
#include "app/services/voice/asr_notifier.h"
#include "asr_client/asr_client.h"
#include "asr_client/src/ports/connectivity_port.h"
#include "mesh_route/speech_route_manifest.h"
#include "runtime/async/spawn.h"
#include "runtime/net/http_client.h"
#include "runtime/storage/preference_store.h"

namespace wendrake {
namespace asr_routes_detail {

// Fetches the hub's list of speech endpoints and gives it to the ASR service. refreshSpeechRoutes
// downloads the manifest, filters it through endpointsFromSpeechRoutes, applies the result and
// stores the JSON; restorePersistedSpeechRoutes reads that JSON back through the same filter.
// routesApplied_ joins the two: once a download has been applied, the stored list no longer is. A
// failed or empty download leaves the endpoints in use as they were.
constexpr Millis kRoutesConnectionTimeout{4'000};
constexpr Millis kRoutesResponseTimeout{8'000};

// Routes that carry all three URLs the engine needs, in the manifest's order. A route
// whose stream goes over plain ws:// to a host that is not loopback would carry the
// dictation in the clear: it is left out and its id added to `refused`.
std::vector<asr::AsrEndpoint> endpointsFromSpeechRoutes(const Json& manifest, QStringList* refused = nullptr) {
  std::vector<asr::AsrEndpoint> out;
  const std::vector<mesh_route::SpeechRouteEntry> entries =
      mesh_route::parseSpeechRouteManifest(manifest, QStringLiteral("asr_targets"), QStringLiteral("asr"));
  for (const mesh_route::SpeechRouteEntry& e : entries) {
    const auto health = e.urls.find(QStringLiteral("health_url"));
    const auto ws = e.urls.find(QStringLiteral("ws_url"));
    const auto batch = e.urls.find(QStringLiteral("batch_url"));
    // An incomplete route is skipped without entering `refused`, which names only the routes
    // turned down for their ws_url.
    if (health == e.urls.end() || ws == e.urls.end() || batch == e.urls.end()) continue;
    if (!mayCarryToken(QUrl(ws->second))) {
      if (refused) *refused << e.id;
      continue;
    }
    asr::AsrEndpoint ep;
    ep.id = e.id;
    // A label "Desk" on the route "lan" becomes "Desk via lan"; _activeServerEndpoint returns this
    // text for the recorder and the journal.
    ep.label = e.label + QStringLiteral(" via ") + e.route;
    ep.route = e.route;
    ep.priority = e.priority;
    ep.healthUrl = QUrl(health->second);
    ep.wsUrl = QUrl(ws->second);
    ep.batchUrl = QUrl(batch->second);
    out.push_back(std::move(ep));
  }
  return out;
}

}  // namespace asr_routes_detail

// Ethernet is reported as "wifi" and a VPN as "mesh"; values without a case of their own become
// "unknown".
QString AsrNotifier::networkClassOf(asr::NetworkClass current) {
  switch (current) {
    case asr::NetworkClass::vpn: return QStringLiteral("mesh");
    case asr::NetworkClass::mobile: return QStringLiteral("cellular");
    case asr::NetworkClass::wifi:
    case asr::NetworkClass::ethernet: return QStringLiteral("wifi");
    default: return QStringLiteral("unknown");
  }
}

// force skips the throttle only; a service and a token are needed in any case. The result is not
// returned: callers see it in the service's endpoints and the log.
QCoro::Task<void> AsrNotifier::refreshSpeechRoutes(QString reason, bool force) {
  const std::shared_ptr<bool> alive = alive_;
  if (!*alive || !service_) co_return;
  const Millis now = Clock::current().monotonic();
  // The first call has no earlier attempt and passes. The monotonic clock keeps the interval right
  // when the wall clock is set.
  if (!force && lastRouteAttempt_ && now - *lastRouteAttempt_ < kAsrRouteRefreshThrottle) co_return;
  const std::optional<QString> token = deps_.accessToken ? deps_.accessToken() : std::nullopt;
  if (!token || token->isEmpty()) co_return;
  // Noted before the request, so a hub that fails is throttled too. A missing token returned
  // earlier and does not use up the interval.
  lastRouteAttempt_ = now;
  const QString hub = deps_.hubUrl ? deps_.hubUrl() : QString();
  const QUrl url(hubHttpBase(hub) + QStringLiteral("/v1/speech/routes"));
  // Checked before the request exists, so the token is never attached to an address that may not
  // carry it.
  if (hub.isEmpty() || !mayCarryToken(url)) {
    _log("warn", QStringLiteral("speech_routes_failed"),
         Json{{"reason", json::toStd(reason)}, {"error", "hub address may not carry the token"}});
    co_return;
  }
  HttpRequest request{.method = "GET", .url = url, .bearerToken = *token};
  request.connectionTimeout = asr_routes_detail::kRoutesConnectionTimeout;
  request.connectTimeout = asr_routes_detail::kRoutesResponseTimeout;
  request.responseTimeout = asr_routes_detail::kRoutesResponseTimeout;
  request.usageTag = QStringLiteral("asr_speech_routes");
  HttpClient client;
  auto sending = client.send(std::move(request));
  auto answer = co_await std::move(sending);
  if (!*alive) co_return;
  if (!answer) {
    const HttpError& error = answer.error();
    // A status means the hub answered; the other kinds of error have no status and are logged by
    // their description.
    if (error.kind == HttpError::Kind::status) {
      _log("warn", QStringLiteral("speech_routes_status"), Json{{"status", error.status}, {"reason", json::toStd(reason)}});
    } else {
      _log("warn", QStringLiteral("speech_routes_failed"),
           Json{{"reason", json::toStd(reason)}, {"error", json::toStd(error.describe())}});
    }
    co_return;
  }
  // Another successful status, such as 204, brings no manifest to apply.
  if (answer.value().status != 200) {
    _log("warn", QStringLiteral("speech_routes_status"),
         Json{{"status", answer.value().status}, {"reason", json::toStd(reason)}});
    co_return;
  }
  const std::optional<Json> manifest = json::parse(answer.value().body);
  if (!manifest || !manifest->is_object()) co_return;
  std::vector<asr::AsrEndpoint> endpoints;
  QStringList refused;
  try {
    // A throw while parsing leaves the service untouched, because nothing is applied until the
    // whole list is built.
    endpoints = asr_routes_detail::endpointsFromSpeechRoutes(*manifest, &refused);
  } catch (const std::exception& e) {
    _log("warn", QStringLiteral("speech_routes_failed"), Json{{"reason", json::toStd(reason)}, {"error", e.what()}});
    co_return;
  }
  if (!refused.isEmpty()) {
    _log("warn", QStringLiteral("speech_routes_refused"),
         Json{{"reason", "plain ws:// to a host that is not loopback"}, {"routes", json::toStd(refused.join(u','))}});
  }
  // An empty list would leave dictation without a server, so the endpoints already in use stay.
  if (endpoints.empty()) co_return;
  service_->updateEndpointsIfChanged(endpoints);
  routesApplied_ = true;
  // The whole manifest is stored, not the filtered list, so a restore puts each route through the
  // checks again.
  if (PreferenceStore* prefs = deps_.prefs ? deps_.prefs() : nullptr) {
    (void)prefs->setString(QString::fromLatin1(kAsrSpeechRoutesKey), QString::fromStdString(json::dump(*manifest)));
  }
  QStringList routes;
  for (const asr::AsrEndpoint& e : endpoints) {
    // Gives entries such as "a1:lan:10": id, route and priority.
    routes << e.id + u':' + e.route + u':' + QString::number(e.priority);
  }
  _log("info", QStringLiteral("speech_routes_applied"),
       Json{{"reason", json::toStd(reason)},
            {"count", endpoints.size()},
            {"routes", json::toStd(routes.join(u','))}});
}

// Contains no wait, so it runs through in one go and needs no test of alive_.
QCoro::Task<void> AsrNotifier::restorePersistedSpeechRoutes() {
  if (!service_ || routesApplied_) co_return;
  PreferenceStore* prefs = deps_.prefs ? deps_.prefs() : nullptr;
  if (!prefs) co_return;
  const std::optional<QString> stored = prefs->getString(QString::fromLatin1(kAsrSpeechRoutesKey));
  if (!stored || stored->isEmpty()) co_return;
  const std::optional<Json> manifest = json::parse(stored->toUtf8());
  if (!manifest || !manifest->is_object()) co_return;
  std::vector<asr::AsrEndpoint> endpoints;
  try {
    endpoints = asr_routes_detail::endpointsFromSpeechRoutes(*manifest);
  } catch (...) {
    // An unreadable stored list is dropped quietly; the next applied download overwrites it.
    co_return;
  }
  // The hub's fresher list wins.
  if (endpoints.empty() || routesApplied_) co_return;
  // routesApplied_ stays false here, as it stands for a downloaded list only.
  service_->updateEndpointsIfChanged(endpoints);
  _log("info", QStringLiteral("speech_routes_restored"), Json{{"count", endpoints.size()}});
}

}  // namespace wendrake
