/*
 * Stores snippets as JSON text, reads them back and makes their display labels. Encoding has a
 * direct writer and a tree-based twin that must give the same text, so a new or reordered key has
 * to be changed in both. Decoding works entry by entry, so one bad entry costs only itself and
 * raises a flag that tells the caller of the loss.
 */
#include "app/models/snippet.h"

#include "runtime/json/json_text_writer.h"
#include "runtime/json/record_reader.h"

namespace wendrake {

namespace {

constexpr qsizetype kSnippetLabelCap = 80;

RecordResult<Snippet> snippetRecordFromJson(const Json& entry) {
  RecordReader r(entry);
  Snippet out;
  out.id = r.requiredText("id");
  out.body = r.requiredText("body");
  out.title = r.text("title");
  const Json* pinned = r.present("pinned");
  // A "pinned" of another type reads as false and does not fail the snippet; the type is tested
  // before the value is fetched.
  out.pinned = pinned && pinned->is_boolean() && pinned->get<bool>();
  out.createdAtMs = r.optionalWholeNumber("createdAtMs").value_or(0);
  // Falls back to the creation time, which must therefore be read first: created 500 with no
  // update time gives 500.
  out.updatedAtMs = r.optionalWholeNumber("updatedAtMs").value_or(out.createdAtMs);
  out.lastUsedAtMs = r.optionalWholeNumber("lastUsedAtMs");
  // An empty id counts as a missing one. The check on the reader keeps an earlier error from being
  // replaced. An empty body is accepted.
  if (r.ok() && out.id.isEmpty()) r.failWith(JsonRecordError::missingKey("id"));
  return r.finish(std::move(out));
}

}  // namespace

std::optional<Snippet> Snippet::fromJson(const Json& value) {
  auto read = snippetRecordFromJson(value);
  if (!read) return std::nullopt;
  return std::move(read).value();
}

Json Snippet::toJson() const {
  Json out = Json::object();
  out["id"] = json::toStd(id);
  out["body"] = json::toStd(body);
  out["title"] = json::toStd(title);
  out["pinned"] = pinned;
  out["createdAtMs"] = createdAtMs;
  out["updatedAtMs"] = updatedAtMs;
  if (lastUsedAtMs) out["lastUsedAtMs"] = *lastUsedAtMs;
  return out;
}

QString Snippet::encodeList(const std::vector<Snippet>& list) {
  // Written straight into the text: a JSON tree per snippet cost as much again as
  // writing it. The same text as `_encodeListPlain`.
  qsizetype size = 2;
  // Only an estimate for the reservation: 128 stands for the keys, punctuation and numbers of an
  // entry. Escapes and non-ASCII text can exceed it, and the array then simply grows.
  for (const Snippet& s : list) size += s.id.size() + s.body.size() + s.title.size() + 128;
  QByteArray out;
  out.reserve(size);
  out += '[';
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Snippet& s = list[i];
    if (i) out += ',';
    // Key order and the omission of an unset last-use time have to match what dumping toJson
    // gives.
    out += "{\"id\":";
    json::appendJsonString(out, s.id);
    out += ",\"body\":";
    json::appendJsonString(out, s.body);
    out += ",\"title\":";
    json::appendJsonString(out, s.title);
    out += s.pinned ? ",\"pinned\":true" : ",\"pinned\":false";
    out += ",\"createdAtMs\":";
    out += QByteArray::number(static_cast<qlonglong>(s.createdAtMs));
    out += ",\"updatedAtMs\":";
    out += QByteArray::number(static_cast<qlonglong>(s.updatedAtMs));
    if (s.lastUsedAtMs) {
      out += ",\"lastUsedAtMs\":";
      out += QByteArray::number(static_cast<qlonglong>(*s.lastUsedAtMs));
    }
    out += '}';
  }
  out += ']';
  return QString::fromUtf8(out);
}

QString Snippet::_encodeListPlain(const std::vector<Snippet>& list) {
  Json array = Json::array();
  for (const Snippet& s : list) array.push_back(s.toJson());
  return QString::fromUtf8(json::dumpBytes(array));
}

SnippetList Snippet::decodeListReporting(const QString& text) {
  SnippetList out;
  const std::optional<Json> list = json::parse(text.toUtf8());
  if (!list || !list->is_array()) {
    // Blank text is an empty store and not a loss; any other text that is no JSON list is reported
    // as dropped.
    out.dropped = !text.trimmed().isEmpty();
    return out;
  }
  for (const Json& entry : *list) {
    std::optional<Snippet> snippet = entry.is_object() ? fromJson(entry) : std::nullopt;
    if (snippet) {
      out.snippets.push_back(std::move(*snippet));
    } else {
      out.dropped = true;
    }
  }
  return out;
}

// Discards the loss flag, so a caller that means to write the list back needs the reporting form
// to know that entries were skipped.
std::vector<Snippet> Snippet::decodeList(const QString& text) { return decodeListReporting(text).snippets; }

QString Snippet::displayTitle() const {
  const QString trimmed = title.trimmed();
  if (!trimmed.isEmpty()) return _cap(trimmed);
  for (const QString& line : body.split(QLatin1Char('\n'))) {
    const QString t = line.trimmed();
    if (!t.isEmpty()) return _cap(t);
  }
  return QStringLiteral("Empty snippet");
}

QString Snippet::_cap(const QString& text) {
  if (text.size() <= kSnippetLabelCap) return text;
  // Leaves one unit for the ellipsis, so the label never exceeds the cap.
  qsizetype keep = kSnippetLabelCap - 1;
  // Never split a surrogate pair: its first half alone is no character.
  if (text.at(keep - 1).isHighSurrogate()) --keep;
  QString cut = text.left(keep);
  while (!cut.isEmpty() && cut.back().isSpace()) cut.chop(1);
  return cut + QChar(0x2026);
}

}  // namespace wendrake
