#pragma once
// One local file made ready for the upload road: a shared file, a note written for
// a shared text, or a downloaded web file. The new work sheet takes a list of them.

#include <QString>

namespace wendrake {

struct PreparedUpload {
  QString filename;
  qint64 sizeBytes = 0;
  QString localPath;
  bool operator==(const PreparedUpload&) const = default;
};

}  // namespace wendrake
