#pragma once
// Appending fixed record fields to a JSON object without the ordered map's search
// per insert, for writers of large stored records.

#include <string>

#include "runtime/json/json.h"

namespace wendrake::json {

// Makes `object` an empty object with room for `expectedMembers`.
void startObject(Json& object, std::size_t expectedMembers);
// A new null member under a key the caller knows is not in `object` yet.
Json& appendNew(Json& object, std::string key);
// The text as UTF-8, equal to toStd; plain ASCII (most record fields) skips the
// encoder and its intermediate byte array.
std::string utf8Text(const QString& text);

}  // namespace wendrake::json
