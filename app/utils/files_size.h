#pragma once
// The size text of the file browser's rows, preview and large text viewer.

#include <QString>

namespace wendrake {

// "1023 B", "1.0 KB", "1024.0 MB", "1.0 GB": units of 1024, one decimal above bytes.
QString _fmtSize(qint64 bytes);

}  // namespace wendrake
