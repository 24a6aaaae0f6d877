#pragma once
// A saved command, prompt or path that the user inserts without retyping, and its
// stored form: one JSON array text, each entry an object with its keys in a fixed
// order ("lastUsedAtMs" only once the snippet was inserted).

#include <cstdint>
#include <optional>
#include <vector>

#include <QString>

#include "runtime/json/json.h"

namespace wendrake {

struct Snippet;

// A decoded list and whether reading it lost anything (unreadable text, a value that
// is not a list, or entries skipped).
struct SnippetList {
  std::vector<Snippet> snippets;
  bool dropped = false;
};

struct Snippet {
  QString id;     // a UUID v4, never changed
  QString body;   // exactly as entered
  QString title;  // trimmed; may be empty
  bool pinned = false;
  std::int64_t createdAtMs = 0;
  std::int64_t updatedAtMs = 0;  // the sort key
  std::optional<std::int64_t> lastUsedAtMs;

  // None without a non-empty text "id" and a text "body", or with a present "title"
  // that is not a text or a present time that is not a number.
  static std::optional<Snippet> fromJson(const Json& value);
  Json toJson() const;
  static QString encodeList(const std::vector<Snippet>& list);
  // The same text through a JSON tree: the plain form `encodeList` is held to.
  static QString _encodeListPlain(const std::vector<Snippet>& list);
  // The stored list: an entry that cannot be read is skipped alone, keeping the
  // others in order; unreadable text or a value that is not a list gives none.
  static std::vector<Snippet> decodeList(const QString& text);
  static SnippetList decodeListReporting(const QString& text);

  // The trimmed title, else the first non-blank line of the body (both capped), else
  // "Empty snippet".
  QString displayTitle() const;
  // Up to 80 UTF-16 units unchanged; a longer text becomes its first 79 (78 when the
  // 79th is the first half of a pair), trimmed on the right, and "…".
  static QString _cap(const QString& text);

  bool operator==(const Snippet&) const = default;
};

}  // namespace wendrake
