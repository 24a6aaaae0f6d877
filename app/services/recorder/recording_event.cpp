/*
 * Builds the recorder's event objects and turns them into JSON. A constructor hands the kind's
 * type string to the base class and stores the fields; `_dataToJson` later lays those fields out
 * as an object. From that object `toJson` makes the flat line, `toLine` its text, and
 * `toUploadJson` the nested form. The text mode is passed down through these calls, and the kinds
 * that hold typed or dictated text apply it in `putTypedText`. Rendering leaves the event
 * unchanged, so one event can be written redacted in one place and captured in another.
 */
#include "app/services/recorder/recording_event.h"

#include <algorithm>

namespace wendrake {
namespace {

// An absent value leaves the key out altogether, while a present but empty string is still
// written.
void putIfKnown(Json& data, const char* key, const std::optional<QString>& value) {
  if (value) data[key] = json::toStd(*value);
}

// Starting from an explicit array makes an empty vector come out as [].
Json intList(const std::vector<qint64>& values) {
  Json out = Json::array();
  for (qint64 v : values) out.push_back(v);
  return out;
}

// The typed (or dictated) text itself under `key`, or only what a diagnosis needs
// of it: "<key>Length" and "<key>Kind".
void putTypedText(Json& data, const std::string& key, const QString& text, TypedText mode) {
  // The early return keeps the two shapes apart: an object holds either the text or its length and
  // kind, not both.
  if (mode == TypedText::captured) {
    data[key] = json::toStd(text);
    return;
  }
  // The length counts code points, not UTF-16 units, so an emoji stored as a surrogate pair adds 1
  // although it takes two QChars.
  data[key + "Length"] = static_cast<qint64>(text.toUcs4().size());
  data[key + "Kind"] = json::toStd(typedTextKind(text));
}

}  // namespace

// One pass notes which of the two classes occur. "ls" followed by a carriage return sets both
// flags and gives "mixed"; a lone escape character gives "control". Empty text sets neither flag
// and falls through to "printable".
QString typedTextKind(const QString& text) {
  bool control = false;
  bool printable = false;
  for (const QChar c : text) {
    // The two comparisons cover the ASCII controls, and the category test adds the C1 range from
    // 0x80 to 0x9F. Halves of a surrogate pair have another category and so count as printable.
    if (c.unicode() < 0x20 || c.unicode() == 0x7F || c.category() == QChar::Other_Control) {
      control = true;
    } else {
      printable = true;
    }
  }
  if (control && printable) return QStringLiteral("mixed");
  return control ? QStringLiteral("control") : QStringLiteral("printable");
}

Json RecordingEvent::toJson(TypedText text) const {
  Json out = Json::object();
  out["ts"] = ts_;
  out["type"] = json::toStd(type_);
  const Json data = _dataToJson(text);
  // The data keys land beside the line's own "ts" and "type", so those two names need care: a data
  // "type" is renamed and a data "ts" is dropped. A network event with `networkType` "ws.open"
  // becomes a line with "type" "system.network" and "netType" "ws.open".
  for (auto it = data.begin(); it != data.end(); ++it) {
    if (it.key() == "type") {
      out["netType"] = it.value();
    } else if (it.key() != "ts") {
      out[it.key()] = it.value();
    }
  }
  return out;
}

// JSON escapes line feeds inside strings, so captured text of several lines still fills a single
// line of the timeline.
std::string RecordingEvent::toLine(TypedText text) const { return json::dump(toJson(text)); }

// The data stays in its own object here, so its keys cannot collide with the outer ones and a data
// "type" keeps its name.
Json RecordingEvent::toUploadJson(TypedText text) const {
  Json out = Json::object();
  out["ts"] = ts_;
  out["type"] = json::toStd(type_);
  out["data"] = _dataToJson(text);
  return out;
}

SessionStartEvent::SessionStartEvent(qint64 ts, QString connectionId, std::optional<QString> sessionName,
                                     std::optional<QString> paneId)
    : RecordingEvent(ts, QStringLiteral("session.start")),
      connectionId_(std::move(connectionId)),
      sessionName_(std::move(sessionName)),
      paneId_(std::move(paneId)) {}

// The keys "sessionName" and "paneId" are present even when the values are not, unlike optional
// fields that go through `putIfKnown`.
Json SessionStartEvent::_dataToJson(TypedText) const {
  Json d = Json::object();
  d["connectionId"] = json::toStd(connectionId_);
  d["sessionName"] = json::textOrNull(sessionName_);
  d["paneId"] = json::textOrNull(paneId_);
  return d;
}

SessionEndEvent::SessionEndEvent(qint64 ts, qint64 durationMs, Json eventCounts)
    : RecordingEvent(ts, QStringLiteral("session.end")), durationMs_(durationMs), eventCounts_(std::move(eventCounts)) {}

Json SessionEndEvent::_dataToJson(TypedText) const {
  Json d = Json::object();
  d["durationMs"] = durationMs_;
  d["eventCounts"] = eventCounts_;
  return d;
}

InputKeysEvent::InputKeysEvent(qint64 ts, QString text, QString paneId, QString source)
    : RecordingEvent(ts, QStringLiteral("input.keys")),
      text_(std::move(text)),
      paneId_(std::move(paneId)),
      source_(std::move(source)) {}

Json InputKeysEvent::_dataToJson(TypedText mode) const {
  Json d = Json::object();
  // For the text "ls" the redacted form has "textLength" 2 and "textKind" "printable" in place of
  // "text". The pane and source are the same in both modes.
  putTypedText(d, "text", text_, mode);
  d["paneId"] = json::toStd(paneId_);
  d["source"] = json::toStd(source_);
  return d;
}

InputCommitEvent::InputCommitEvent(qint64 ts, QString text, QString paneId, QString source, bool pressEnter,
                                   std::optional<QString> paneKey, QString connectionId, QString inputIntentId)
    : RecordingEvent(ts, QStringLiteral("input.commit")),
      text_(std::move(text)),
      paneId_(std::move(paneId)),
      source_(std::move(source)),
      pressEnter_(pressEnter),
      paneKey_(std::move(paneKey)),
      connectionId_(std::move(connectionId)),
      inputIntentId_(std::move(inputIntentId)) {}

Json InputCommitEvent::_dataToJson(TypedText mode) const {
  Json d = Json::object();
  putTypedText(d, "text", text_, mode);
  d["paneId"] = json::toStd(paneId_);
  d["source"] = json::toStd(source_);
  d["pressEnter"] = pressEnter_;
  // "paneKey" is written for every commit, set or not; `InputAsrSentEvent` leaves the same key out
  // when it is unknown.
  d["paneKey"] = json::textOrNull(paneKey_);
  d["connectionId"] = json::toStd(connectionId_);
  d["inputIntentId"] = json::toStd(inputIntentId_);
  return d;
}

InputSpecialEvent::InputSpecialEvent(qint64 ts, QString key, QString paneId)
    : RecordingEvent(ts, QStringLiteral("input.special")), key_(std::move(key)), paneId_(std::move(paneId)) {}

// The mode is ignored and the key is written as given, so typed text belongs in the kinds that use
// `putTypedText`.
Json InputSpecialEvent::_dataToJson(TypedText) const {
  Json d = Json::object();
  d["key"] = json::toStd(key_);
  d["paneId"] = json::toStd(paneId_);
  return d;
}

// Empty parts are skipped, so runs of blanks add no terms: "foo  bar" gives "foo" and "bar". A
// missing context and one made of blanks both give an empty list.
InputAsrStartEvent::InputAsrStartEvent(qint64 ts, QString paneId, const std::optional<QString>& context,
                                       std::optional<QString> serverEndpoint, std::optional<QString> audioFile)
    : RecordingEvent(ts, QStringLiteral("input.asr.start")),
      paneId_(std::move(paneId)),
      contextTerms_(context ? context->split(QLatin1Char(' '), Qt::SkipEmptyParts) : QStringList()),
      serverEndpoint_(std::move(serverEndpoint)),
      audioFile_(std::move(audioFile)) {}

// "contextTerms" is written even when the list is empty, while the endpoint and audio file appear
// only if they were supplied.
Json InputAsrStartEvent::_dataToJson(TypedText) const {
  Json d = Json::object();
  d["paneId"] = json::toStd(paneId_);
  d["contextTerms"] = json::fromStringList(contextTerms_);
  putIfKnown(d, "serverEndpoint", serverEndpoint_);
  putIfKnown(d, "audioFile", audioFile_);
  return d;
}

InputAsrPartialEvent::InputAsrPartialEvent(qint64 ts, QString text, qint64 elapsedMs)
    : RecordingEvent(ts, QStringLiteral("input.asr.partial")), text_(std::move(text)), elapsedMs_(elapsedMs) {}

Json InputAsrPartialEvent::_dataToJson(TypedText mode) const {
  Json d = Json::object();
  putTypedText(d, "text", text_, mode);
  d["elapsedMs"] = elapsedMs_;
  return d;
}

InputAsrFinalEvent::InputAsrFinalEvent(qint64 ts, QString text, qint64 totalDurationMs,
                                       std::optional<QString> serverUsed)
    : RecordingEvent(ts, QStringLiteral("input.asr.final")),
      text_(std::move(text)),
      totalDurationMs_(totalDurationMs),
      serverUsed_(std::move(serverUsed)) {}

Json InputAsrFinalEvent::_dataToJson(TypedText mode) const {
  Json d = Json::object();
  putTypedText(d, "text", text_, mode);
  d["totalDurationMs"] = totalDurationMs_;
  putIfKnown(d, "serverUsed", serverUsed_);
  return d;
}

// Keeps a single row of the edit distance table. After pass i, `row[j]` is the distance from the
// first i units of `a` to the first j units of `b`. Memory grows with the length of `b`, time with
// the product of both lengths.
qint64 InputAsrCorrectedEvent::levenshtein(const QString& a, const QString& b) {
  std::vector<qint64> row(static_cast<size_t>(b.size()) + 1);
  // Before the first pass, `row[j]` is the cost of building j units of `b` from nothing, which is
  // j insertions.
  for (size_t j = 0; j < row.size(); ++j) row[j] = static_cast<qint64>(j);
  for (qsizetype i = 1; i <= a.size(); ++i) {
    // `diagonal` carries the previous pass's value for j - 1, which the row itself no longer holds
    // once that cell is overwritten.
    qint64 diagonal = row[0];
    row[0] = i;
    for (qsizetype j = 1; j <= b.size(); ++j) {
      const qint64 above = row[static_cast<size_t>(j)];
      const qint64 cost = a[i - 1] == b[j - 1] ? 0 : 1;
      // The three candidates are a deletion, an insertion, and a match or replacement. For "ab"
      // and "b" the row goes from [0, 1] to [1, 1] and then to [2, 1], so the distance is 1.
      row[static_cast<size_t>(j)] = std::min({above + 1, row[static_cast<size_t>(j - 1)] + 1, diagonal + cost});
      diagonal = above;
    }
  }
  // The row has at least one cell, even for an empty `b`. If one string is empty, the result is
  // the length of the other.
  return row.back();
}

// The distance is taken from the members because the parameters have already been moved from.
// Members are initialized in declaration order, so `recognized_` and `edited_` must stay declared
// before `editDistance_`.
InputAsrCorrectedEvent::InputAsrCorrectedEvent(qint64 ts, QString recognized, QString edited)
    : RecordingEvent(ts, QStringLiteral("input.asr.corrected")),
      recognized_(std::move(recognized)),
      edited_(std::move(edited)),
      editDistance_(levenshtein(recognized_, edited_)) {}

Json InputAsrCorrectedEvent::_dataToJson(TypedText mode) const {
  Json d = Json::object();
  putTypedText(d, "recognized", recognized_, mode);
  putTypedText(d, "edited", edited_, mode);
  // The distance is written in both modes, so a redacted event still shows how much was changed.
  d["editDistance"] = editDistance_;
  return d;
}

InputAsrSentEvent::InputAsrSentEvent(qint64 ts, QString finalText, QString sendMethod, QString paneId,
                                     std::optional<QString> paneKey, std::optional<QString> connectionId)
    : RecordingEvent(ts, QStringLiteral("input.asr.sent")),
      finalText_(std::move(finalText)),
      sendMethod_(std::move(sendMethod)),
      paneId_(std::move(paneId)),
      paneKey_(std::move(paneKey)),
      connectionId_(std::move(connectionId)) {}

Json InputAsrSentEvent::_dataToJson(TypedText mode) const {
  Json d = Json::object();
  // The key given here is also the prefix of the redacted keys, "finalTextLength" and
  // "finalTextKind".
  putTypedText(d, "finalText", finalText_, mode);
  d["sendMethod"] = json::toStd(sendMethod_);
  d["paneId"] = json::toStd(paneId_);
  putIfKnown(d, "paneKey", paneKey_);
  putIfKnown(d, "connectionId", connectionId_);
  return d;
}

NavPaneSwitchEvent::NavPaneSwitchEvent(qint64 ts, std::optional<QString> fromPane, QString toPane, QString via,
                                       QStringList queueSnapshot, Json queueItems)
    : RecordingEvent(ts, QStringLiteral("nav.pane.switch")),
      fromPane_(std::move(fromPane)),
      toPane_(std::move(toPane)),
      via_(std::move(via)),
      queueSnapshot_(std::move(queueSnapshot)),
      queueItems_(std::move(queueItems)) {}

Json NavPaneSwitchEvent::_dataToJson(TypedText) const {
  Json d = Json::object();
  // An unknown origin leaves "fromPane" out. The queue keys are written in any case, as empty
  // arrays when the constructor's defaults are used.
  putIfKnown(d, "fromPane", fromPane_);
  d["toPane"] = json::toStd(toPane_);
  d["via"] = json::toStd(via_);
  d["queueSnapshot"] = json::fromStringList(queueSnapshot_);
  d["queueItems"] = queueItems_;
  return d;
}

NavPaneSwitchFailedEvent::NavPaneSwitchFailedEvent(qint64 ts, std::optional<QString> fromPane, QString requestedPane,
                                                   std::optional<QString> actualPane, QString via, QString reason)
    : RecordingEvent(ts, QStringLiteral("nav.pane.switch_failed")),
      fromPane_(std::move(fromPane)),
      requestedPane_(std::move(requestedPane)),
      actualPane_(std::move(actualPane)),
      via_(std::move(via)),
      reason_(std::move(reason)) {}

// The two panes that may be unknown are left out when unset; the requested pane, `via` and the
// reason are written for every failure.
Json NavPaneSwitchFailedEvent::_dataToJson(TypedText) const {
  Json d = Json::object();
  putIfKnown(d, "fromPane", fromPane_);
  d["requestedPane"] = json::toStd(requestedPane_);
  putIfKnown(d, "actualPane", actualPane_);
  d["via"] = json::toStd(via_);
  d["reason"] = json::toStd(reason_);
  return d;
}

NavWindowSwitchEvent::NavWindowSwitchEvent(qint64 ts, std::optional<qint64> fromWindow, qint64 toWindow,
                                           QString sessionName)
    : RecordingEvent(ts, QStringLiteral("nav.window.switch")),
      fromWindow_(fromWindow),
      toWindow_(toWindow),
      sessionName_(std::move(sessionName)) {}

Json NavWindowSwitchEvent::_dataToJson(TypedText) const {
  Json d = Json::object();
  // The test is on the optional and not on the number, so window 0 is still written.
  if (fromWindow_) d["fromWindow"] = *fromWindow_;
  d["toWindow"] = toWindow_;
  d["sessionName"] = json::toStd(sessionName_);
  return d;
}

NavSessionSwitchEvent::NavSessionSwitchEvent(qint64 ts, std::optional<QString> fromSession, QString toSession)
    : RecordingEvent(ts, QStringLiteral("nav.session.switch")),
      fromSession_(std::move(fromSession)),
      toSession_(std::move(toSession)) {}

Json NavSessionSwitchEvent::_dataToJson(TypedText) const {
  Json d = Json::object();
  putIfKnown(d, "fromSession", fromSession_);
  d["toSession"] = json::toStd(toSession_);
  return d;
}

UiScrollEvent::UiScrollEvent(qint64 ts, qint64 offset, bool attached, QString paneId)
    : RecordingEvent(ts, QStringLiteral("ui.scroll")), offset_(offset), attached_(attached), paneId_(std::move(paneId)) {}

Json UiScrollEvent::_dataToJson(TypedText) const {
  Json d = Json::object();
  d["offset"] = offset_;
  d["attached"] = attached_;
  d["paneId"] = json::toStd(paneId_);
  return d;
}

StateAttentionEvent::StateAttentionEvent(qint64 ts, QStringList queueIds, Json rankingFactors)
    : RecordingEvent(ts, QStringLiteral("state.attention")),
      queueIds_(std::move(queueIds)),
      rankingFactors_(std::move(rankingFactors)) {}

Json StateAttentionEvent::_dataToJson(TypedText) const {
  Json d = Json::object();
  d["queueIds"] = json::fromStringList(queueIds_);
  d["rankingFactors"] = rankingFactors_;
  return d;
}

SystemNetworkEvent::SystemNetworkEvent(qint64 ts, QString networkType, qint64 latencyMs)
    : RecordingEvent(ts, QStringLiteral("system.network")), networkType_(std::move(networkType)), latencyMs_(latencyMs) {}

Json SystemNetworkEvent::_dataToJson(TypedText) const {
  Json d = Json::object();
  // This key keeps its name in the upload form and becomes "netType" in the timeline line.
  d["type"] = json::toStd(networkType_);
  d["latencyMs"] = latencyMs_;
  return d;
}

AssetSlateEvent::AssetSlateEvent(qint64 ts, QString slateId, QString paneKey, Json candidates,
                                 std::vector<qint64> rankedIndices, std::vector<qint64> displayedIndices, QString source,
                                 QString model, Json context)
    : RecordingEvent(ts, QStringLiteral("asset.slate")),
      slateId_(std::move(slateId)),
      paneKey_(std::move(paneKey)),
      candidates_(std::move(candidates)),
      rankedIndices_(std::move(rankedIndices)),
      displayedIndices_(std::move(displayedIndices)),
      source_(std::move(source)),
      model_(std::move(model)),
      context_(std::move(context)) {}

Json AssetSlateEvent::_dataToJson(TypedText) const {
  Json d = Json::object();
  d["slateId"] = json::toStd(slateId_);
  d["paneKey"] = json::toStd(paneKey_);
  d["candidates"] = candidates_;
  d["rankedIndices"] = intList(rankedIndices_);
  d["displayedIndices"] = intList(displayedIndices_);
  d["source"] = json::toStd(source_);
  d["model"] = json::toStd(model_);
  // The default empty object adds no "context" key, and neither does a value that is not an
  // object.
  if (context_.is_object() && !context_.empty()) d["context"] = context_;
  return d;
}

// The data starts as an empty object, so `raw` that is an array, a string or null still leaves an
// object for `toJson` to walk.
UnknownEvent::UnknownEvent(qint64 ts, QString type, const Json& raw)
    : RecordingEvent(ts, std::move(type)), data_(Json::object()) {
  if (!raw.is_object()) return;
  for (auto it = raw.begin(); it != raw.end(); ++it) {
    // The outer values come from `ts` and `type` as passed to the constructor. From {"ts": 1,
    // "type": "x", "n": 2} only "n" is kept.
    if (it.key() != "ts" && it.key() != "type") data_[it.key()] = it.value();
  }
}

}  // namespace wendrake
