/*
 * Decodes the stored JSON list of snippets and shortens titles for display. Text that is not a
 * JSON list gives an empty result, and an entry that fails to decode is dropped without affecting
 * the others.
 */
#include "app/models/snippet.h"

#include "runtime/json/record_reader.h"

namespace wendrake {

namespace {

constexpr qsizetype kSnippetTitleCap = 80;

RecordResult<Snippet> snippetFromJson(const Json& entry) {
  RecordReader r(entry);
  Snippet out;
  out.id = r.requiredText("id");
  out.title = r.text("title");
  out.body = r.text("body");
  out.createdAtMs = r.optionalWholeNumber("createdAtMs").value_or(0);
  out.updatedAtMs = r.optionalWholeNumber("updatedAtMs").value_or(out.createdAtMs);
  // An id that is present but empty is refused like a missing one.
  if (r.ok() && out.id.isEmpty()) r.failWith(JsonRecordError::missingKey("id"));
  return r.finish(std::move(out));
}

}  // namespace

std::vector<Snippet> Snippet::decodeList(const QString& text) {
  std::vector<Snippet> out;
  const std::optional<Json> list = json::parse(text.toUtf8());
  if (!list || !list->is_array()) return out;
  for (const Json& entry : *list) {
    if (!entry.is_object()) continue;
    if (auto snippet = snippetFromJson(entry)) out.push_back(std::move(snippet).value());
  }
  return out;
}

QString Snippet::_cap(const QString& text) {
  if (text.size() <= kSnippetTitleCap) return text;
  // One place is kept for the ellipsis: a text of 100 units keeps 79 and ends at 80, or shorter
  // when the cut falls after spaces.
  QString cut = text.left(kSnippetTitleCap - 1);
  while (!cut.isEmpty() && cut.back().isSpace()) cut.chop(1);
  return cut + QChar(0x2026);
}

}  // namespace wendrake
