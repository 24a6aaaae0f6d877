#pragma once
// A saved command, prompt or path, as far as the work items read it: the five fields
// of each stored entry.

#include <cstdint>
#include <vector>

#include <QString>

#include "runtime/json/json.h"

namespace wendrake {

struct Snippet {
  QString id;
  QString title;
  QString body;
  std::int64_t createdAtMs = 0;
  std::int64_t updatedAtMs = 0;

  // The stored list (a JSON array text): entries without a non-empty "id" or with a
  // value of the wrong type are skipped one by one; unreadable text gives none.
  static std::vector<Snippet> decodeList(const QString& text);
  // Up to 80 characters unchanged; a longer text becomes its first 79, trimmed on the
  // right, and "…".
  static QString _cap(const QString& text);

  bool operator==(const Snippet&) const = default;
};

}  // namespace wendrake
