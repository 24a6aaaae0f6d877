#pragma once
// One event of the activity log, its level and source area, and the query the
// activity views filter by.

#include <cstdint>
#include <optional>
#include <set>

#include <QByteArray>
#include <QString>

#include "runtime/json/json.h"

namespace wendrake {

enum class ActivityLevel { debug, info, warn, error };

enum class ActivitySource {
  app,
  network,
  hub,
  daemon,
  attach,
  terminalStream,
  pane,
  session,
  files,
  briefing,
  scroll,
  update,
  telemetry,
};

// How an event may leave the device; recorded only, nothing treats the classes differently.
enum class UploadClass { normal, sensitive, localOnly };

QString activityLevelName(ActivityLevel level);
QString activitySourceName(ActivitySource source);  // "terminal_stream" for terminalStream
QString uploadClassName(UploadClass uploadClass);   // "local_only" for localOnly
// Each wire name to its source; anything else to app.
ActivitySource activitySourceFromName(const QString& name);

struct ActivityEvent {
  static constexpr int kSchema = 1;
  static constexpr qsizetype kMaxId = 128;
  static constexpr qsizetype kMaxText = 120;
  static constexpr int kMaxContextEntries = 32;
  static constexpr qsizetype kMaxContextKey = 64;
  static constexpr qsizetype kMaxContextValue = 256;

  int schema = kSchema;
  QString id;
  qint64 ts = 0;  // milliseconds since the Unix epoch
  std::int64_t seq = 0;
  QString bootId;
  ActivityLevel level = ActivityLevel::info;
  ActivitySource source = ActivitySource::app;
  QString title;
  QString message;
  Json ctx = Json::object();  // text keys to text values
  std::optional<QString> traceId;
  std::optional<QString> operationId;
  std::optional<QString> connectionId;
  std::optional<QString> machineId;
  std::optional<QString> sessionName;
  std::optional<QString> windowId;
  std::optional<QString> paneId;
  UploadClass uploadClass = UploadClass::normal;

  // The draft with the limits applied: boot id and optional ids cut to 128 (empty ones
  // become absent), title and message cut to 120, ctx by sanitizeContext. The draft's
  // ctx may hold any JSON values.
  static ActivityEvent create(ActivityEvent draft);

  // Walks the map in order: nulls skipped, at most 32 entries, keys cut to 64, values in
  // text form cut to 256. Anything but an object gives an empty object.
  static Json sanitizeContext(const Json& ctx);

  // Keys in the stored order; absent optional values are null.
  Json toJson() const;
  QByteArray toLine() const;
  // None for an empty line, a line that is not a JSON object, or one whose "id" is not a
  // text or "ts" not a number. No limits are applied when reading.
  static std::optional<ActivityEvent> tryFromLine(const QByteArray& line);
  static ActivityEvent fromJson(const Json& json);

  bool operator==(const ActivityEvent&) const = default;
};

struct ActivityQuery {
  std::set<ActivitySource> sources;  // empty: every source
  std::set<ActivityLevel> levels;    // empty: every level
  int limit = 200;

  bool matches(const ActivityEvent& event) const;
};

}  // namespace wendrake
