/*
 * Turns activity events into JSON lines and back, and applies the size limits that new events have
 * to meet. A new event passes through create, which cuts its texts and flattens its context, and
 * leaves through toLine. A stored line comes back through tryFromLine, which rejects unusable
 * lines and hands the rest to fromJson. Level, source and upload class are stored as names, and an
 * unknown name reads back as a default instead of failing the whole event.
 */
#include "app/services/activity/activity_event.h"

#include <array>
#include <cmath>
#include <cstdint>

#include "app/services/diagnostics/diagnostic_text.h"

namespace wendrake {

namespace {

// Indexed by the numeric value of ActivitySource, so the order must match the enum: pane is 6 and
// finds "pane". Stored lines hold these texts, so after a rename older lines read back as app.
constexpr std::array<const char*, 13> kSourceNames = {
    "app",   "network", "hub",   "daemon", "attach", "terminal_stream", "pane",
    "session", "files", "briefing", "scroll", "update", "telemetry",
};

std::optional<QString> limitedId(const std::optional<QString>& value) {
  if (!value || value->isEmpty()) return std::nullopt;
  return cutText(*value, ActivityEvent::kMaxId);
}

// Any number as a whole number, fractions dropped; none for other values and for
// numbers outside the 64-bit range.
std::optional<std::int64_t> readWhole(const Json& object, std::string_view key) {
  // Integers are tried first because a double holds whole numbers exactly only up to 2^53; a
  // larger one would be rounded on the way.
  if (auto whole = json::readInt(object, key)) return whole;
  auto number = json::readDouble(object, key);
  // The bound lies just below 2^63 (about 9.22e18). Casting NaN, an infinity or a number beyond
  // the 64-bit range would be undefined behaviour.
  if (!number || !std::isfinite(*number) || std::fabs(*number) >= 9.2e18) return std::nullopt;
  return static_cast<std::int64_t>(*number);
}

}  // namespace

QString activityLevelName(ActivityLevel level) {
  switch (level) {
    case ActivityLevel::debug: return QStringLiteral("debug");
    case ActivityLevel::info: return QStringLiteral("info");
    case ActivityLevel::warn: return QStringLiteral("warn");
    case ActivityLevel::error: return QStringLiteral("error");
  }
  return QStringLiteral("info");
}

QString activitySourceName(ActivitySource source) {
  const auto index = static_cast<std::size_t>(source);
  // The bounds check keeps a value outside the enum from reading past the table.
  return QString::fromLatin1(index < kSourceNames.size() ? kSourceNames[index] : "app");
}

QString uploadClassName(UploadClass uploadClass) {
  switch (uploadClass) {
    case UploadClass::normal: return QStringLiteral("normal");
    case UploadClass::sensitive: return QStringLiteral("sensitive");
    case UploadClass::localOnly: return QStringLiteral("local_only");
  }
  return QStringLiteral("normal");
}

ActivitySource activitySourceFromName(const QString& name) {
  for (std::size_t i = 0; i < kSourceNames.size(); ++i) {
    if (name == QLatin1String(kSourceNames[i])) return static_cast<ActivitySource>(i);
  }
  return ActivitySource::app;
}

Json ActivityEvent::sanitizeContext(const Json& ctx) {
  Json out = Json::object();
  if (!ctx.is_object()) return out;
  int kept = 0;
  for (const auto& [key, value] : ctx.items()) {
    if (kept >= kMaxContextEntries) break;
    // Nulls do not use up the allowance: of 40 entries with 10 nulls, the other 30 are all kept.
    if (value.is_null()) continue;
    const QString k = cutText(QString::fromStdString(key), kMaxContextKey);
    // Keys that become equal by cutting share one entry; the later value wins, though both count
    // towards the limit.
    out[json::toStd(k)] = json::toStd(cutText(json::textForm(value), kMaxContextValue));
    ++kept;
  }
  return out;
}

ActivityEvent ActivityEvent::create(ActivityEvent draft) {
  // id, ts and seq pass through unchanged, so the caller fills them in beforehand.
  ActivityEvent e = std::move(draft);
  e.bootId = cutText(e.bootId, kMaxId);
  e.title = cutText(e.title, kMaxText);
  e.message = cutText(e.message, kMaxText);
  e.ctx = sanitizeContext(e.ctx);
  // Pointers let all seven optional ids share one rule. An id field added to the struct has to be
  // listed here too, or it stays uncut.
  for (auto* field : {&e.traceId, &e.operationId, &e.connectionId, &e.machineId, &e.sessionName, &e.windowId,
                      &e.paneId}) {
    *field = limitedId(*field);
  }
  return e;
}

Json ActivityEvent::toJson() const {
  Json j = Json::object();
  j["schema"] = schema;
  j["id"] = json::toStd(id);
  j["ts"] = ts;
  j["seq"] = seq;
  j["boot_id"] = json::toStd(bootId);
  j["level"] = json::toStd(activityLevelName(level));
  j["source"] = json::toStd(activitySourceName(source));
  j["title"] = json::toStd(title);
  j["message"] = json::toStd(message);
  j["ctx"] = ctx;
  j["trace_id"] = json::textOrNull(traceId);
  j["operation_id"] = json::textOrNull(operationId);
  j["connection_id"] = json::textOrNull(connectionId);
  j["machine_id"] = json::textOrNull(machineId);
  j["session_name"] = json::textOrNull(sessionName);
  j["window_id"] = json::textOrNull(windowId);
  j["pane_id"] = json::textOrNull(paneId);
  j["upload_class"] = json::toStd(uploadClassName(uploadClass));
  return j;
}

QByteArray ActivityEvent::toLine() const { return json::dumpBytes(toJson()); }

std::optional<ActivityEvent> ActivityEvent::tryFromLine(const QByteArray& line) {
  if (line.trimmed().isEmpty()) return std::nullopt;
  auto parsed = json::parse(line);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  // Only the type of ts is tested here. A number such as 1e300 passes, and fromJson then stores 0
  // because readWhole finds it out of range.
  if (!json::readString(*parsed, "id") || !json::readDouble(*parsed, "ts")) return std::nullopt;
  return fromJson(*parsed);
}

ActivityEvent ActivityEvent::fromJson(const Json& j) {
  ActivityEvent e;
  // The range is checked before narrowing to int; a missing or oversized schema leaves the default
  // of 1.
  if (auto schema = readWhole(j, "schema"); schema && *schema >= INT32_MIN && *schema <= INT32_MAX) {
    e.schema = static_cast<int>(*schema);
  }
  e.id = json::readQString(j, "id").value_or(QString());
  e.ts = readWhole(j, "ts").value_or(0);
  e.seq = readWhole(j, "seq").value_or(0);
  e.bootId = json::readQString(j, "boot_id").value_or(QString());
  e.title = json::readQString(j, "title").value_or(QString());
  e.message = json::readQString(j, "message").value_or(QString());

  const QString level = json::readQString(j, "level").value_or(QString());
  e.level = level == u"debug"  ? ActivityLevel::debug
            : level == u"warn"  ? ActivityLevel::warn
            : level == u"error" ? ActivityLevel::error
                                : ActivityLevel::info;
  e.source = activitySourceFromName(json::readQString(j, "source").value_or(QString()));
  const QString upload = json::readQString(j, "upload_class").value_or(QString());
  e.uploadClass = upload == u"sensitive"    ? UploadClass::sensitive
                  : upload == u"local_only" ? UploadClass::localOnly
                                            : UploadClass::normal;

  if (const Json* ctx = json::readObject(j, "ctx")) {
    for (const auto& [key, value] : ctx->items()) {
      // Converting to text keeps ctx text-only even when a line holds numbers or nested values.
      if (!value.is_null()) e.ctx[key] = json::toStd(json::textForm(value));
    }
  }
  e.traceId = json::readQString(j, "trace_id");
  e.operationId = json::readQString(j, "operation_id");
  e.connectionId = json::readQString(j, "connection_id");
  e.machineId = json::readQString(j, "machine_id");
  e.sessionName = json::readQString(j, "session_name");
  e.windowId = json::readQString(j, "window_id");
  e.paneId = json::readQString(j, "pane_id");
  return e;
}

// Both filters must pass. The limit plays no part here; callers count the matches themselves.
bool ActivityQuery::matches(const ActivityEvent& event) const {
  return (sources.empty() || sources.count(event.source) > 0) && (levels.empty() || levels.count(event.level) > 0);
}

}  // namespace wendrake
