/*
 * Makes the audio, endpoints and event log that the engine tests compare against. The PCM is
 * computed from chunk numbers, so a test can tell from the bytes alone which chunk arrived.
 * EngineRecord hooks into the service's callbacks and appends to plain members, and its lookups
 * scan the events in the order they came in.
 */
#include "tests/asr_client/asr_test_support.h"

#include <QFile>

#include "asr_client/src/asr_wire_protocol.h"
#include "tests/peers/test_speech_service.h"
#include "tests/support/test_support.h"

namespace wendrake::asr::testing {

// Byte i of chunk c is (c * 7 + i) modulo 256, so chunk 2 starts with 14, 15, 16. Neighbouring
// chunks differ, but the pattern repeats after 256 chunks: chunk 256 equals chunk 0.
QByteArray numberedPcm(int chunks, int chunkBytes) {
  QByteArray pcm(qsizetype(chunks) * chunkBytes, Qt::Uninitialized);
  for (int c = 0; c < chunks; ++c) {
    for (int i = 0; i < chunkBytes; ++i) pcm[qsizetype(c) * chunkBytes + i] = char((c * 7 + i) & 0xff);
  }
  return pcm;
}

QString writeSpeechWav(const QString& name, const QByteArray& pcm) {
  const QString path = wendrake::testing::freshFolder(QStringLiteral("wav")) + QLatin1Char('/') + name;
  QFile file(path);
  // A file that cannot be opened gives an empty path, which callers have to check themselves.
  if (!file.open(QIODevice::WriteOnly)) return {};
  file.write(AsrWireProtocol::wavHeader(std::uint64_t(pcm.size())));
  file.write(pcm);
  return path;
}

// The label joins id and route, as in "a via direct". Tests find the same text under "ep" in the
// telemetry.
AsrEndpoint endpointOf(const peers::TestSpeechService& service, const QString& id, int priority, const QString& route) {
  return {.id = id,
          .label = id + QStringLiteral(" via ") + route,
          .route = route,
          .priority = priority,
          .healthUrl = service.healthUrl(),
          .wsUrl = service.wsUrl(),
          .batchUrl = service.batchUrl()};
}

// The callbacks capture `this`, so the record must stay at its address and outlive every call the
// service can still make.
EngineRecord::EngineRecord(AsrService& service) {
  AsrCallbacks& c = service.callbacks();
  c.onTelemetry = [this](const QString& level, const QString& source, const QString& event, const Json& context) {
    // The time is taken when the callback runs, on the engine's own clock, so differences between
    // two events can be compared with exact limits.
    events.push_back({level, source, event, context, Clock::current().monotonic()});
  };
  c.onCapabilityRejected = [this]() -> QCoro::Task<void> {
    ++capabilityRefreshes;
    co_return;
  };
  c.onBytesSent = [this](qint64 bytes) { bytesSent += bytes; };
  c.onCaptureActive = [this] { ++captureActive; };
  c.onAudioProgress = [this](qint64, qint64, qint64, qint64) { ++progress; };
  c.onPartial = [this](const std::optional<QString>&, const QString& text) { partials.push_back(text); };
  c.onFinal = [this](const QString& text) { finals.push_back(text); };
  c.onRecoveryBlocked = [this](const QString& reason) { blocked.push_back(reason); };
  c.onDone = [this] { ++done; };
}

// Returns copies in order of arrival, so the result stays valid while further events are added.
std::vector<TelemetryEvent> EngineRecord::named(const QString& event) const {
  std::vector<TelemetryEvent> out;
  for (const TelemetryEvent& e : events) {
    if (e.event == event) out.push_back(e);
  }
  return out;
}

std::string EngineRecord::dump() const {
  std::string out;
  for (const TelemetryEvent& e : events) {
    out += std::to_string(e.at.count()) + " " + e.source.toStdString() + " " + e.event.toStdString() + " " +
           json::dump(e.context) + "\n";
  }
  return out;
}

int EngineRecord::count(const QString& event) const { return int(named(event).size()); }

// Narrows by source too, for event names that are too general by themselves, such as "resumed"
// from "asr.failover".
int EngineRecord::count(const QString& source, const QString& event) const {
  return int(std::count_if(events.begin(), events.end(),
                           [&](const TelemetryEvent& e) { return e.source == source && e.event == event; }));
}

// The result is empty if the event never came, so a test must check it before dereferencing.
std::optional<TelemetryEvent> EngineRecord::first(const QString& event) const {
  for (const TelemetryEvent& e : events) {
    if (e.event == event) return e;
  }
  return std::nullopt;
}

std::optional<TelemetryEvent> EngineRecord::last(const QString& event) const {
  for (auto it = events.rbegin(); it != events.rend(); ++it) {
    if (it->event == event) return *it;
  }
  return std::nullopt;
}

}  // namespace wendrake::asr::testing
