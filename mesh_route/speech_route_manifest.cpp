/*
 * Flattens a manifest's targets and their routes into one sorted list, and times a GET against an
 * endpoint. The parser tolerates odd shapes by skipping them and turns scalars into text; a
 * non-numeric priority is what aborts the whole parse. httpHealthProbe runs httpHealthProbeOutcome
 * with fixed limits and reduces its outcome to a time. Parsing and probing share no state.
 */
#include "mesh_route/speech_route_manifest.h"

#include <algorithm>
#include <cmath>

#include "runtime/net/http_client.h"

namespace wendrake::mesh_route {

namespace {

// Any JSON value as text: strings as they are, others as their JSON form.
QString speechValueText(const Json& value) {
  if (value.is_string()) return QString::fromStdString(value.get<std::string>());
  if (value.is_null()) return QStringLiteral("null");
  return QString::fromStdString(value.dump());
}

// Gives none only for a missing key. A null member becomes the text "null", so the value_or
// defaults of the callers do not apply to it.
std::optional<QString> speechMemberText(const Json& map, const char* key) {
  auto it = map.find(key);
  if (it == map.end()) return std::nullopt;
  return speechValueText(*it);
}

// Surrounding spaces are ignored for this comparison only, and an unknown name counts as direct.
MeshRouteKind speechRouteKind(const QString& route) {
  const QString trimmed = route.trimmed();
  if (trimmed == QLatin1String("regional_relay")) return MeshRouteKind::regionalRelay;
  if (trimmed == QLatin1String("hub_proxy")) return MeshRouteKind::hubProxy;
  if (trimmed == QLatin1String("webrtc_p2p")) return MeshRouteKind::webRtcP2p;
  return MeshRouteKind::direct;
}

}  // namespace

std::vector<SpeechRouteEntry> parseSpeechRouteManifest(const Json& manifest, const QString& key,
                                                       const QString& defaultTargetId) {
  std::vector<SpeechRouteEntry> entries;
  if (!manifest.is_object()) return entries;
  auto list = manifest.find(key.toStdString());
  if (list == manifest.end() || !list->is_array()) return entries;
  for (const Json& target : *list) {
    if (!target.is_object()) continue;
    // A blank id is treated like a missing one and takes the default, which may itself be empty.
    QString targetId = speechMemberText(target, "target_id").value_or(QString()).trimmed();
    if (targetId.isEmpty()) targetId = defaultTargetId;
    QString label;
    // A label that is present wins even when empty; the fallbacks serve a missing one.
    if (std::optional<QString> given = speechMemberText(target, "label")) {
      label = *given;
    } else {
      label = targetId.isEmpty() ? QStringLiteral("speech") : targetId;
    }
    auto routes = target.find("routes");
    if (routes == target.end() || !routes->is_array()) continue;
    for (const Json& route : *routes) {
      if (!route.is_object()) continue;
      SpeechRouteEntry entry;
      entry.route = speechMemberText(route, "route").value_or(QStringLiteral("unknown"));
      const QString relayId = speechMemberText(route, "relay_id").value_or(QString());
      if (auto priority = route.find("priority"); priority != route.end()) {
        // A null priority raises too, and the entries gathered so far are lost. Without the key
        // the entry keeps its default of 100.
        if (!priority->is_number()) throw SpeechManifestTypeError("speech route priority is not a number");
        entry.priority = static_cast<int>(std::trunc(priority->get<double>()));
      }
      for (const char* field : {"health_url", "ws_url", "batch_url", "stream_url"}) {
        const std::optional<QString> url = speechMemberText(route, field);
        if (url && !url->isEmpty()) entry.urls[QString::fromLatin1(field)] = *url;
      }
      // With no target id, a URL tells apart nameless targets that offer the same route; the route
      // name is the last resort. Distinct ids matter because the route picker keeps its statistics
      // per id.
      QString first = targetId;
      if (first.isEmpty()) {
        if (auto it = entry.urls.find(QStringLiteral("stream_url")); it != entry.urls.end()) {
          first = it->second;
        } else if (auto ws = entry.urls.find(QStringLiteral("ws_url")); ws != entry.urls.end()) {
          first = ws->second;
        } else {
          first = entry.route;
        }
      }
      // Target "a1", route "hub_proxy" and relay "r2" give "a1:hub_proxy:r2"; without a relay the
      // last part is left off.
      entry.id = first + u':' + entry.route;
      if (!relayId.isEmpty()) entry.id += u':' + relayId;
      entry.label = label;
      entry.kind = speechRouteKind(entry.route);
      entries.push_back(std::move(entry));
    }
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const SpeechRouteEntry& a, const SpeechRouteEntry& b) { return a.priority < b.priority; });
  return entries;
}

QCoro::Task<HttpHealthProbeOutcome> httpHealthProbeOutcome(QUrl uri, Millis connectTimeout, Millis responseTimeout) {
  HttpClient http;
  HttpRequest request;
  request.url = std::move(uri);
  request.connectionTimeout = connectTimeout;
  // The response time-out bounds the wait for the headers only; the body may take longer.
  request.connectTimeout = responseTimeout;
  request.responseTimeout = Millis(0);
  // 16 MiB.
  request.maxBodyBytes = 16 << 20;
  request.usageTag = QStringLiteral("speech_health");
  // Monotonic time, so a change of the wall clock during the probe cannot distort the result.
  const Millis started = Clock::current().monotonic();
  HttpHealthProbeOutcome outcome;
  try {
    auto exchange = http.send(std::move(request));
    const Result<HttpResponse, HttpError> result = co_await std::move(exchange);
    const qint64 elapsed = (Clock::current().monotonic() - started).count();
    if (result) {
      // A status error still means that the server answered, so its time and code are kept as for
      // a success. Other error kinds leave the outcome empty.
      outcome = {elapsed, result.value().status};
    } else if (result.error().kind == HttpError::Kind::status) {
      outcome = {elapsed, result.error().status};
    }
  } catch (...) {
    // Turns anything thrown while sending or awaiting into the empty outcome, so callers need no
    // handler.
    outcome = {};
  }
  http.cancelAll();
  co_return outcome;
}

QCoro::Task<std::optional<qint64>> httpHealthProbe(QUrl uri) {
  auto probe = httpHealthProbeOutcome(std::move(uri), Millis(3'000), Millis(4'000));
  const HttpHealthProbeOutcome outcome = co_await std::move(probe);
  // An empty status also differs from 200, so a failed request and an answer such as 204 both give
  // none.
  if (outcome.statusCode != 200) co_return std::nullopt;
  co_return outcome.elapsedMs;
}

}  // namespace wendrake::mesh_route
