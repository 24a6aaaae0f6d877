#include <sys/stat.h>

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "runtime/platform/app_folders.h"

namespace wendrake {
namespace {

TEST(AppFolders, TemporaryFolderIsPrivateAndStable) {
  const QString tmp = AppFolders::temporary();
  struct stat st {};
  ASSERT_EQ(lstat(QFile::encodeName(tmp).constData(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(AppFolders::temporary(), tmp);
  // Opened up by someone: closed again on the next use.
  ASSERT_EQ(chmod(QFile::encodeName(tmp).constData(), 0755), 0);
  EXPECT_EQ(AppFolders::temporary(), tmp);
  ASSERT_EQ(lstat(QFile::encodeName(tmp).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(AppFolders, TemporaryFolderRefusesALinkInItsPlace) {
  const QString root = QDir::tempPath() + QStringLiteral("/wendrake-folders-test-%1").arg(getpid());
  QDir(root).removeRecursively();
  QDir().mkpath(root + QStringLiteral("/elsewhere"));
  const QString previousRoot = AppFolders::overriddenRoot();
  AppFolders::overrideRoot(root);
  const QString expected = root + QStringLiteral("/wendrake-%1").arg(geteuid());
  ASSERT_TRUE(QFile::link(root + QStringLiteral("/elsewhere"), expected));
  const QString tmp = AppFolders::temporary();
  EXPECT_NE(tmp, expected);
  EXPECT_FALSE(QFileInfo(tmp).isSymLink());
  AppFolders::overrideRoot(previousRoot);
  QDir(root).removeRecursively();
  QDir(tmp).removeRecursively();
}

}  // namespace
}  // namespace wendrake
