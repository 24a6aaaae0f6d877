#pragma once
// Text helpers shared by the diagnostic logs: cutting to a length and the text
// form of context values.

#include <QString>

#include "runtime/json/json.h"

namespace wendrake {

// The first `max` UTF-16 units of `text`, never ending inside a surrogate pair.
QString cutText(const QString& text, qsizetype max);

// A string as it is; any other value (number, boolean, list, map, null) as compact JSON.
QString jsonTextForm(const Json& value);

}  // namespace wendrake
