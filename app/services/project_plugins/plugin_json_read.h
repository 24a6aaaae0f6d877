#pragma once
// The reading rules every plugin record shares: optional texts that are kept only
// when they are JSON strings, strict flags that only the literal true sets, and lists
// that skip what is not an object or does not build. Nothing here throws.

#include <optional>
#include <string_view>
#include <vector>

#include <QString>

#include "runtime/json/json.h"

namespace wendrake::plugin_json {

inline const Json* find(const Json& object, std::string_view key) { return json::member(object, key); }

// A JSON string (the empty one included), else none.
inline std::optional<QString> text(const Json& object, std::string_view key) { return json::readQString(object, key); }

inline QString textOr(const Json& object, std::string_view key, const QString& fallback) {
  std::optional<QString> t = text(object, key);
  return t ? std::move(*t) : fallback;
}

inline bool strictFlag(const Json& object, std::string_view key) {
  const Json* v = find(object, key);
  return v && v->is_boolean() && v->get<bool>();
}

// The records read by `read` from the object elements of the array under `key`, in
// order; elements that are not objects or do not build are skipped.
template <class T, class Read>
std::vector<T> records(const Json& object, std::string_view key, Read&& read) {
  std::vector<T> out;
  const Json* list = find(object, key);
  if (!list || !list->is_array()) return out;
  out.reserve(list->size());
  for (const Json& element : *list) {
    if (!element.is_object()) continue;
    if (std::optional<T> built = read(element)) out.push_back(std::move(*built));
  }
  return out;
}

// The record read by `read` from the object under `key`, or none.
template <class T, class Read>
std::optional<T> record(const Json& object, std::string_view key, Read&& read) {
  const Json* v = find(object, key);
  if (!v || !v->is_object()) return std::nullopt;
  return read(*v);
}

}  // namespace wendrake::plugin_json
