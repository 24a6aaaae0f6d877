/*
 * Makes sure the folder and then the file exist, and returns an error text if either cannot be
 * created.
 */
#include "app/utils/owner_only_file.h"

#include <QFile>
#include <QFileInfo>

#include "runtime/platform/app_folders.h"

namespace wendrake {

Result<void, QString> prepareOwnerOnlyFile(const QString& file) {
  const QString folder = QFileInfo(file).absolutePath();
  if (!AppFolders::makeOwnerOnlyFolder(folder)) return fail(QStringLiteral("cannot create %1").arg(folder));
  // An existing file is left as it is, contents and permissions alike.
  if (QFileInfo::exists(file)) return {};
  QFile create(file);
  // Append keeps the open from truncating a file created since the check above.
  if (!create.open(QIODevice::WriteOnly | QIODevice::Append)) {
    return fail(QStringLiteral("cannot create %1: %2").arg(file, create.errorString()));
  }
  (void)AppFolders::makeOwnerOnlyFile(file);
  return {};
}

}  // namespace wendrake
