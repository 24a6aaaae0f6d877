#include "runtime/json/json_append.h"

namespace wendrake::json {

void startObject(Json& object, std::size_t expectedMembers) {
  object = Json::object();
  object.get_ref<Json::object_t&>().reserve(expectedMembers);
}

Json& appendNew(Json& object, std::string key) {
  // Through the vector itself: the ordered map's own insert compares every key.
  auto& members = static_cast<Json::object_t::Container&>(object.get_ref<Json::object_t&>());
  members.emplace_back(std::move(key), nullptr);
  return members.back().second;
}

}  // namespace wendrake::json
