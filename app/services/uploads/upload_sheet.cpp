/*
 * Turns the two file records of an upload sheet into JSON objects, with text as UTF-8 and sizes in
 * plain numbers.
 */
#include "app/services/uploads/upload_sheet.h"

namespace wendrake {

Json UploadSheetSeedFile::toJson() const {
  return Json{{"name", name.toStdString()}, {"size", size}, {"path", path.toStdString()}};
}

Json UploadSheetCompletedFile::toJson() const {
  return Json{{"name", name.toStdString()},
              {"size", size},
              {"localPath", localPath.toStdString()},
              {"remotePath", remotePath.toStdString()}};
}

}  // namespace wendrake
