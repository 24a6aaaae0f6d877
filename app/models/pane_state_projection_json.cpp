/*
 * Converts pane projections and their nested records between the hub's snake-case JSON and the C++
 * structs. Reading goes through a RecordReader for each object, which gathers a failure while the
 * fields are filled and delivers record or error at the end. Writing goes through one template
 * that decides which members appear and in what order, while a small sink class decides whether
 * they become a JSON tree or text. The two sinks therefore need the same method names, and a new
 * field needs a line in both the reader and the template.
 */
#include "app/models/pane_state_projection.h"
#include "app/models/pane_state_projection_text.h"

#include <charconv>

#include "app/utils/optional_text.h"
#include "runtime/json/json_append.h"
#include "runtime/json/json_text_writer.h"

namespace wendrake {

namespace {

// The value as text: a text as it is, anything else as its JSON form; none as empty.
QString projectionText(const Json* value) {
  if (!value || value->is_null()) return {};
  return json::textForm(*value);
}

// The hub sends these both as numbers and as digit texts; anything that is not a
// plain decimal integer reads as 0.
qint64 integerFromText(const RecordReader& r, std::string_view key) {
  bool ok = false;
  // The number 3 and the text "3" both give 3. An absent key, "3.5", "0x10" or a value beyond 64
  // bits leaves ok false and gives 0.
  const qint64 value = projectionText(r.present(key)).toLongLong(&ok, 10);
  return ok ? value : 0;
}

// A text as it is, a list as its text items on lines of their own.
std::optional<QString> summaryOf(const RecordReader& r, std::string_view key) {
  // Other types give none instead of an error, so an odd summary does not cost the record. The
  // list ["a", "b"] becomes two lines, and reads back as that same text once written.
  const Json* value = r.present(key);
  if (!value) return std::nullopt;
  if (value->is_string()) return QString::fromStdString(value->get<std::string>());
  if (!value->is_array()) return std::nullopt;
  return json::textItems(*value).join(QLatin1Char('\n'));
}

// Blank titles are dropped here because hasTitle takes a map that is not empty as proof of a
// title. Kept titles stay untrimmed, and a language whose value is not a text is skipped without
// an error.
QMap<QString, QString> titlesOf(const RecordReader& r) {
  QMap<QString, QString> titles;
  const Json* value = r.present("title_i18n");
  if (!value || !value->is_object()) return titles;
  for (auto it = value->begin(); it != value->end(); ++it) {
    if (!it.value().is_string()) continue;
    const QString title = QString::fromStdString(it.value().get<std::string>());
    if (!title.trimmed().isEmpty()) titles.insert(QString::fromStdString(it.key()), title);
  }
  return titles;
}

// A follow-up that does not read is left out; the others stay.
QList<WorkFollowup> followupsOf(const RecordReader& r) {
  QList<WorkFollowup> out;
  const Json* value = r.present("followups");
  if (!value || !value->is_array()) return out;
  for (const Json& item : *value) {
    if (!item.is_object()) continue;
    // The error of a failed follow-up is discarded, unlike that of a history entry, which fails
    // the whole projection.
    if (auto followup = WorkFollowup::fromJson(item)) out.push_back(std::move(followup).value());
  }
  return out;
}

}  // namespace

RecordResult<PaneStateProjectionHistoryEntry> PaneStateProjectionHistoryEntry::fromJson(const Json& json) {
  RecordReader r(json);
  PaneStateProjectionHistoryEntry out;
  out.title = r.optionalText("title");
  out.summary = summaryOf(r, "summary");
  // The struct's own initial value is passed as the fallback, so the default "unknown" is defined
  // only in the header.
  out.status = r.text("status", out.status);
  out.actionable = r.boolean("actionable");
  out.updatedAt = r.number("updated_at");
  return r.finish(std::move(out));
}

RecordResult<PaneReadState> PaneReadState::fromJson(const Json& json) {
  RecordReader r(json);
  PaneReadState out;
  out.paneKey = r.text("pane_key");
  out.latestSettledAt = r.optionalNumber("latest_settled_at");
  out.latestReadAt = r.optionalNumber("latest_read_at");
  out.unread = r.boolean("unread");
  // toJson writes this count as a JSON number, and reading it through its text form accepts that
  // as well as digits in a text.
  out.unreadSettledCount = integerFromText(r, "unread_settled_count");
  return r.finish(std::move(out));
}

RecordResult<PaneAgentActivity> PaneAgentActivity::fromJson(const Json& json) {
  RecordReader r(json);
  PaneAgentActivity out;
  out.state = r.text("state", out.state);
  out.evidence = r.text("evidence", out.evidence);
  out.runner = r.optionalText("runner");
  out.updatedAt = r.optionalNumber("updated_at");
  out.confidence = r.number("confidence");
  out.reason = r.text("reason");
  return r.finish(std::move(out));
}

RecordResult<SessionThumbnailProjection> SessionThumbnailProjection::fromJson(const Json& json) {
  RecordReader r(json);
  SessionThumbnailProjection out;
  out.projectionId = r.text("projection_id");
  out.targetKind = r.text("target_kind");
  out.targetId = r.text("target_id");
  out.promptVersion = r.text("prompt_version");
  out.promptModel = r.text("prompt_model");
  out.imageModel = r.text("image_model");
  out.imageMime = r.text("image_mime");
  out.inputHash = r.text("input_hash");
  out.url = r.text("url");
  out.updatedAt = r.number("updated_at");
  return r.finish(std::move(out));
}

RecordResult<PaneStateProjection> PaneStateProjection::fromJson(const Json& json) {
  RecordReader r(json);
  PaneStateProjection out;
  out.id = r.text("id");
  out.node = r.text("node");
  out.paneId = r.text("pane_id");
  out.sessionName = r.text("session_name");
  out.sessionId = r.text("session_id");
  // Kept as text but accepted as a number too: a numeric 4242 is stored as "4242". Reading it with
  // r.text would make the type matter; pane_pid is treated the same way.
  out.sessionCreated = projectionText(r.present("session_created"));
  out.windowIndex = integerFromText(r, "window_index");
  out.windowId = r.text("window_id");
  out.panePid = projectionText(r.present("pane_pid"));
  out.adapter = r.text("adapter", out.adapter);
  out.title = r.optionalText("title");
  out.titles = titlesOf(r);
  if (const Json* emoji = r.present("title_emoji")) out.titleEmoji = trimmedOrNone(json::asQString(*emoji));
  out.command = r.optionalText("command");
  out.status = r.text("status", out.status);
  out.actionable = r.boolean("actionable");
  out.summary = summaryOf(r, "summary");
  if (const Json* suggestions = r.present("suggestions")) out.suggestions = json::textItems(*suggestions);
  if (const Json* history = r.present("history"); history && history->is_array()) {
    for (const Json& item : *history) {
      // An entry that is not an object is passed over, but an object that does not read fails the
      // projection, with "history" added to the error's place. The loop stops at the first such
      // entry.
      if (!item.is_object()) continue;
      auto entry = PaneStateProjectionHistoryEntry::fromJson(item);
      if (!entry) {
        r.failWith(entry.error().within("history"));
        break;
      }
      out.history.push_back(std::move(entry).value());
    }
  }
  out.sessionThumbnail = r.nestedRecord("session_thumbnail", SessionThumbnailProjection::fromJson);
  out.readState = r.nestedRecord("read_state", PaneReadState::fromJson);
  out.agentActivity = r.nestedRecord("agent_activity", PaneAgentActivity::fromJson);
  out.followups = followupsOf(r);
  out.updatedAt = r.number("updated_at");
  out.stale = r.boolean("stale");
  out.episodeEpoch = integerFromText(r, "episode_epoch");
  if (const Json* titleProjection = r.present("title_projection"); titleProjection && titleProjection->is_object()) {
    // The nested object has a reader of its own, whose error the outer reader does not see. It has
    // to be handed over by hand, or a wrongly typed updated_at would pass as a default.
    RecordReader inner(*titleProjection);
    out.titleProjectionUpdatedAt = inner.number("updated_at");
    if (inner.error()) r.failWith(inner.error()->within("title_projection"));
  }
  out.closing = r.boolean("closing");
  out.closingSinceMs = integerFromText(r, "closing_since_ms");
  out.closingActor = r.text("closing_actor");
  // Failures met above do not return early; the fields are filled regardless, and this call
  // decides whether the caller gets the record or the error.
  return r.finish(std::move(out));
}

Json PaneStateProjectionHistoryEntry::toJson() const {
  Json out = Json::object();
  // An optional field that is none leaves its key out instead of writing null, and reading the
  // absent key gives none again. The other toJson methods below treat their optionals the same
  // way.
  if (title) out["title"] = json::toStd(*title);
  if (summary) out["summary"] = json::toStd(*summary);
  out["status"] = json::toStd(status);
  out["actionable"] = actionable;
  out["updated_at"] = updatedAt;
  return out;
}

Json PaneReadState::toJson() const {
  Json out = Json::object();
  out["pane_key"] = json::toStd(paneKey);
  if (latestSettledAt) out["latest_settled_at"] = *latestSettledAt;
  if (latestReadAt) out["latest_read_at"] = *latestReadAt;
  out["unread"] = unread;
  out["unread_settled_count"] = unreadSettledCount;
  return out;
}

Json PaneAgentActivity::toJson() const {
  Json out = Json::object();
  out["state"] = json::toStd(state);
  out["evidence"] = json::toStd(evidence);
  if (runner) out["runner"] = json::toStd(*runner);
  if (updatedAt) out["updated_at"] = *updatedAt;
  out["confidence"] = confidence;
  out["reason"] = json::toStd(reason);
  return out;
}

Json SessionThumbnailProjection::toJson() const {
  Json out = Json::object();
  out["projection_id"] = json::toStd(projectionId);
  out["target_kind"] = json::toStd(targetKind);
  out["target_id"] = json::toStd(targetId);
  out["prompt_version"] = json::toStd(promptVersion);
  out["prompt_model"] = json::toStd(promptModel);
  out["image_model"] = json::toStd(imageModel);
  out["image_mime"] = json::toStd(imageMime);
  out["input_hash"] = json::toStd(inputHash);
  out["url"] = json::toStd(url);
  out["updated_at"] = updatedAt;
  return out;
}

namespace {

// Members into a value: the tree forms (toJson, toStoredJson).
class ProjectionTreeMembers {
 public:
  // The target must outlive this object, which keeps only a reference. It is made an object here,
  // before the first member is appended.
  explicit ProjectionTreeMembers(Json& target) : target_(target) {
    // Room for the members a record usually has; a fuller one grows once.
    json::startObject(target_, 20);
  }
  void text(const char* key, const QString& value) { json::appendNew(target_, key) = json::utf8Text(value); }
  // Writes the integer as a JSON text, so 3 becomes "3"; integer() below writes a plain number.
  // integerFromText reads both.
  void digits(const char* key, qint64 value) { json::appendNew(target_, key) = std::to_string(value); }
  void boolean(const char* key, bool value) { json::appendNew(target_, key) = value; }
  void number(const char* key, double value) { json::appendNew(target_, key) = value; }
  void integer(const char* key, qint64 value) { json::appendNew(target_, key) = value; }
  void texts(const char* key, const QStringList& values) {
    Json list = Json::array();
    for (const QString& s : values) list.push_back(json::utf8Text(s));
    json::appendNew(target_, key) = std::move(list);
  }
  // Taken by value so that a caller can move a finished subtree in without a copy.
  void value(const char* key, Json value) { json::appendNew(target_, key) = std::move(value); }

