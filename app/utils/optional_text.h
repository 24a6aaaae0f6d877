#pragma once
// Optional texts where a blank one means the same as none: a title, a summary, an
// address typed or sent with stray spaces around it.

#include <optional>

#include <QString>

namespace wendrake {

// The text without its surrounding white space; none when there is no text or
// nothing is left of it.
inline std::optional<QString> trimmedOrNone(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  QString trimmed = text->trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed;
}

}  // namespace wendrake
