#include "app/services/terminal/terminal_usage_telemetry.h"

#include <algorithm>
#include <cmath>

#include "app/services/telemetry/telemetry_service.h"
#include "app/services/usage/data_usage_models.h"
#include "app/services/usage/data_usage_service.h"
#include "app/utils/diagnostic_logging_config.h"
#include "runtime/clock/timer.h"

namespace wendrake {

struct TerminalUsageTelemetry::Bucket {
  QString transport;
  QString connectionId;
  QString paneId;
  Millis startedAt{0};
  Millis lastAt{0};
  qint64 frames = 0, contentFrames = 0, metaFrames = 0, droppedFrames = 0;
  qint64 wireBytes = 0, payloadBytes = 0, contentBytes = 0;
  qint64 maxWire = 0, maxPayload = 0, maxContent = 0;
  std::optional<qint64> firstSeq, lastSeq;
  std::optional<QString> streamEpoch, syncMode;
  std::vector<std::pair<QString, qint64>> frameKinds, syncModes;  // in first-seen order
};

namespace terminal_usage_impl {

const QString kMultiple = QStringLiteral("multiple");

void countUsageName(std::vector<std::pair<QString, qint64>>& counts, const QString& name) {
  for (auto& [k, n] : counts) {
    if (k == name) {
      ++n;
      return;
    }
  }
  counts.emplace_back(name, 1);
}

QStringList usageNamesOf(const std::vector<std::pair<QString, qint64>>& counts) {
  QStringList out;
  for (const auto& [k, n] : counts) out << k;
  return out;
}

Json usageCountsJson(const std::vector<std::pair<QString, qint64>>& counts) {
  Json map = Json::object();
  for (const auto& [k, n] : counts) map[k.toStdString()] = n;
  return map;
}

Json optionalNumber(const std::optional<qint64>& v) { return v ? Json(*v) : Json(); }

}  // namespace terminal_usage_impl

UsageCategory terminalUsageCategory(const QString& transport, const QStringList& kinds, const QStringList& modes) {
  struct Rule {
    bool kind;  // false: a sync mode
    const char* name;
    UsageCategory category;
  };
  static const Rule kRules[] = {
      {true, "vt_bytes", UsageCategory::terminalVtBytes},
      {true, "daemon_append", UsageCategory::terminalDelta},
      {false, "append", UsageCategory::terminalDelta},
      {true, "daemon_delta", UsageCategory::terminalDelta},
      {true, "terminal_delta", UsageCategory::terminalDelta},
      {false, "delta", UsageCategory::terminalDelta},
      {false, "visible_delta", UsageCategory::terminalDelta},
      {true, "daemon_meta", UsageCategory::terminalMetadata},
      {true, "terminal_content_meta", UsageCategory::terminalMetadata},
      {false, "meta", UsageCategory::terminalMetadata},
      {false, "metadata_only", UsageCategory::terminalMetadata},
      {true, "daemon_snapshot", UsageCategory::terminalSnapshot},
      {true, "terminal_content", UsageCategory::terminalSnapshot},
      {true, "output", UsageCategory::terminalSnapshot},
      {false, "snapshot", UsageCategory::terminalSnapshot},
      {false, "full_snapshot", UsageCategory::terminalSnapshot},
  };
  for (const auto& rule : kRules) {
    if ((rule.kind ? kinds : modes).contains(QLatin1String(rule.name))) return rule.category;
  }
  if (transport == u"ssh_poll") return UsageCategory::terminalSnapshot;
  return UsageCategory::terminalStream;
}

TerminalUsageTelemetry& TerminalUsageTelemetry::instance() {
  static TerminalUsageTelemetry telemetry(Deps{
      .recordUsage = [](UsageCategory c, qint64 rx) { DataUsageService::instance().recordBytes(c, rx, 0); },
      .loggingEnabled = [] { return DiagnosticLoggingConfig::instance().enabled(); },
      .logAggregate =
          [](const Json& ctx) {
            Telemetry::instance().info(QStringLiteral("terminal.usage"), QStringLiteral("aggregate"), ctx);
          },
  });
  return telemetry;
}

TerminalUsageTelemetry::TerminalUsageTelemetry(Deps deps) : deps_(std::move(deps)) {}
TerminalUsageTelemetry::~TerminalUsageTelemetry() = default;

bool TerminalUsageTelemetry::timerRunning() const { return timer_ && timer_->isActive(); }
int TerminalUsageTelemetry::bucketCount() const { return int(buckets_.size()); }

void TerminalUsageTelemetry::record(const TerminalUsageFrame& f) {
  using namespace terminal_usage_impl;
  if (f.transport.isEmpty()) return;
  const QString connection = f.connectionId.isEmpty() ? QStringLiteral("unknown") : f.connectionId;
  const QString pane = (f.paneId && !f.paneId->isEmpty()) ? *f.paneId : QStringLiteral("unknown");
  const QString key = f.transport + u'|' + connection + u'|' + pane;
  const Millis now = Clock::current().monotonic();

  auto found = std::find_if(buckets_.begin(), buckets_.end(), [&](const auto& e) { return e.first == key; });
  if (found == buckets_.end()) {
    auto bucket = std::make_unique<Bucket>();
    bucket->transport = f.transport;
    bucket->connectionId = connection;
    bucket->paneId = pane;
    bucket->startedAt = bucket->lastAt = now;
    buckets_.emplace_back(key, std::move(bucket));
    found = buckets_.end() - 1;
  }
  Bucket& b = *found->second;
  const qint64 wire = std::max<qint64>(0, f.wireBytes), payload = std::max<qint64>(0, f.payloadBytes),
               content = std::max<qint64>(0, f.contentBytes);
  ++b.frames;
  if (f.contentFrame) ++b.contentFrames;
  if (f.metaFrame) ++b.metaFrames;
  if (f.dropped) ++b.droppedFrames;
  b.wireBytes += wire;
  b.payloadBytes += payload;
  b.contentBytes += content;
  b.maxWire = std::max(b.maxWire, wire);
  b.maxPayload = std::max(b.maxPayload, payload);
  b.maxContent = std::max(b.maxContent, content);
  countUsageName(b.frameKinds, f.frameKind);
  if (f.syncMode && !f.syncMode->isEmpty()) {
    countUsageName(b.syncModes, *f.syncMode);
    if (!b.syncMode) b.syncMode = f.syncMode;
    else if (*b.syncMode != *f.syncMode) b.syncMode = kMultiple;
  }
  if (!b.firstSeq) b.firstSeq = f.seq;
  if (f.seq) b.lastSeq = f.seq;
  if (f.streamEpoch) {
    if (!b.streamEpoch) b.streamEpoch = f.streamEpoch;
    else if (*b.streamEpoch != *f.streamEpoch) b.streamEpoch = kMultiple;
  }
  b.lastAt = now;

  if (!timer_) {
    timer_ = std::make_unique<Timer>();
    timer_->startPeriodic(kFlushAge, [this] { flushAll(QStringLiteral("periodic")); });
  }
  if (b.wireBytes >= kFlushWireBytes || b.frames >= kFlushFrames || now - b.startedAt >= kFlushAge) {
    flush(key, QStringLiteral("threshold"));
  }
}

void TerminalUsageTelemetry::flush(const QString& key, const QString& reason) {
  using namespace terminal_usage_impl;
  auto found = std::find_if(buckets_.begin(), buckets_.end(), [&](const auto& e) { return e.first == key; });
  if (found == buckets_.end()) return;
  std::unique_ptr<Bucket> bucket = std::move(found->second);
  buckets_.erase(found);
  const Bucket& b = *bucket;
  if (b.frames == 0) return;
  if (deps_.loggingEnabled && deps_.loggingEnabled() && deps_.logAggregate) {
    const qint64 duration = std::max<qint64>(1, (b.lastAt - b.startedAt).count());
    auto bps = [duration](qint64 bytes) { return std::llround(double(bytes) * 1000.0 / double(duration)); };
    Json ctx = Json::object();
    ctx["reason"] = reason.toStdString();
    ctx["transport"] = b.transport.toStdString();
    ctx["connection_id"] = b.connectionId.toStdString();
    ctx["pane_id"] = b.paneId.toStdString();
    ctx["duration_ms"] = duration;
    ctx["frames"] = b.frames;
    ctx["content_frames"] = b.contentFrames;
    ctx["meta_frames"] = b.metaFrames;
    ctx["dropped_frames"] = b.droppedFrames;
    ctx["wire_bytes"] = b.wireBytes;
    ctx["payload_bytes"] = b.payloadBytes;
    ctx["content_bytes"] = b.contentBytes;
    ctx["wire_bps"] = bps(b.wireBytes);
    ctx["payload_bps"] = bps(b.payloadBytes);
    ctx["content_bps"] = bps(b.contentBytes);
    ctx["max_wire_bytes"] = b.maxWire;
    ctx["max_payload_bytes"] = b.maxPayload;
    ctx["max_content_bytes"] = b.maxContent;
    ctx["delta_bytes"] = 0;
    ctx["metadata_bytes"] = 0;
    ctx["visible_rows_changed"] = 0;
    ctx["scrollback_rows_included"] = 0;
    ctx["first_seq"] = optionalNumber(b.firstSeq);
    ctx["last_seq"] = optionalNumber(b.lastSeq);
    ctx["stream_epoch"] = json::textOrNull(b.streamEpoch);
    ctx["sync_mode"] = json::textOrNull(b.syncMode);
    ctx["fallback_reason"] = nullptr;
    ctx["frame_kinds"] = usageCountsJson(b.frameKinds);
    ctx["sync_modes"] = usageCountsJson(b.syncModes);
    deps_.logAggregate(ctx);
  }
  if (deps_.recordUsage) {
    deps_.recordUsage(terminalUsageCategory(b.transport, usageNamesOf(b.frameKinds), usageNamesOf(b.syncModes)),
                      b.wireBytes);
  }
}

void TerminalUsageTelemetry::flushAll(const QString& reason) {
  QStringList keys;
  for (const auto& [k, b] : buckets_) keys << k;
  for (const auto& k : keys) flush(k, reason);
  if (buckets_.empty()) timer_.reset();
}

}  // namespace wendrake
