/*
 * Finds the first narration fence in a reply, cuts out the JSON between the markers and reads it
 * into a NarrationManifest. tryParse does the text search and fromJson checks the fields. fromJson
 * reports a bad block by throwing, which tryParse turns into an empty result.
 */
#include "app/services/narration/narration_manifest.h"

#include <stdexcept>

namespace wendrake {
namespace {

// A present key holds a text (null counts as absent); anything else fails the block.
std::optional<QString> manifestTextOf(const Json& object, const char* key) {
  const Json* v = json::member(object, key);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_string()) throw std::invalid_argument(std::string("narration key is not a text: ") + key);
  return QString::fromStdString(v->get<std::string>());
}

}  // namespace

NarrationManifest NarrationManifest::fromJson(const Json& object) {
  if (!object.is_object()) throw std::invalid_argument("narration block is not an object");
  NarrationManifest m;
  // The reads of conversationId and ref drop the value, but a number there still throws and fails
  // the block.
  m.utteranceId = manifestTextOf(object, "utteranceId").value_or(QString());
  (void)manifestTextOf(object, "conversationId");
  (void)manifestTextOf(object, "ref");
  m.packId = manifestTextOf(object, "packId").value_or(QString());
  // Needs packId to be set already.
  m.packName = manifestTextOf(object, "packName").value_or(m.packId);
  const std::optional<QString> voice = manifestTextOf(object, "voiceId");
  const std::optional<QString> text = manifestTextOf(object, "text");
  if (!voice || !text) throw std::invalid_argument("narration block lacks voiceId or text");
  m.voiceId = *voice;
  m.text = *text;
  m.status = manifestTextOf(object, "status").value_or(QStringLiteral("ready"));
  return m;
}

std::optional<NarrationManifest> NarrationManifest::tryParse(const QString& reply) {
  static const QString kFence = QStringLiteral("```jsondoc[wendrake_narration]");
  const qsizetype open = reply.indexOf(kFence);
  if (open < 0) return std::nullopt;
  qsizetype at = open + kFence.size();
  // White space that ends with a line break.
  qsizetype lastBreak = -1;
  while (at < reply.size() && reply[at].isSpace()) {
    if (reply[at] == QLatin1Char('\n')) lastBreak = at;
    ++at;
  }
  if (lastBreak < 0) return std::nullopt;
  // The body starts after the last line break of the run, so blank lines are skipped and an indent
  // before the brace stays, which JSON permits.
  const qsizetype body = lastBreak + 1;
  // Only a fence at the start of a line closes the block. JSON strings hold line breaks as
  // escapes, so a fence inside the spoken text does not match.
  const qsizetype close = reply.indexOf(QStringLiteral("\n```"), body);
  if (close < 0) return std::nullopt;
  const std::optional<Json> parsed = json::parse(reply.mid(body, close - body).toUtf8());
  if (!parsed) return std::nullopt;
  try {
    return fromJson(*parsed);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace wendrake
