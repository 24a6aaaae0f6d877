/*
 * Reads the hub's projection object into a record and writes it back in a full and a stored form.
 * fromJson pulls the keys through a RecordReader and ends with finish, which yields the record or
 * the error; history entries, read state and title projection get readers of their own, and their
 * errors fail the whole record. Both forms come from one writer, whose keys must match those read
 * here, or a saved record would lose values on loading.
 */
#include "app/services/pane_state/pane_state_projection.h"

#include "runtime/json/json_append.h"

#include <QStringList>

namespace wendrake {

namespace {

// The value as text: a text as it is, anything else as its JSON form; none as empty.
QString projectionText(const Json* value) {
  // A missing key and an explicit null both end as an empty text.
  if (!value || value->is_null()) return {};
  if (value->is_string()) return QString::fromStdString(value->get<std::string>());
  return QString::fromStdString(json::dump(*value));
}

// The hub sends these both as numbers and as digit texts; anything that is not a
// plain decimal integer reads as 0.
qint64 integerFromText(const RecordReader& r, std::string_view key) {
  bool ok = false;
  // The number 7 and the text "7" both give 7. 7.5 becomes the text "7.5", does not parse and
  // gives 0, as do a missing key, true and a value beyond 64 bits.
  const qint64 value = projectionText(r.present(key)).toLongLong(&ok, 10);
  return ok ? value : 0;
}

// A text as it is, a list as its text items on lines of their own.
std::optional<QString> summaryOf(const RecordReader& r, std::string_view key) {
  const Json* value = r.present(key);
  if (!value) return std::nullopt;
  if (value->is_string()) return QString::fromStdString(value->get<std::string>());
  // Any other type counts as no summary instead of failing the record.
  if (!value->is_array()) return std::nullopt;
  QStringList lines;
  // Items that are not texts are skipped: ["a", 3, "b"] gives "a" and "b" on two lines. An empty
  // list gives an empty text, not none.
  for (const Json& item : *value) {
    if (item.is_string()) lines << QString::fromStdString(item.get<std::string>());
  }
  return lines.join(QLatin1Char('\n'));
}

QMap<QString, QString> titlesOf(const RecordReader& r) {
  QMap<QString, QString> titles;
  const Json* value = r.present("title_i18n");
  if (!value || !value->is_object()) return titles;
  for (auto it = value->begin(); it != value->end(); ++it) {
    if (!it.value().is_string()) continue;
    const QString title = QString::fromStdString(it.value().get<std::string>());
    // Blank titles are dropped because hasTitle takes a non-empty map as proof of a title. The
    // trim serves the test only; the title is kept with its spaces.
    if (!title.trimmed().isEmpty()) titles.insert(QString::fromStdString(it.key()), title);
  }
  return titles;
}

RecordResult<PaneStateProjectionHistoryEntry> historyEntryFromJson(const Json& json) {
  RecordReader r(json);
  PaneStateProjectionHistoryEntry out;
  out.title = r.optionalText("title");
  out.summary = summaryOf(r, "summary");
  // The member's initial value, "unknown", doubles as the fallback.
  out.status = r.text("status", out.status);
  out.actionable = r.boolean("actionable");
  out.updatedAt = r.number("updated_at");
  return r.finish(std::move(out));
}

RecordResult<PaneReadState> readStateFromJson(const Json& json) {
  RecordReader r(json);
  PaneReadState out;
  out.paneKey = r.text("pane_key");
  out.latestSettledAt = r.optionalNumber("latest_settled_at");
  out.latestReadAt = r.optionalNumber("latest_read_at");
  out.unread = r.boolean("unread");
  out.unreadSettledCount = integerFromText(r, "unread_settled_count");
  return r.finish(std::move(out));
}

}  // namespace

RecordResult<PaneStateProjection> PaneStateProjection::fromJson(const Json& json) {
  RecordReader r(json);
  PaneStateProjection out;
  out.id = r.text("id");
  out.node = r.text("node");
  out.paneId = r.text("pane_id");
  out.sessionName = r.text("session_name");
  out.sessionId = r.text("session_id");
  out.sessionCreated = projectionText(r.present("session_created"));
  out.windowIndex = integerFromText(r, "window_index");
  out.windowId = r.text("window_id");
  out.panePid = projectionText(r.present("pane_pid"));
  // adapter, like status, actionable and stale below, has no field in the record: its type is
  // checked and the value dropped. The writer leaves these keys out, so their absence has to be
  // accepted.
  r.expectText("adapter");
  out.title = r.optionalText("title");
  out.titles = titlesOf(r);
  out.command = r.optionalText("command");
  r.expectText("status");
  r.expectBoolean("actionable");
  out.summary = summaryOf(r, "summary");
  // A history that is not a list is ignored and leaves the record's list empty.
  if (const Json* history = r.present("history"); history && history->is_array()) {
    for (const Json& item : *history) {
      if (!item.is_object()) continue;
      auto entry = historyEntryFromJson(item);
      if (!entry) {
        // Items that are not objects are skipped, but an object with a wrongly typed field fails
        // the whole record, with "history" added to the error. Reading the remaining entries would
        // then be pointless.
        r.failWith(entry.error().within("history"));
        break;
      }
      out.history.push_back(std::move(entry).value());
    }
  }
  out.readState = r.nestedRecord("read_state", readStateFromJson);
  out.updatedAt = r.number("updated_at");
  r.expectBoolean("stale");
  out.episodeEpoch = integerFromText(r, "episode_epoch");
  {
    const Json& titleProjection = r.object("title_projection");
    RecordReader inner(titleProjection);
    out.titleProjectionUpdatedAt = inner.number("updated_at");
    // The inner reader keeps its own error, so it has to be handed to the outer one; without this
    // a wrongly typed updated_at would go unreported.
    if (inner.error()) r.failWith(inner.error()->within("title_projection"));
  }
  // The stored form lacks these three keys, so a record loaded from it comes back as not closing.
  out.closing = r.boolean("closing");
  out.closingSinceMs = integerFromText(r, "closing_since_ms");
  out.closingActor = r.text("closing_actor");
  return r.finish(std::move(out));
}

namespace {

// None becomes a JSON null, so the key is still written.
Json projectionOptionalText(const std::optional<QString>& text) {
  return text ? Json(json::toStd(*text)) : Json();
}

Json projectionOptionalNumber(const std::optional<double>& number) { return number ? Json(*number) : Json(); }

}  // namespace

namespace {

// One writer for both forms, so the stored one is the full one minus its history and
// closing marker, in the same key order.
void writeProjectionJson(const PaneStateProjection& p, Json& target, bool stored) {
  json::startObject(target, 24);
  // Each call adds one key, so the order of the calls below is the key order of the output. The
  // returned reference is filled at once, before the next key is added.
  const auto out = [&target](const char* key) -> Json& { return json::appendNew(target, key); };
  out("id") = json::toStd(p.id);
  out("node") = json::toStd(p.node);
  out("pane_id") = json::toStd(p.paneId);
  out("session_name") = json::toStd(p.sessionName);
  out("session_id") = json::toStd(p.sessionId);
  out("session_created") = json::toStd(p.sessionCreated);
  out("window_index") = p.windowIndex;
  out("window_id") = json::toStd(p.windowId);
  out("pane_pid") = json::toStd(p.panePid);
  out("title") = projectionOptionalText(p.title);
  Json i18n = Json::object();
  // QMap iterates in key order, so equal maps are written in the same sequence.
  for (auto it = p.titles.cbegin(); it != p.titles.cend(); ++it) i18n[json::toStd(it.key())] = json::toStd(it.value());
  out("title_i18n") = std::move(i18n);
  out("summary") = projectionOptionalText(p.summary);
  // Only the stored form cuts: a command of 1500 characters is stored as its first 1024, so the
  // record read back no longer equals the full one. The two branches exclude each other, which
  // keeps "command" from being added twice.
  if (stored && p.command && p.command->size() > kProjectionCommandMaxLength) {
    out("command") = json::toStd(p.command->left(kProjectionCommandMaxLength));
  } else {
    out("command") = projectionOptionalText(p.command);
  }
  if (!stored) {
    Json entries = Json::array();
    for (const PaneStateProjectionHistoryEntry& entry : p.history) {
      Json e = Json::object();
      e["title"] = projectionOptionalText(entry.title);
      e["summary"] = projectionOptionalText(entry.summary);
      e["status"] = json::toStd(entry.status);
      e["actionable"] = entry.actionable;
      e["updated_at"] = entry.updatedAt;
      entries.push_back(std::move(e));
    }
    out("history") = std::move(entries);
  }
  if (p.readState) {
    Json rs = Json::object();
    rs["pane_key"] = json::toStd(p.readState->paneKey);
    rs["latest_settled_at"] = projectionOptionalNumber(p.readState->latestSettledAt);
    rs["latest_read_at"] = projectionOptionalNumber(p.readState->latestReadAt);
    rs["unread"] = p.readState->unread;
    rs["unread_settled_count"] = p.readState->unreadSettledCount;
    out("read_state") = std::move(rs);
  } else {
    // The key is written as null when there is no read state, so both forms carry it in every
    // case.
    out("read_state") = Json();
  }
  out("updated_at") = p.updatedAt;
  out("episode_epoch") = p.episodeEpoch;
  Json titleProjection = Json::object();
  // Wrapped in an object of its own because fromJson looks for updated_at inside title_projection,
  // apart from the record's own updated_at.
  titleProjection["updated_at"] = p.titleProjectionUpdatedAt;
  out("title_projection") = std::move(titleProjection);
  if (!stored) {
    out("closing") = p.closing;
    out("closing_since_ms") = p.closingSinceMs;
    out("closing_actor") = json::toStd(p.closingActor);
  }
}

}  // namespace

Json PaneStateProjection::toJson() const {
  Json out;
  writeProjectionJson(*this, out, false);
  return out;
}

Json PaneStateProjection::toStoredJson() const {
  Json out;
  writeProjectionJson(*this, out, true);
  return out;
}

}  // namespace wendrake
