/*
 * Members are pushed straight onto the vector under the ordered map, so an append does no key
 * search.
 */
#include "runtime/json/json_append.h"

namespace wendrake::json {

void startObject(Json& object, std::size_t expectedMembers) {
  object = Json::object();
  object.get_ref<Json::object_t&>().reserve(expectedMembers);
}

// A later append that outgrows the reserved room moves the members, so the returned reference is
// dead after it.
Json& appendNew(Json& object, std::string key) {
  // Through the vector itself: the ordered map's own insert compares every key.
  auto& members = static_cast<Json::object_t::Container&>(object.get_ref<Json::object_t&>());
  members.emplace_back(std::move(key), nullptr);
  return members.back().second;
}

std::string utf8Text(const QString& text) {
  const qsizetype size = text.size();
  std::string out(static_cast<std::size_t>(size), '\0');
  const char16_t* units = reinterpret_cast<const char16_t*>(text.constData());
  for (qsizetype i = 0; i < size; ++i) {
    // One unit outside ASCII drops the partial copy and encodes the whole text again.
    if (units[i] >= 0x80) return toStd(text);
    out[static_cast<std::size_t>(i)] = static_cast<char>(units[i]);
  }
  return out;
}

}  // namespace wendrake::json
