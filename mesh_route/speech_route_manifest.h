#pragma once
// The hub's speech route manifest ("/v1/speech/routes"): recognition and synthesis
// targets, each reachable over one or more routes, read into entries ordered by
// priority; and the HTTP health probe that measures a speech endpoint before the
// route picker ranks it.

#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include "mesh_route/mesh_route_picker.h"
#include "runtime/clock/clock.h"
#include "runtime/json/json.h"

namespace wendrake::mesh_route {

struct SpeechRouteEntry {
  QString id;  // target id (or a URL, or the route name), route name, relay id joined with ":"
  QString label;
  QString route;  // untrimmed
  MeshRouteKind kind = MeshRouteKind::direct;
  int priority = 100;  // lower is preferred
  // "health_url", "ws_url", "batch_url", "stream_url" when present and not empty.
  std::map<QString, QString> urls;

  bool operator==(const SpeechRouteEntry&) const = default;
};

// A "priority" present but not a number.
class SpeechManifestTypeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The entries under `key` ("asr_targets", "tts_targets") by ascending priority,
// manifest order among equals; empty when the key holds no list. Raises
// SpeechManifestTypeError for a priority that is not a number.
std::vector<SpeechRouteEntry> parseSpeechRouteManifest(const Json& manifest, const QString& key,
                                                       const QString& defaultTargetId = QString());

struct HttpHealthProbeOutcome {
  std::optional<qint64> elapsedMs;
  std::optional<int> statusCode;
  bool operator==(const HttpHealthProbeOutcome&) const = default;
};

// One GET with its own client: the response time-out bounds the wait for the
// headers, the body is read to its end without a limit of its own and counts in the
// elapsed time. Every failure is the empty outcome; never raises.
QCoro::Task<HttpHealthProbeOutcome> httpHealthProbeOutcome(QUrl uri, Millis connectTimeout, Millis responseTimeout);
// The elapsed milliseconds when the status is 200 (3 s to connect, 4 s to answer).
QCoro::Task<std::optional<qint64>> httpHealthProbe(QUrl uri);

}  // namespace wendrake::mesh_route
