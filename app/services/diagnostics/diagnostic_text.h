#pragma once
// Text helpers shared by the diagnostic logs: cutting to a length.

#include <QString>

#include "runtime/json/json.h"

namespace wendrake {

// The first `max` UTF-16 units of `text`, never ending inside a surrogate pair.
QString cutText(const QString& text, qsizetype max);

}  // namespace wendrake
