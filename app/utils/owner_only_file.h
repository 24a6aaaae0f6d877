#pragma once
// The journals and stores the app appends to hold account data: they and their folder
// are open to this user only.

#include <QString>

#include "runtime/core/result.h"

namespace wendrake {

// Makes the folder of `file` (and its missing parents) this user's only, and creates
// `file` empty and this user's only when it does not exist. The error names what
// could not be created: "cannot create <folder>" or "cannot create <file>: <reason>".
Result<void, QString> prepareOwnerOnlyFile(const QString& file);

}  // namespace wendrake
