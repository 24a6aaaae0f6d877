#pragma once
// What the engine's tests share: speech WAV files of numbered chunks, endpoints of
// test speech services, and a recording of the engine's telemetry and callbacks.

#include <memory>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>

#include "asr_client/asr_client.h"
#include "runtime/clock/clock.h"
#include "runtime/json/json.h"

namespace wendrake::peers {
class TestSpeechService;
}

namespace wendrake::asr::testing {

// PCM of `chunks` chunks of `chunkBytes`, each chunk's bytes derived from its index.
QByteArray numberedPcm(int chunks, int chunkBytes = 3200);
// A WAV file of that PCM under the run's temporary folder.
QString writeSpeechWav(const QString& name, const QByteArray& pcm);

AsrEndpoint endpointOf(const peers::TestSpeechService& service, const QString& id, int priority = 100,
                       const QString& route = QStringLiteral("direct"));

struct TelemetryEvent {
  QString level;
  QString source;
  QString event;
  Json context;
  Millis at{0};  // runtime clock, monotonic
};

// Installs every callback on the service and keeps what they were called with.
class EngineRecord {
 public:
  explicit EngineRecord(AsrService& service);

  std::vector<TelemetryEvent> events;
  std::vector<QString> finals;
  std::vector<QString> blocked;
  std::vector<QString> partials;
  int done = 0;
  int captureActive = 0;
  int progress = 0;
  qint64 bytesSent = 0;
  int capabilityRefreshes = 0;

  std::vector<TelemetryEvent> named(const QString& event) const;
  int count(const QString& event) const;
  int count(const QString& source, const QString& event) const;
  std::optional<TelemetryEvent> first(const QString& event) const;
  std::optional<TelemetryEvent> last(const QString& event) const;
  // Each dictation ends once: a final, a blocked recovery or the end of the session.
  // Every event, one a line, for failure messages.
  std::string dump() const;
  int endings() const { return int(finals.size() + blocked.size()) + done; }
};

}  // namespace wendrake::asr::testing