 private:
  Json& target_;
};

// Members straight into text: the stored form of many briefings at once.
class ProjectionTextMembers {
 public:
  // The object is opened here and closed by the destructor, so its end is written when the sink
  // leaves scope. Nothing else may go to the same writer in between, or it would land inside this
  // object.
  explicit ProjectionTextMembers(json::TextWriter& out) : out_(out) { out_.beginObject(); }
  ~ProjectionTextMembers() { out_.endObject(); }
  // A copy would write the closing brace a second time.
  ProjectionTextMembers(const ProjectionTextMembers&) = delete;
  ProjectionTextMembers& operator=(const ProjectionTextMembers&) = delete;

  void text(const char* key, const QString& value) {
    out_.key(key);
    out_.text(value);
  }
  void digits(const char* key, qint64 value) {
    out_.key(key);
    // The longest qint64, the minimum value, takes 20 characters with its sign, so the conversion
    // cannot run out of room. to_chars adds no terminator, hence the length taken from the end
    // pointer.
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out_.text(std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
  }
  void boolean(const char* key, bool value) {
    out_.key(key);
    out_.boolean(value);
  }
  void number(const char* key, double value) {
    out_.key(key);
    out_.number(value);
  }
  void integer(const char* key, qint64 value) {
    out_.key(key);
    out_.integer(value);
  }
  void texts(const char* key, const QStringList& values) {
    out_.key(key);
    out_.beginArray();
    for (const QString& s : values) out_.text(s);
    out_.endArray();
  }
  void value(const char* key, const Json& value) {
    out_.key(key);
    // Nested records arrive as ready trees in this form too; only the projection's own members
    // skip the tree.
    out_.value(value);
  }

 private:
  json::TextWriter& out_;
};

// One member list for every form, so the stored one is the full one minus its history
// and closing marker, in the same key order, whether built or written as text.
template <class Members>
void writeProjectionMembers(const PaneStateProjection& p, Members& out, bool stored) {
  // Each key is written at most once, as the sinks append without replacing an earlier member.
  // These four are written even when empty, while the identifiers below are left out when empty
  // and read back as empty.
  out.text("id", p.id);
  out.text("node", p.node);
  out.text("pane_id", p.paneId);
  out.text("session_name", p.sessionName);
  if (!p.sessionId.isEmpty()) out.text("session_id", p.sessionId);
  if (!p.sessionCreated.isEmpty()) out.text("session_created", p.sessionCreated);
  // Written even when 0, since 0 is a real window index, unlike episode_epoch below, where 0 means
  // there is nothing to write.
  out.digits("window_index", p.windowIndex);
  if (!p.windowId.isEmpty()) out.text("window_id", p.windowId);
  if (!p.panePid.isEmpty()) out.text("pane_pid", p.panePid);
  out.text("adapter", p.adapter);
  if (p.title) out.text("title", *p.title);
  // Titles per language survive a restart: the fleet model persists through here.
  if (!p.titles.isEmpty()) {
    Json i18n = Json::object();
    for (auto it = p.titles.cbegin(); it != p.titles.cend(); ++it) i18n[json::utf8Text(it.key())] = json::utf8Text(it.value());
    out.value("title_i18n", std::move(i18n));
  }
  if (p.titleEmoji) out.text("title_emoji", *p.titleEmoji);
  if (p.command) {
    // The same cut as truncateProjectionCommand, made in place so that a command within the limit
    // is written without an extra copy. The full form keeps the whole command.
    if (stored && p.command->size() > kProjectionCommandMaxLength) {
      out.text("command", p.command->left(kProjectionCommandMaxLength));
    } else {
      out.text("command", *p.command);
    }
  }
  out.text("status", p.status);
  out.boolean("actionable", p.actionable);
  if (p.summary) out.text("summary", *p.summary);
  out.texts("suggestions", p.suggestions);
  // With stored set, a projection read back has an empty history and so differs from one that had
  // entries.
  if (!stored && !p.history.isEmpty()) {
    Json entries = Json::array();
    for (const PaneStateProjectionHistoryEntry& entry : p.history) entries.push_back(entry.toJson());
    out.value("history", std::move(entries));
  }
  if (p.sessionThumbnail) out.value("session_thumbnail", p.sessionThumbnail->toJson());
  if (p.readState) out.value("read_state", p.readState->toJson());
  if (p.agentActivity) out.value("agent_activity", p.agentActivity->toJson());
  if (!p.followups.isEmpty()) {
    Json followups = Json::array();
    for (const WorkFollowup& f : p.followups) followups.push_back(f.toJson());
    out.value("followups", std::move(followups));
  }
  out.number("updated_at", p.updatedAt);
  out.boolean("stale", p.stale);
  if (p.episodeEpoch != 0) out.digits("episode_epoch", p.episodeEpoch);
  // Wrapped in an object of its own because fromJson looks for updated_at inside title_projection;
  // the top-level updated_at is the projection's own time. At 0 the wrapper is left out, and
  // reading gives 0 again.
  if (p.titleProjectionUpdatedAt > 0) {
    Json titleProjection = Json::object();
    titleProjection["updated_at"] = p.titleProjectionUpdatedAt;
    out.value("title_projection", std::move(titleProjection));
  }
  if (!stored) {
    // Left out when false, so a pane that is not closing carries no marker and reads back as
    // false. The three parts are tested separately, so a time or an actor is kept even without the
    // flag.
    if (p.closing) out.boolean("closing", true);
    if (p.closingSinceMs > 0) out.integer("closing_since_ms", p.closingSinceMs);
    if (!p.closingActor.isEmpty()) out.text("closing_actor", p.closingActor);
  }
}

}  // namespace

Json PaneStateProjection::toJson() const {
  // Starts as JSON null and becomes an object in the sink's constructor, so the sink has to be
  // created before any member is written.
  Json out;
  ProjectionTreeMembers members(out);
  writeProjectionMembers(*this, members, false);
  return out;
}

Json PaneStateProjection::toStoredJson() const {
  Json out;
  ProjectionTreeMembers members(out);
  writeProjectionMembers(*this, members, true);
  return out;
}

// Writes one complete object at the writer's current position, which must be one where a value may
// stand. The closing brace follows when members is destroyed on return, so the caller can go
// straight on to the next briefing.
void writeStoredProjectionJson(const PaneStateProjection& projection, json::TextWriter& out) {
  ProjectionTextMembers members(out);
  writeProjectionMembers(projection, members, true);
}

}  // namespace wendrake
